// The channel strip in lanes, one channel per lane, for the lane count of the file that includes
// lane_kernels_impl.h (which brings this in). A strip's stages are chains of dependent float
// operations per channel; side by side, the chains of several channels share one instruction
// stream. Every lane does exactly the float operations of channel.cpp's one-channel render, in
// the same order, so the output is the same to the bit. The rings (the compressor's look-ahead
// line and RMS history, the chorus lines) stay in each channel's record. The RMS history and
// the chorus writes move in chunks of frames (strip_rings_impl.h); the look-ahead line and the
// chorus reads, whose positions differ from lane to lane and frame to frame, go lane by lane.
#pragma once

#include <immintrin.h>
#include <utility>

#include "synth/effects/moddelay.h"
#include "synth/dsp/strip_rings_impl.h"
#include "synth/engine/channel.h"

namespace {

// The compressor's detector of the lanes (CompressorDetector), or stripCompressorOff.
constexpr int stripCompressorOff = 4;

// The rings of a strip.
constexpr int stripLookahead = 0;
constexpr int stripLeftLine = 1;
constexpr int stripRightLine = 2;

constexpr int32_t stripRmsMask = compressorRmsFrames - 1;

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float sqrtLanes(typename LaneTypes<Lanes>::Float x)
{
    // Correctly rounded in every lane, as std::sqrt is.
    using F = typename LaneTypes<Lanes>::Float;
    if constexpr (Lanes == 4) {
        return reinterpret_cast<F>(_mm_sqrt_ps(reinterpret_cast<__m128>(x)));
    } else if constexpr (Lanes == 8) {
        return reinterpret_cast<F>(_mm256_sqrt_ps(reinterpret_cast<__m256>(x)));
    } else {
        static_assert(Lanes == 16);
        // The masked form with every lane set: the plain one starts from an undefined vector,
        // which GCC 12 reports as uninitialised.
        const __m512 v = reinterpret_cast<__m512>(x);
        return reinterpret_cast<F>(_mm512_mask_sqrt_ps(v, static_cast<__mmask16>(0xFFFF), v));
    }
}

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float absLanes(typename LaneTypes<Lanes>::Float x)
{
    typename LaneTypes<Lanes>::Unsigned bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Written as the compressor writes them: a NaN magnitude keeps the envelope, a negative or
// invalid sum restarts from zero.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
peakFollowLanes(typename LaneTypes<Lanes>::Float magnitude, typename LaneTypes<Lanes>::Float envelope)
{
    const typename LaneTypes<Lanes>::Float decayed = envelope * compressorPeakDecay + antiDenormal;
    return magnitude > decayed ? magnitude : decayed;
}

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float validSumLanes(typename LaneTypes<Lanes>::Float s)
{
    return s >= 0.0f ? s : typename LaneTypes<Lanes>::Float{};
}

// The lanes' channels and every field the strip reads, one vector per field; the state goes
// back to the records at the end of the block.
template <int Lanes>
struct StripLanes {
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    using U = typename LaneTypes<Lanes>::Unsigned;

    Channel* const* channels;
    int used; // lanes 0..used-1 hold a channel

    // Each lane's rings. A lane without a channel, and the chorus of a lane whose chorus is off,
    // use the scratch instead, with a mask of 0 so that they only ever touch its first floats;
    // their results are dropped.
    float* lookaheadLines[Lanes];
    float* histories[Lanes];
    float* leftLines[Lanes];
    float* rightLines[Lanes];
    I rmsMask;
    float scratch[4];
    unsigned usedLanes; // a bit per lane that holds a channel

    // DC filters: last input and output per side.
    F dc1[4], dc2[4];

    // Compressor.
    F inverseThreshold, ratioFactor, outputFactor, attack, release;
    F gain[2], peak[2], sum[2];
    I lookaheadLength, lookaheadPosition, rmsPosition;
    // Every lane's look-ahead line is one frame long (length 0, at its start): the frame that
    // comes out is the one that went in last, held here instead of in the line.
    bool oneFrameLookahead;
    F lastScaled[2];

    // Boost, with its state per side.
    I boostOn;
    bool anyBoost;
    F a1, a2, b0, b1, b2;
    F x1[2], x2[2], y1[2], y2[2];

    // Distortion: each lane's mode among off, overdrive and clip.
    I overdrive, clip;
    bool anyOverdrive, anyShaper;
    F inputGain, bias, level;
    Distortion* overdrives[Lanes]; // the overdrive lanes' records, for the one-by-one fallback

    // Chorus.
    I chorusOn;
    bool anyChorus;
    unsigned chorusLanes; // a bit per lane whose chorus is on
    // Frames the chorus writes may wait before they go into the rings (a multiple of the lane
    // count), or 0 where a lane reads back so short a delay that each write must land at once.
    int chorusChunk;
    // Where every chorus line lies from the first one's, in floats, for the gather instruction;
    // lanes without a chorus read the first line's first float. Unset where the lines lie too far
    // apart for 32-bit offsets: then the lanes read one by one.
    bool linesGather;
    const float* lineBases[2];
    I lineOffsets[2];
    U mask, position, phase, phaseIncrement, rightPhaseOffset;
    I leftBaseDelay, rightBaseDelay, modDepth;
    F feedbackGain, dryGain, wetGain;
};

// A chorus reads its lines from delay - 1 to delay + 1 frames back, the delay between its base
// delay and that plus its depth. While every such read lies further back than a chunk, no frame
// of the chunk reads what an earlier one wrote, and the writes can wait for the chunk's end.
template <int Lanes>
int chorusChunkFrames(const StripLanes<Lanes>& s)
{
    int64_t frames = ringChunkFrames;
    for (int k = 0; k < s.used; ++k) {
        if (s.chorusOn[k] == 0)
            continue;
        const int64_t base = s.leftBaseDelay[k] < s.rightBaseDelay[k] ? s.leftBaseDelay[k] : s.rightBaseDelay[k];
        const int64_t longest =
            static_cast<int64_t>(s.leftBaseDelay[k] > s.rightBaseDelay[k] ? s.leftBaseDelay[k] : s.rightBaseDelay[k]) +
            s.modDepth[k];
        if (base < 0 || s.modDepth[k] < 0 || longest > static_cast<int64_t>(s.mask[k]))
            return 0;
        frames = base - 1 < frames ? base - 1 : frames;
    }
    frames -= frames % Lanes;
    return static_cast<int>(frames);
}

template <int Lanes>
void setLineOffsets(StripLanes<Lanes>& s)
{
    s.linesGather = false;
    if (s.chorusLanes == 0)
        return;
    const int first = std::countr_zero(s.chorusLanes);
    float* const* lines[2] = {s.leftLines, s.rightLines};
    for (int side = 0; side < 2; ++side) {
        s.lineBases[side] = lines[side][first];
        for (int k = 0; k < Lanes; ++k) {
            const bool on = (s.chorusLanes >> k & 1u) != 0;
            const ptrdiff_t offset = on ? lines[side][k] - s.lineBases[side] : 0;
            // The offset plus an index below the ring's length must stay an int32.
            if (offset < -(int64_t{1} << 30) || offset > (int64_t{1} << 30))
                return;
            s.lineOffsets[side][k] = static_cast<int32_t>(offset);
        }
    }
    s.linesGather = Lanes == 8;
}

template <int Lanes>
[[gnu::noinline]] void loadStrips(Channel* const* channels, int used, unsigned laterChoruses, StripLanes<Lanes>& s)
{
    s = StripLanes<Lanes>{};
    s.channels = channels;
    s.used = used;
    s.usedLanes = (1u << used) - 1u;
    for (int k = 0; k < Lanes; ++k) {
        s.lookaheadLines[k] = s.scratch;
        s.histories[k] = s.scratch;
        s.leftLines[k] = s.scratch;
        s.rightLines[k] = s.scratch;
    }
    for (int k = 0; k < used; ++k) {
        const Channel& c = *channels[k];
        s.dc1[0][k] = c.dcFilter1.lastInputLeft;
        s.dc1[1][k] = c.dcFilter1.lastOutputLeft;
        s.dc1[2][k] = c.dcFilter1.lastInputRight;
        s.dc1[3][k] = c.dcFilter1.lastOutputRight;
        s.dc2[0][k] = c.dcFilter2.lastInputLeft;
        s.dc2[1][k] = c.dcFilter2.lastOutputLeft;
        s.dc2[2][k] = c.dcFilter2.lastInputRight;
        s.dc2[3][k] = c.dcFilter2.lastOutputRight;

        const Compressor& comp = c.compressor;
        s.inverseThreshold[k] = comp.inverseThreshold;
        s.ratioFactor[k] = comp.ratioFactor;
        s.outputFactor[k] = comp.outputFactor;
        s.attack[k] = comp.attackCoefficient;
        s.release[k] = comp.releaseCoefficient;
        for (int side = 0; side < 2; ++side) {
            s.gain[side][k] = comp.gain[side];
            s.peak[side][k] = comp.peak[side];
            s.sum[side][k] = comp.rmsSum[side];
        }
        s.lookaheadLength[k] = comp.lookaheadLength;
        s.lookaheadPosition[k] = comp.lookaheadPosition;
        s.rmsPosition[k] = comp.rmsPosition;
        s.rmsMask[k] = stripRmsMask;
        s.lookaheadLines[k] = channels[k]->compressor.lookaheadLine;
        s.histories[k] = channels[k]->compressor.rmsHistory;

        const Boost& boost = c.boost;
        s.boostOn[k] = boost.boostAmount != 0 ? -1 : 0;
        s.anyBoost = s.anyBoost || boost.boostAmount != 0;
        s.a1[k] = boost.a1;
        s.a2[k] = boost.a2;
        s.b0[k] = boost.b0;
        s.b1[k] = boost.b1;
        s.b2[k] = boost.b2;
        for (int side = 0; side < 2; ++side) {
            s.x1[side][k] = boost.x1[side];
            s.x2[side][k] = boost.x2[side];
            s.y1[side][k] = boost.y1[side];
            s.y2[side][k] = boost.y2[side];
        }

        Distortion& d = channels[k]->distortion;
        const int32_t mode = d.mode & 15;
        s.overdrive[k] = mode == distortionMode::overdrive ? -1 : 0;
        s.clip[k] = mode == distortionMode::clip ? -1 : 0;
        s.anyOverdrive = s.anyOverdrive || mode == distortionMode::overdrive;
        s.anyShaper = s.anyShaper || mode != 0;
        s.overdrives[k] = mode == distortionMode::overdrive ? &d : nullptr;
        if (mode == distortionMode::overdrive || mode == distortionMode::clip) {
            s.inputGain[k] = d.inputGain;
            s.bias[k] = d.bias;
            s.level[k] = d.outputGain;
        }

        const ModDelay& delay = c.modDelay;
        const bool on = delay.wetGain != 0.0f && (laterChoruses >> k & 1u) == 0;
        s.chorusOn[k] = on ? -1 : 0;
        s.anyChorus = s.anyChorus || on;
        s.chorusLanes |= on ? 1u << k : 0u;
        s.mask[k] = on ? delay.mask : 0u;
        if (on) {
            s.leftLines[k] = delay.leftLine;
            s.rightLines[k] = delay.rightLine;
        }
        s.position[k] = delay.writePosition;
        s.phase[k] = delay.phase;
        s.phaseIncrement[k] = delay.phaseIncrement;
        s.rightPhaseOffset[k] = static_cast<uint32_t>(delay.rightPhaseOffset);
        s.leftBaseDelay[k] = delay.leftBaseDelay;
        s.rightBaseDelay[k] = delay.rightBaseDelay;
        s.modDepth[k] = delay.modDepth;
        s.feedbackGain[k] = delay.feedbackGain;
        s.dryGain[k] = delay.dryGain;
        s.wetGain[k] = delay.wetGain;
    }
    s.chorusChunk = chorusChunkFrames(s);
    setLineOffsets(s);
    s.oneFrameLookahead = true;
    for (int k = 0; k < used; ++k) {
        const Compressor& comp = channels[k]->compressor;
        s.oneFrameLookahead = s.oneFrameLookahead && comp.lookaheadLength == 0 && comp.lookaheadPosition == 0;
        s.lastScaled[0][k] = comp.lookaheadLine[0];
        s.lastScaled[1][k] = comp.lookaheadLine[1];
    }
}

// Only the state that the one-channel render would have changed goes back: a compressor that
// is off, a boost that is off and a chorus that is off keep theirs.
template <int Lanes>
[[gnu::noinline]] void storeStrips(const StripLanes<Lanes>& s, bool compressorOn)
{
    for (int k = 0; k < s.used; ++k) {
        Channel& c = *s.channels[k];
        c.dcFilter1 = {s.dc1[0][k], s.dc1[1][k], s.dc1[2][k], s.dc1[3][k]};
        c.dcFilter2 = {s.dc2[0][k], s.dc2[1][k], s.dc2[2][k], s.dc2[3][k]};
        if (compressorOn) {
            Compressor& comp = c.compressor;
            for (int side = 0; side < 2; ++side) {
                comp.gain[side] = s.gain[side][k];
                comp.peak[side] = s.peak[side][k];
                comp.rmsSum[side] = s.sum[side][k];
            }
            comp.lookaheadPosition = s.lookaheadPosition[k];
            comp.rmsPosition = s.rmsPosition[k];
            if (s.oneFrameLookahead) {
                comp.lookaheadLine[0] = s.lastScaled[0][k];
                comp.lookaheadLine[1] = s.lastScaled[1][k];
            }
        }
        if (s.boostOn[k] != 0) {
            Boost& boost = c.boost;
            for (int side = 0; side < 2; ++side) {
                boost.x1[side] = s.x1[side][k];
                boost.x2[side] = s.x2[side][k];
                boost.y1[side] = s.y1[side][k];
                boost.y2[side] = s.y2[side][k];
            }
        }
        if (s.chorusOn[k] != 0) {
            c.modDelay.writePosition = s.position[k];
            c.modDelay.phase = s.phase[k];
        }
    }
}

// Each lane's float at index of its ring. (Gathers were tried here: they were no faster than
// the lanes one by one.)
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float gatherRing(const StripLanes<Lanes>& s, int ring,
                                                                          typename LaneTypes<Lanes>::Unsigned index)
{
    float* const* lines = ring == stripLookahead  ? s.lookaheadLines
                          : ring == stripLeftLine ? s.leftLines
                                                  : s.rightLines;
    return lanesOf<Lanes>([&](int k) __attribute__((always_inline)) { return lines[k][index[k]]; });
}

// One frame of every lane's compressor, in place: the detector, then each side through the
// look-ahead line under its smoothed gain. The RMS detectors read and write their histories at
// frame f of the chunks, one per side (or one for both sides, linked).
template <int Lanes, int detector>
[[gnu::always_inline]] inline void compressLanes(StripLanes<Lanes>& s, typename LaneTypes<Lanes>::Float& left,
                                                 typename LaneTypes<Lanes>::Float& right, RingChunk<Lanes>* histories,
                                                 int f)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    F levels[2];
    if constexpr (detector == compressorPeakLinked) {
        const F mid = (left + right) * 0.5f;
        s.peak[0] = peakFollowLanes<Lanes>(absLanes<Lanes>(mid), s.peak[0]);
        levels[0] = levels[1] = s.peak[0] * s.inverseThreshold;
    } else if constexpr (detector == compressorRmsLinked) {
        const F mid = (left + right) * 0.5f + antiDenormal;
        const F square = mid * mid;
        const F old = histories[0].frames[f];
        histories[0].frames[f] = square;
        s.sum[0] = validSumLanes<Lanes>((s.sum[0] - old) + square);
        levels[0] = levels[1] = sqrtLanes<Lanes>(s.sum[0]) * compressorRmsScale * s.inverseThreshold;
        s.rmsPosition = (s.rmsPosition + 1) & s.rmsMask;
    } else if constexpr (detector == compressorPeakSeparate) {
        s.peak[0] = peakFollowLanes<Lanes>(absLanes<Lanes>(left), s.peak[0]);
        s.peak[1] = peakFollowLanes<Lanes>(absLanes<Lanes>(right), s.peak[1]);
        levels[0] = s.peak[0] * s.inverseThreshold;
        levels[1] = s.peak[1] * s.inverseThreshold;
    } else {
        const F squares[2] = {left * left, right * right};
        F old[2];
#pragma GCC unroll 2
        for (int side = 0; side < 2; ++side) {
            old[side] = histories[side].frames[f];
            histories[side].frames[f] = squares[side];
        }
#pragma GCC unroll 2
        for (int side = 0; side < 2; ++side) {
            s.sum[side] = validSumLanes<Lanes>(((s.sum[side] - old[side]) + antiDenormal) + squares[side]);
            levels[side] = sqrtLanes<Lanes>(s.sum[side]) * compressorRmsScale * s.inverseThreshold;
        }
        s.rmsPosition = (s.rmsPosition + 1) & s.rmsMask;
    }
    const F scaled[2] = {left * s.inverseThreshold, right * s.inverseThreshold};
    F delayed[2];
    if (s.oneFrameLookahead) {
#pragma GCC unroll 2
        for (int side = 0; side < 2; ++side) {
            delayed[side] = s.lastScaled[side];
            s.lastScaled[side] = scaled[side];
        }
    } else {
#pragma GCC unroll 2
        for (int side = 0; side < 2; ++side)
            delayed[side] = gatherRing<Lanes>(s, stripLookahead, reinterpret_cast<U>(2 * s.lookaheadPosition + side));
        forLanes<Lanes>([&](int k) __attribute__((always_inline)) {
            float* slot = s.lookaheadLines[k] + 2 * s.lookaheadPosition[k];
            slot[0] = scaled[0][k];
            slot[1] = scaled[1][k];
        });
    }
    F out[2];
#pragma GCC unroll 2
    for (int side = 0; side < 2; ++side) {
        const F level = levels[side];
        const F target = level < 1.0f ? F{} + 1.0f : 1.0f / ((level - 1.0f) * s.ratioFactor + 1.0f);
        const F coefficient = target < s.gain[side] ? s.attack : s.release;
        s.gain[side] = s.gain[side] + (target - s.gain[side]) * coefficient;
        out[side] = delayed[side] * s.outputFactor * s.gain[side];
    }
    left = out[0];
    right = out[1];
    const auto next = s.lookaheadPosition + 1;
    s.lookaheadPosition = next > s.lookaheadLength ? typename LaneTypes<Lanes>::Int{} : next;
}

// One frame of the boost; lanes with the boost off pass their samples and keep their state.
template <int Lanes>
[[gnu::always_inline]] inline void boostLanes(StripLanes<Lanes>& s, typename LaneTypes<Lanes>::Float* sides)
{
    using F = typename LaneTypes<Lanes>::Float;
    // Stages that no lane has on are skipped, as the one-channel render skips them.
    if (!s.anyBoost)
        return;
#pragma GCC unroll 2
    for (int side = 0; side < 2; ++side) {
        const F x = sides[side] + antiDenormal;
        const F y = s.b0 * x + s.b1 * s.x1[side] + s.b2 * s.x2[side] - s.a1 * s.y1[side] - s.a2 * s.y2[side];
        s.x2[side] = s.boostOn ? s.x1[side] : s.x2[side];
        s.x1[side] = s.boostOn ? x : s.x1[side];
        s.y2[side] = s.boostOn ? s.y1[side] : s.y2[side];
        s.y1[side] = s.boostOn ? y : s.y1[side];
        sides[side] = s.boostOn ? y : sides[side];
    }
}

// One frame of the distortion: off, overdrive or clip per lane; every sample stands alone. The
// one-by-one fallback takes the overdrive lanes' records from overdrives.
template <int Lanes>
[[gnu::always_inline]] inline void distortLanes(const StripLanes<Lanes>& s, Distortion* const* overdrives,
                                                typename LaneTypes<Lanes>::Float* sides)
{
    using F = typename LaneTypes<Lanes>::Float;
    if (!s.anyShaper)
        return;
#pragma GCC unroll 2
    for (int side = 0; side < 2; ++side) {
        const F x = sides[side];
        const F in = x * s.inputGain + s.bias;
        F clipped = in < -1.0f ? F{} - 1.0f : in;
        clipped = clipped > 1.0f ? F{} + 1.0f : clipped;
        F y = s.clip ? clipped * s.level : x;
        if (s.anyOverdrive) {
            // Other lanes take the arctangent of 0, which never needs the fallback.
            const F driven = s.overdrive ? in : F{};
            bool oneByOne;
            const F shaped = atanLanes<Lanes>(driven, oneByOne) * s.level;
            y = s.overdrive ? shaped : y;
            if (oneByOne) [[unlikely]]
                y = overdriveLanesOneByOne<Lanes>(overdrives, driven, y);
        }
        sides[side] = y;
    }
}

// The modulated read of the lanes' lines at whole delays back from position, as modDelayRead.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float readLines(const StripLanes<Lanes>& s, bool rightSide,
                                                                         typename LaneTypes<Lanes>::Unsigned index,
                                                                         typename LaneTypes<Lanes>::Float newerWeight)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    using U = typename LaneTypes<Lanes>::Unsigned;
    const U olderIndex = index & s.mask;
    const typename LaneTypes<Lanes>::Unsigned newerIndex = (index + 1u) & s.mask;
    const int ring = rightSide ? stripRightLine : stripLeftLine;
    F older, newer;
    if constexpr (Lanes == 8) {
        // Where no older neighbour is the last float of its ring (whose newer one is the first),
        // each lane's two neighbours come as one 64-bit pair.
        const typename LaneTypes<Lanes>::Int lastOfRing = olderIndex == s.mask;
        if (s.linesGather && !anyLane<Lanes>(lastOfRing & s.chorusOn)) {
            const int side = rightSide ? 1 : 0;
            const __m256i at = reinterpret_cast<__m256i>(s.lineOffsets[side] + reinterpret_cast<I>(olderIndex));
            // The masked forms, every lane set: the plain ones start from an undefined vector,
            // which GCC 12 reports as uninitialised. Two 256-bit gathers, also with AVX-512: on
            // some processors a 512-bit instruction in flight slows the 256-bit steps around it.
            const double* pairsBase = reinterpret_cast<const double*>(s.lineBases[side]);
            const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            const __m256 low = _mm256_castpd_ps(
                _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairsBase, _mm256_castsi256_si128(at), all, 4));
            const __m256 high = _mm256_castpd_ps(
                _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pairsBase, _mm256_extracti128_si256(at, 1), all, 4));
            // Lanes 0 to 3 in low, 4 to 7 in high, each as older, newer; in evens, the olders of
            // lanes 0, 1, 4, 5, 2, 3, 6, 7.
            const __m256 evens = _mm256_shuffle_ps(low, high, 0x88);
            const __m256 odds = _mm256_shuffle_ps(low, high, 0xDD);
            older = reinterpret_cast<F>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), 0xD8)));
            newer = reinterpret_cast<F>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), 0xD8)));
            return older + (newer - older) * newerWeight;
        }
    }
    older = gatherRing<Lanes>(s, ring, olderIndex);
    newer = gatherRing<Lanes>(s, ring, newerIndex);
    return older + (newer - older) * newerWeight;
}

