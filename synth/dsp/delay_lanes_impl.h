// The global modulated delay along time, lanes frames per vector. A frame reads its rings at least
// the base delay back, so where both base delays reach past a vector of frames, no frame of a
// vector reads what another frame of it writes: the vector's taps, reads, outputs and writes
// then go side by side, each lane with the float operations of renderGlobal's frame (moddelay.h),
// and the vectors follow one another as the frames do. The frames after the last whole vector,
// and delays too short for a vector, are left to renderGlobal.
// Only the sixteen-lane set has it: the reads it takes from windows of the rings need AVX-512's
// two-register permutation, and with the narrower sets' gathers it was slower than the frame
// loop (effect/modDelay/global-*).
#pragma once

#include <cstdint>
#include <cstring>

#include "synth/effects/moddelay.h"

namespace {

// modDelayTap of every lane: the whole samples back and the newer neighbour's weight.
template <int Lanes>
[[gnu::always_inline]] inline void delayTapLanes(typename LaneTypes<Lanes>::Unsigned phases, int32_t baseDelay,
                                                 int32_t depth, typename LaneTypes<Lanes>::Unsigned& delays,
                                                 typename LaneTypes<Lanes>::Float& newerWeights)
{
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    using F = typename LaneTypes<Lanes>::Float;
    using W = typename LaneTypes<Lanes>::Wide;
    const U doubled = phases << 1;
    const U triangle = __builtin_convertvector(phases, I) < 0 ? ~doubled : doubled;
    const W product = __builtin_convertvector(triangle, W) * static_cast<uint64_t>(static_cast<uint32_t>(depth));
    // The low word >> 9 is below 2^23: the signed conversion is exact.
    const U low = __builtin_convertvector(product, U);
    const F fraction = __builtin_convertvector(__builtin_convertvector(low >> 9, I), F) * 0x1p-23f;
    delays = static_cast<uint32_t>(baseDelay) + __builtin_convertvector(product >> 32, U);
    newerWeights = 2.0f - (1.0f + fraction);
}

// line[index] of every lane. (The masked gathers with every lane set: the plain ones start from an
// undefined vector, which GCC 12 reports as uninitialised.)
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float readLanes(const float* line,
                                                                         typename LaneTypes<Lanes>::Unsigned index)
{
    using F [[maybe_unused]] = typename LaneTypes<Lanes>::Float;
#if defined(__AVX512F__)
    if constexpr (Lanes == 16)
        return std::bit_cast<F>(
            _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, std::bit_cast<__m512i>(index), line, 4));
#endif
    return lanesOf<Lanes>([&](auto k) __attribute__((always_inline)) { return line[index[static_cast<int>(k)]]; });
}

// modDelayRead of every lane.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
delayReadLanes(const float* line, typename LaneTypes<Lanes>::Unsigned index, uint32_t mask,
               typename LaneTypes<Lanes>::Float newerWeight)
{
    using F = typename LaneTypes<Lanes>::Float;
    F older, newer;
#if defined(__AVX512F__)
    // Consecutive frames read consecutive samples, give or take the slowly moving delay: their
    // neighbours lie within a window of 32 floats from a little before lane 0's, which two loads
    // and a permutation per neighbour take in place of a gather, unless the window crosses the
    // ring's end or the delay moves too far within the vector.
    if constexpr (Lanes == 16) {
        const uint32_t start = index[0] - 8u;
        const auto offsets = index - start;
        const uint32_t first = start & mask;
        if (allLanes<Lanes>(offsets <= 30u) && first + 32u <= mask + 1u) {
            const __m512 low = _mm512_loadu_ps(line + first);
            const __m512 high = _mm512_loadu_ps(line + first + 16);
            const __m512i at = std::bit_cast<__m512i>(offsets);
            older = std::bit_cast<F>(_mm512_permutex2var_ps(low, at, high));
            newer = std::bit_cast<F>(_mm512_permutex2var_ps(low, _mm512_add_epi32(at, _mm512_set1_epi32(1)), high));
            return older + (newer - older) * newerWeight;
        }
    }
#endif
    older = readLanes<Lanes>(line, index & mask);
    newer = readLanes<Lanes>(line, (index + 1u) & mask);
    return older + (newer - older) * newerWeight;
}

