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
// firstIndex is index[0], worked out apart from the vector (with the scalar tap), so that the
// window's loads need not wait for the lanes' taps.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
delayReadLanes(const float* line, typename LaneTypes<Lanes>::Unsigned index, [[maybe_unused]] uint32_t firstIndex,
               uint32_t mask, typename LaneTypes<Lanes>::Float newerWeight)
{
    using F = typename LaneTypes<Lanes>::Float;
    F older, newer;
#if defined(__AVX512F__)
    // Consecutive frames read consecutive samples, give or take the slowly moving delay: their
    // neighbours lie within a window of 32 floats from a little before lane 0's, which two loads
    // and a permutation per neighbour take in place of a gather, unless the window crosses the
    // ring's end or the delay moves too far within the vector.
    if constexpr (Lanes == 16) {
        const uint32_t start = firstIndex - 8u;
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
[[gnu::always_inline]] inline void writeLine(float* line, uint32_t position, uint32_t mask,
                                             typename LaneTypes<Lanes>::Float values)
{
    const uint32_t first = mask + 1 - position < static_cast<uint32_t>(Lanes) ? mask + 1 - position : Lanes;
    if (first == static_cast<uint32_t>(Lanes)) [[likely]] {
        storeLanes<Lanes>(line + position, values);
        return;
    }
    float all[Lanes];
    storeLanes<Lanes>(all, values);
    std::memcpy(line + position, all, sizeof(float) * first);
    std::memcpy(line, all + first, sizeof(float) * (Lanes - first));
}

// The frames' inputs and outputs at frame n of a block: the global delay reads one send bus for
// both lines and adds the wet signals alone into the interleaved main mix; a channel's chorus
// reads its interleaved frames and puts the dry and wet mix back in their place.
template <int Lanes, bool channel>
struct DelayFrames {
    using F = typename LaneTypes<Lanes>::Float;
    const float* input;
    float* output;

    [[gnu::always_inline]] inline void load(int n, F& left, F& right) const
    {
        if constexpr (!channel) {
            left = right = loadLanes<Lanes>(input + n) + antiDenormal;
        } else {
#if defined(__AVX512F__)
            if constexpr (Lanes == 16) {
                const __m512 first = _mm512_loadu_ps(input + 2 * n);
                const __m512 second = _mm512_loadu_ps(input + 2 * n + 16);
                const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
                const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
                left = std::bit_cast<F>(_mm512_permutex2var_ps(first, evens, second)) + antiDenormal;
                right = std::bit_cast<F>(_mm512_permutex2var_ps(first, odds, second)) + antiDenormal;
                return;
            }
#endif
            const float* frames = input + 2 * n;
            left = lanesOf<Lanes>([&](int k) __attribute__((always_inline)) { return frames[2 * k]; }) + antiDenormal;
            right =
                lanesOf<Lanes>([&](int k) __attribute__((always_inline)) { return frames[2 * k + 1]; }) + antiDenormal;
        }
    }

    [[gnu::always_inline]] inline void store(int n, F left, F right) const
    {
        if constexpr (channel) {
#if defined(__AVX512F__)
            if constexpr (Lanes == 16) {
                const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
                const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
                const __m512 l = std::bit_cast<__m512>(left);
                const __m512 r = std::bit_cast<__m512>(right);
                _mm512_storeu_ps(output + 2 * n, _mm512_permutex2var_ps(l, low, r));
                _mm512_storeu_ps(output + 2 * n + 16, _mm512_permutex2var_ps(l, high, r));
                return;
            }
#endif
        }
        float lefts[Lanes], rights[Lanes];
        storeLanes<Lanes>(lefts, left);
        storeLanes<Lanes>(rights, right);
        float* out = output + 2 * n;
        for (int k = 0; k < Lanes; ++k) {
            if constexpr (channel) {
                out[2 * k] = lefts[k];
                out[2 * k + 1] = rights[k];
            } else {
                out[2 * k] += lefts[k];
                out[2 * k + 1] += rights[k];
            }
        }
    }
};

// The first whole vectors of count frames through the delay, as renderGlobal (channel false) or
// renderChannel (channel true) does them: the frames done, 0 where the delays are too short for
// the lanes or the delay is off.
template <int Lanes, bool channel>
int delayLanesOf(ModDelay& delay, const DelayFrames<Lanes, channel>& frames, int count)
{
    using U = typename LaneTypes<Lanes>::Unsigned;
    using F = typename LaneTypes<Lanes>::Float;
    if (!delayFitsLanes(delay, Lanes))
        return 0;
    const ModDelayRun<channel> core(delay);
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
        F xLeft, xRight;
        frames.load(n, xLeft, xRight);
        U delays;
        F weights;
        const uint32_t firstRight =
            position - modDelayTap(phase + core.rightPhaseOffset, core.rightBaseDelay, core.modDepth).delay - 1u;
        const uint32_t firstLeft = position - modDelayTap(phase, core.leftBaseDelay, core.modDepth).delay;
        delayTapLanes<Lanes>(phases + core.rightPhaseOffset, core.rightBaseDelay, core.modDepth, delays, weights);
        const F wetRight = delayReadLanes<Lanes>(core.right, positions - delays - 1u, firstRight, core.mask, weights);
        F outRight = core.wetGain * wetRight;
        if constexpr (channel)
            outRight = core.dryGain * xRight + outRight;
        writeLine<Lanes>(core.right, position, core.mask, xRight + core.feedbackGain * wetRight);
        delayTapLanes<Lanes>(phases, core.leftBaseDelay, core.modDepth, delays, weights);
        const F wetLeft = delayReadLanes<Lanes>(core.left, positions - delays, firstLeft, core.mask, weights);
        F outLeft = core.wetGain * wetLeft;
        if constexpr (channel)
            outLeft = core.dryGain * xLeft + outLeft;
        writeLine<Lanes>(core.left, position, core.mask, xLeft + core.feedbackGain * wetLeft);
        frames.store(n, outLeft, outRight);
        phase += static_cast<uint32_t>(Lanes) * increment;
        position = (position + Lanes) & core.mask;
    }
    delay.writePosition = position;
    delay.phase = phase;
    return n;
}

template <int Lanes>
int globalDelayLanes(ModDelay& delay, const float* delaySendBus, float* mainMix, int count)
{
    return delayLanesOf<Lanes, false>(delay, DelayFrames<Lanes, false>{delaySendBus, mainMix}, count);
}

template <int Lanes>
int channelChorusLanes(ModDelay& delay, float* samples, int count)
{
    return delayLanesOf<Lanes, true>(delay, DelayFrames<Lanes, true>{samples, samples}, count);
}

// The sets that have the delays' lane renders: the sixteen-lane one.
template <int Lanes>
constexpr bool delayLanesExist = Lanes == 16;

// A channel's chorus over a block in place: the lanes take the whole vectors they can, where the
// set has them, and the frame loop takes the rest.
template <int Lanes>
void renderChorus(ModDelay& delay, float* samples, int count)
{
    int done = 0;
    if constexpr (delayLanesExist<Lanes>)
        done = channelChorusLanes<Lanes>(delay, samples, count);
    renderDelayFrames<true>(delay, samples + 2 * done, samples + 2 * done, count - done);
}

// globalDelayLanes and channelChorusLanes in the sixteen-lane set; null in the narrower ones.

template <int Lanes>
constexpr int (*sixteenLaneDelay())(ModDelay&, const float*, float*, int)
{
    if constexpr (delayLanesExist<Lanes>)
        return globalDelayLanes<Lanes>;
    else
        return nullptr;
}

template <int Lanes>
constexpr int (*sixteenLaneChorus())(ModDelay&, float*, int)
{
    if constexpr (delayLanesExist<Lanes>)
        return channelChorusLanes<Lanes>;
    else
        return nullptr;
}

} // namespace