// modDelayTap in lanes: the whole delay and the weight of the newer neighbour.
template <int Lanes>
[[gnu::always_inline]] inline void
tapLanes(typename LaneTypes<Lanes>::Unsigned phase, typename LaneTypes<Lanes>::Int baseDelay,
         typename LaneTypes<Lanes>::Int depth, typename LaneTypes<Lanes>::Unsigned& delay,
         typename LaneTypes<Lanes>::Float& newerWeight)
{
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    using Wide = typename LaneTypes<Lanes>::Wide;
    U triangle = phase << 1;
    triangle = (phase & 0x80000000u) != 0 ? ~triangle : triangle;
    U low, high;
#if defined(__AVX2__)
    // The 32-by-32-bit products in two halves of 256 bits: as one vector of eight 64-bit words
    // they would take 512-bit multiplies where the instruction set has them, slow in themselves
    // and, on some processors, slowing the 256-bit steps around them while they are in flight.
    if constexpr (Lanes == 8) {
        const __m256i t = reinterpret_cast<__m256i>(triangle);
        const __m256i d = reinterpret_cast<__m256i>(depth);
        const __m256i even = _mm256_mul_epu32(t, d);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(t, 32), _mm256_srli_epi64(d, 32));
        low = reinterpret_cast<U>(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
        high = reinterpret_cast<U>(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA));
    } else