// values into line from position on (masked), one run or two.
template <int Lanes>
inline void writeLine(float* line, uint32_t position, uint32_t mask, typename LaneTypes<Lanes>::Float values)
{
    const uint32_t first = mask + 1 - position < static_cast<uint32_t>(Lanes) ? mask + 1 - position : Lanes;
    float all[Lanes];
    storeLanes<Lanes>(all, values);
    std::memcpy(line + position, all, sizeof(float) * first);
    std::memcpy(line, all + first, sizeof(float) * (Lanes - first));
}

template <int Lanes>
int globalDelayLanes(ModDelay& delay, const float* delaySendBus, float* mainMix, int count)
{
    using U = typename LaneTypes<Lanes>::Unsigned;
    using F = typename LaneTypes<Lanes>::Float;
    // The left line's newer neighbour lies a sample closer than the right one's; the reads must
    // stay short of the ring's length as well.
    const uint32_t longest =
        static_cast<uint32_t>(delay.leftBaseDelay > delay.rightBaseDelay ? delay.leftBaseDelay : delay.rightBaseDelay) +
        static_cast<uint32_t>(delay.modDepth);
    if (delay.wetGain == 0.0f || delay.leftBaseDelay < Lanes + 1 || delay.rightBaseDelay < Lanes ||
        delay.modDepth < 0 || longest + 2 > delay.mask)
        return 0;
    const ModDelayRun<false> core(delay);
    U offsets;
    for (int k = 0; k < Lanes; ++k)
        offsets[k] = static_cast<uint32_t>(k);
    uint32_t position = delay.writePosition;
    uint32_t phase = delay.phase;
    const uint32_t increment = delay.phaseIncrement;
    int n = 0;
    for (; n + Lanes <= count; n += Lanes) {
        const U positions = position + offsets;
        const U phases = phase + offsets * increment;
        const F x = loadLanes<Lanes>(delaySendBus + n) + antiDenormal;
        U delays;
        F weights;
        delayTapLanes<Lanes>(phases + core.rightPhaseOffset, core.rightBaseDelay, core.modDepth, delays, weights);
        const F wetRight = delayReadLanes<Lanes>(core.right, positions - delays - 1u, core.mask, weights);
        const F outRight = core.wetGain * wetRight;
        writeLine<Lanes>(core.right, position, core.mask, x + core.feedbackGain * wetRight);
        delayTapLanes<Lanes>(phases, core.leftBaseDelay, core.modDepth, delays, weights);
        const F wetLeft = delayReadLanes<Lanes>(core.left, positions - delays, core.mask, weights);
        const F outLeft = core.wetGain * wetLeft;
        writeLine<Lanes>(core.left, position, core.mask, x + core.feedbackGain * wetLeft);
        float lefts[Lanes], rights[Lanes];
        storeLanes<Lanes>(lefts, outLeft);
        storeLanes<Lanes>(rights, outRight);
        float* out = mainMix + 2 * n;
        for (int k = 0; k < Lanes; ++k) {
            out[2 * k] += lefts[k];
            out[2 * k + 1] += rights[k];
        }
        phase += static_cast<uint32_t>(Lanes) * increment;
        position = (position + Lanes) & core.mask;
    }
    delay.writePosition = position;
    delay.phase = phase;
    return n;
}

// globalDelayLanes in the sixteen-lane set; null in the narrower ones.
template <int Lanes>
constexpr int (*sixteenLaneDelay())(ModDelay&, const float*, float*, int)
{
    if constexpr (Lanes == 16)
        return globalDelayLanes<Lanes>;
    else
        return nullptr;
}

} // namespace