#endif
    {
        const Wide product =
            __builtin_convertvector(triangle, Wide) * __builtin_convertvector(reinterpret_cast<U>(depth), Wide);
        low = __builtin_convertvector(product, U);
        high = __builtin_convertvector(product >> 32, U);
    }
    // low >> 9 is below 2^23: the signed conversion is exact.
    const typename LaneTypes<Lanes>::Float fraction =
        __builtin_convertvector(reinterpret_cast<I>(low >> 9), typename LaneTypes<Lanes>::Float) * 0x1p-23f;
    delay = reinterpret_cast<U>(baseDelay) + high;
    newerWeight = 2.0f - (1.0f + fraction);
}

// One frame of every lane's chorus (ModDelayRun::run), right line first; lanes with the chorus
// off pass their samples without the bias and leave rings, phase and position alone. The lines'
// writes go to frame f of the chunks (left, right) where the chorus chunk allows, else straight
// into the rings.
template <int Lanes>
[[gnu::always_inline]] inline void chorusLanes(StripLanes<Lanes>& s, typename LaneTypes<Lanes>::Float* sides,
                                               RingChunk<Lanes>* writes, int f)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    const F xLeft = sides[0] + antiDenormal;
    const F xRight = sides[1] + antiDenormal;
    U delay;
    F weight;
    tapLanes<Lanes>(s.phase + s.rightPhaseOffset, s.rightBaseDelay, s.modDepth, delay, weight);
    const F wetRight = readLines<Lanes>(s, true, s.position - delay - 1u, weight);
    const F outRight = s.dryGain * xRight + s.wetGain * wetRight;
    const F writeRight = xRight + s.feedbackGain * wetRight;
    tapLanes<Lanes>(s.phase, s.leftBaseDelay, s.modDepth, delay, weight);
    // run writes the right line before it reads the left one; they are different rings, so
    // both writes can wait until both reads are done.
    const F wetLeft = readLines<Lanes>(s, false, s.position - delay, weight);
    const F outLeft = s.dryGain * xLeft + s.wetGain * wetLeft;
    const F writeLeft = xLeft + s.feedbackGain * wetLeft;
    if (s.chorusChunk != 0) {
        writes[0].frames[f] = writeLeft;
        writes[1].frames[f] = writeRight;
    } else {
        // Lanes with the chorus off write into the scratch (their mask keeps the position at 0).
        forLanes<Lanes>([&](int k) __attribute__((always_inline)) {
            s.rightLines[k][s.position[k] & s.mask[k]] = writeRight[k];
            s.leftLines[k][s.position[k] & s.mask[k]] = writeLeft[k];
        });
    }
    const auto on = s.chorusOn;
    sides[0] = on ? outLeft : sides[0];
    sides[1] = on ? outRight : sides[1];
    s.phase = on ? s.phase + s.phaseIncrement : s.phase;
    s.position = on ? (s.position + 1u) & s.mask : s.position;
}

// One pass of stage over the block's frames in place: stage(sides, n) for frame n.
template <int Lanes, typename Stage>
[[gnu::always_inline]] inline void passLanes(float* left, float* right, int first, int count, Stage&& stage)
{
    for (int n = first; n < first + count; ++n) {
        typename LaneTypes<Lanes>::Float sides[2] = {loadLanes<Lanes>(left + n * Lanes),
                                                     loadLanes<Lanes>(right + n * Lanes)};
        stage(sides, n - first);
        storeLanes<Lanes>(left + n * Lanes, sides[0]);
        storeLanes<Lanes>(right + n * Lanes, sides[1]);
    }
}

// The chorus over the block, its writes in chunks where its delays allow.
template <int Lanes>
[[gnu::always_inline]] inline void chorusPass(StripLanes<Lanes>& s, float* left, float* right, int count)
{
    using U = typename LaneTypes<Lanes>::Unsigned;
    if (!s.anyChorus)
        return;
    RingChunk<Lanes> writes[2];
    const int chunk = s.chorusChunk != 0 ? s.chorusChunk : count;
    for (int first = 0; first < count; first += chunk) {
        const int frames = count - first < chunk ? count - first : chunk;
        const U start = s.position;
        passLanes<Lanes>(
            left, right, first, frames, [&](auto* sides, int f) __attribute__((always_inline)) {
                chorusLanes<Lanes>(s, sides, writes, f);
            });
        if (s.chorusChunk != 0) {
            writeChunk<Lanes, 1>(s.leftLines, start, s.mask, s.chorusLanes, frames, &writes[0]);
            writeChunk<Lanes, 1>(s.rightLines, start, s.mask, s.chorusLanes, frames, &writes[1]);
        }
    }
}

// The strip stage by stage, each over the whole block. Every frame goes through the stages in
// the one-channel render's order, and each stage's state only depends on its own past, so the
// bits are the same as frame by frame. One frame through every stage is a long chain of
// dependent operations, longer than the processor can look ahead over; a stage on its own is a
// short loop, whose frames overlap up to the stage's own recursion.
template <int Lanes, int detector, bool chorusFirst>
void stripLanesOf(Channel* const* channels, int used, float* left, float* right, int count, float r,
                  unsigned laterChoruses)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    // The passes work on a copy whose address never leaves this function, so that the compiler
    // can keep its fields in registers across the stores into the rings (which could otherwise
    // be stores into the record, where the scratch is). Whatever needs a field's address, such as
    // the overdrive's fallback, takes it from the loaded record instead.
    StripLanes<Lanes> loaded;
    loadStrips<Lanes>(channels, used, laterChoruses, loaded);
    StripLanes<Lanes> s = loaded;
    const F pole = F{} + r;
    constexpr bool rms = detector == compressorRmsLinked || detector == compressorRmsSeparate;
    constexpr int historySides = detector == compressorRmsSeparate ? 2 : 1;
    RingChunk<Lanes> histories[historySides];
    for (int first = 0; first < count; first += ringChunkFrames) {
        const int frames = count - first < ringChunkFrames ? count - first : ringChunkFrames;
        const U start = reinterpret_cast<U>(s.rmsPosition);
        if constexpr (rms)
            readChunk<Lanes, historySides>(s.histories, start, reinterpret_cast<U>(s.rmsMask), s.usedLanes, frames,
                                           histories);
        passLanes<Lanes>(
            left, right, first, frames, [&](F * sides, int f) __attribute__((always_inline)) {
                sides[0] = dcStepLanes<Lanes>(sides[0], s.dc1[0], s.dc1[1], pole);
                sides[1] = dcStepLanes<Lanes>(sides[1], s.dc1[2], s.dc1[3], pole);
                if constexpr (detector != stripCompressorOff)
                    compressLanes<Lanes, detector>(s, sides[0], sides[1], histories, f);
            });
        if constexpr (rms)
            writeChunk<Lanes, historySides>(s.histories, start, reinterpret_cast<U>(s.rmsMask), s.usedLanes, frames,
                                            histories);
    }
    if (s.anyBoost)
        passLanes<Lanes>(
            left, right, 0, count, [&](F * sides, int) __attribute__((always_inline)) { boostLanes<Lanes>(s, sides); });
    if constexpr (chorusFirst)
        chorusPass<Lanes>(s, left, right, count);
    passLanes<Lanes>(
        left, right, 0, count, [&](F * sides, int) __attribute__((always_inline)) {
            distortLanes<Lanes>(s, loaded.overdrives, sides);
            sides[0] = dcStepLanes<Lanes>(sides[0], s.dc2[0], s.dc2[1], pole);
            sides[1] = dcStepLanes<Lanes>(sides[1], s.dc2[2], s.dc2[3], pole);
        });
    if constexpr (!chorusFirst)
        chorusPass<Lanes>(s, left, right, count);
    loaded = s;
    storeStrips<Lanes>(loaded, detector != stripCompressorOff);
}

template <int Lanes, bool chorusFirst>
void stripLanesFor(int detector, Channel* const* channels, int used, float* left, float* right, int count, float r,
                   unsigned laterChoruses)
{
    switch (detector) {
    case compressorPeakLinked:
        return stripLanesOf<Lanes, compressorPeakLinked, chorusFirst>(channels, used, left, right, count, r,
                                                                      laterChoruses);
    case compressorRmsLinked:
        return stripLanesOf<Lanes, compressorRmsLinked, chorusFirst>(channels, used, left, right, count, r,
                                                                     laterChoruses);
    case compressorPeakSeparate:
        return stripLanesOf<Lanes, compressorPeakSeparate, chorusFirst>(channels, used, left, right, count, r,
                                                                        laterChoruses);
    case compressorRmsSeparate:
        return stripLanesOf<Lanes, compressorRmsSeparate, chorusFirst>(channels, used, left, right, count, r,
                                                                       laterChoruses);
    default:
        return stripLanesOf<Lanes, stripCompressorOff, chorusFirst>(channels, used, left, right, count, r,
                                                                    laterChoruses);
    }
}

// The strip kernels exist for eight lanes only. Each lane reads and writes its rings one float at
// a time, which costs about as much per strip as the shared arithmetic saves, and the balance is
// best at eight: on the machine this was measured on (bench: effect/strips16) a strip took 16 ns
// per frame on its own, 10 in a call of eight lanes, 13 to 15 in one of sixteen and 14 to 16 in
// one of four (sixteen lanes still cost 14 ns with AVX-512's registers, where eight took 9). The
// other widths would only add to the program's size.
constexpr int stripCallLanes = 8;

// The first channel's compressor mode and effect order stand for all of them.
template <int Lanes>
void channelStripLanes(Channel* const* channels, int used, float* left, float* right, int count, float r,
                       unsigned laterChoruses)
{
    const Channel& first = *channels[0];
    const int detector = isOff(first.compressor) ? stripCompressorOff : first.compressor.mode & 3;
    if (first.effectOrder == 0)
        stripLanesFor<Lanes, false>(detector, channels, used, left, right, count, r, laterChoruses);
    else
        stripLanesFor<Lanes, true>(detector, channels, used, left, right, count, r, 0);
}

// The eight-lane kernels, compiled in every file whose instruction set has that width (the
// AVX-512 file's copy has twice the registers of the AVX2 one).
template <int Lanes>
constexpr void (*stripRenders())(Channel* const*, int, float*, float*, int, float, unsigned)
{
    if constexpr (Lanes >= stripCallLanes)
        return channelStripLanes<stripCallLanes>;
    else
        return nullptr;
}

template <int Lanes>
constexpr int stripRenderLanes = Lanes >= stripCallLanes ? stripCallLanes : 0;

// The strips of one call, from the channels' buffers and back; with the sixteen-lane set's chorus
// lanes, the choruses that suit them run after the join, along time.
template <int Lanes>
void stripGroupLanes(Channel* const* channels, float* const* buffers, int used, float* left, float* right, int count,
                     float r)
{
    unsigned laterChoruses = 0;
    for (int k = 0; k < used; ++k) {
        const bool later =
            delayLanesExist<Lanes> && channels[k]->effectOrder == 0 && delayFitsLanes(channels[k]->modDelay, Lanes);
        laterChoruses |= later ? 1u << k : 0u;
    }
    splitStereoLanes(buffers, left, right, count);
    channelStripLanes<stripCallLanes>(channels, used, left, right, count, r, laterChoruses);
    joinStereoLanes(buffers, used, left, right, count);
    for (int k = 0; k < used; ++k) {
        if ((laterChoruses >> k & 1u) != 0)
            renderChorus<Lanes>(channels[k]->modDelay, buffers[k], count);
    }
}

template <int Lanes>
constexpr void (*stripGroups())(Channel* const*, float* const*, int, float*, float*, int, float)
{
    if constexpr (Lanes >= stripCallLanes)
        return stripGroupLanes<Lanes>;
    else
        return nullptr;
}

// ---- Strips that only filter ----
// Their two DC filters per side are short recursions; the sides of two channels share a vector
// of four lanes, and up to four such vectors run in one loop so that their recursions overlap.
// Four lanes whatever the file's width: the vectors of a loop stay independent.

// The two DC filters of two channels' left and right sides in one vector, their states with it.
using FilterQuad = typename LaneTypes<4>::Float;

struct FilterPair {
    FilterQuad lastInput1, lastOutput1, lastInput2, lastOutput2;
};

FilterPair loadFilterPair(const DcFilter* const* firsts, const DcFilter* const* seconds)
{
    const auto lanes = [](const DcFilter* a, const DcFilter* b, bool input) {
        return input ? FilterQuad{a->lastInputLeft, a->lastInputRight, b->lastInputLeft, b->lastInputRight}
                     : FilterQuad{a->lastOutputLeft, a->lastOutputRight, b->lastOutputLeft, b->lastOutputRight};
    };
    return FilterPair{lanes(firsts[0], firsts[1], true), lanes(firsts[0], firsts[1], false),
                      lanes(seconds[0], seconds[1], true), lanes(seconds[0], seconds[1], false)};
}

void storeFilterHalf(DcFilter& f, FilterQuad lastInput, FilterQuad lastOutput, int half)
{
    f.lastInputLeft = lastInput[2 * half];
    f.lastInputRight = lastInput[2 * half + 1];
    f.lastOutputLeft = lastOutput[2 * half];
    f.lastOutputRight = lastOutput[2 * half + 1];
}

// Pairs vectors of filter-only strips, two channels to a vector, used channels in all; an odd
// one out is paired with silence through scratch filters, whose results go to a scratch frame
// that nothing reads (so that no sample waits for the previous one's store). The count of
// vectors is known to the compiler, which then keeps their states in registers.
template <int Pairs>
void filterPairLanes(Channel* const* channels, float* const* buffers, int used, int count, float r)
{
    DcFilter idle{};
    const float silence[2] = {};
    float scratch[2];
    const DcFilter* firsts[2 * Pairs];
    const DcFilter* seconds[2 * Pairs];
    const float* reads[2 * Pairs];
    float* writes[2 * Pairs];
    int strides[2 * Pairs];
    for (int k = 0; k < 2 * Pairs; ++k) {
        firsts[k] = k < used ? &channels[k]->dcFilter1 : &idle;
        seconds[k] = k < used ? &channels[k]->dcFilter2 : &idle;
        reads[k] = k < used ? buffers[k] : silence;
        writes[k] = k < used ? buffers[k] : scratch;
        strides[k] = k < used ? 2 : 0;
    }
    FilterPair state[Pairs];
    for (int p = 0; p < Pairs; ++p)
        state[p] = loadFilterPair(firsts + 2 * p, seconds + 2 * p);
    const FilterQuad pole = FilterQuad{} + r;
    for (int i = 0; i < count; ++i) {
#pragma GCC unroll 4
        for (int p = 0; p < Pairs; ++p) {
            const int a = 2 * p;
            const int b = a + 1;
            __m128 x = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(reads[a] + strides[a] * i));
            x = _mm_loadh_pi(x, reinterpret_cast<const __m64*>(reads[b] + strides[b] * i));
            FilterPair& s = state[p];
            FilterQuad y = reinterpret_cast<FilterQuad>(x);
            y = dcStepLanes<4>(y, s.lastInput1, s.lastOutput1, pole);
            y = dcStepLanes<4>(y, s.lastInput2, s.lastOutput2, pole);
            x = reinterpret_cast<__m128>(y);
            _mm_storel_pi(reinterpret_cast<__m64*>(writes[a] + strides[a] * i), x);
            _mm_storeh_pi(reinterpret_cast<__m64*>(writes[b] + strides[b] * i), x);
        }
    }
    for (int k = 0; k < used; ++k) {
        const FilterPair& s = state[k / 2];
        storeFilterHalf(channels[k]->dcFilter1, s.lastInput1, s.lastOutput1, k % 2);
        storeFilterHalf(channels[k]->dcFilter2, s.lastInput2, s.lastOutput2, k % 2);
    }
}

template <int Lanes>
void filterStripLanes(Channel* const* channels, float* const* buffers, int used, int count, float r)
{
    using Render = void (*)(Channel* const*, float* const*, int, int, float);
    constexpr Render renders[4] = {filterPairLanes<1>, filterPairLanes<2>, filterPairLanes<3>, filterPairLanes<4>};
    for (int first = 0; first < used; first += 8) {
        const int left = used - first < 8 ? used - first : 8;
        renders[(left + 1) / 2 - 1](channels + first, buffers + first, left, count, r);
    }
    // The choruses after the filters (a chorus that is off does nothing).
    for (int k = 0; k < used; ++k)
        renderChorus<Lanes>(channels[k]->modDelay, buffers[k], count);
}

} // namespace
