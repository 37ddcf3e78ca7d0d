// Strips with nothing but the compressor and the boost between their two DC filters, two
// channels in one loop and one vector: a frame's two sides use half of a four-float vector, and
// a second channel's frame fills the other half, so that one instruction stream serves both.
// Each lane gets exactly the float operations of the compressor's fused render (compressor.cpp)
// for its side, frame by frame, so the bits are the same. Included by lane_kernels_impl.h.
#pragma once

#include <immintrin.h>

#include "synth/effects/compressor_run_impl.h"
#include "synth/engine/channel.h"

namespace {

// Two channels' frames in one vector, the first channel's left and right in lanes 0 and 1, the
// second's in lanes 2 and 3, from two 64-bit loads (or into two stores).
inline Sides loadPair(const float* first, const float* second)
{
    const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)));
    return reinterpret_cast<Sides>(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(second)));
}

inline void storePair(float* first, float* second, Sides v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(first), reinterpret_cast<__m128>(v));
    _mm_storeh_pi(reinterpret_cast<__m64*>(second), reinterpret_cast<__m128>(v));
}

// The first two lanes of a and the first two of b: two channels' sides from their own vectors.
inline Sides pairOf(Sides a, Sides b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }
// The first two lanes of a and the last two of b: each channel's lanes from the vector that holds
// its results.
inline Sides joinHalves(Sides a, Sides b) { return __builtin_shufflevector(a, b, 0, 1, 6, 7); }
inline Sides lowHalfTwice(Sides a) { return __builtin_shufflevector(a, a, 0, 1, 0, 1); }
inline Sides highHalfTwice(Sides a) { return __builtin_shufflevector(a, a, 2, 3, 2, 3); }

// Two compressors in one vector for a block. Each channel's state starts as the one-channel
// loop's (CompressorRun) and goes back through it; every lane gets exactly that loop's float
// operations for its side. A detector runs once for both channels where they share it, and
// otherwise once for each, over the whole vector, its own channel's lanes kept: the other lanes
// work on numbers that are dropped.
template <int firstDetector, int secondDetector>
struct CompressorPair {
    static constexpr bool shared = firstDetector == secondDetector;

    CompressorRun<firstDetector> first;
    CompressorRun<secondDetector> second;
    Sides inverseThreshold, ratioFactor, outputFactor, attack, release, gain;
    // The detectors' envelopes and sums: one vector where they are shared, else one each.
    Sides peak[2], sum[2];

    CompressorPair(Compressor& a, Compressor& b)
        : first(a), second(b), inverseThreshold(pairOf(first.inverseThreshold, second.inverseThreshold)),
          ratioFactor(pairOf(first.ratioFactor, second.ratioFactor)),
          outputFactor(pairOf(first.outputFactor, second.outputFactor)), attack(pairOf(first.attack, second.attack)),
          release(pairOf(first.release, second.release)),
          gain(pairOf(first.gain, second.gain)), peak{pairOf(first.peak, second.peak), lowHalfTwice(second.peak)},
          sum{pairOf(first.sum, second.sum), lowHalfTwice(second.sum)}
    {
    }

    void finish(Compressor& a, Compressor& b)
    {
        first.gain = gain;
        second.gain = highHalfTwice(gain);
        first.peak = peak[0];
        first.sum = sum[0];
        second.peak = highHalfTwice(shared ? peak[0] : peak[1]);
        second.sum = highHalfTwice(shared ? sum[0] : sum[1]);
        first.finish(a);
        second.finish(b);
    }

    // The levels of the channels in halves (a bit each: 1 the first, 2 the second) by detector,
    // against their thresholds; each detector as CompressorRun::detect writes it.
    template <int detector, int halves>
    [[gnu::always_inline]] Sides detect(Sides x, Sides& envelope, Sides& total)
    {
        using Run = CompressorRun<detector>;
        if constexpr (detector == compressorPeakLinked) {
            const Sides mid = Run::acrossSides(x) * 0.5f;
            envelope = Run::peakFollow(absSides(mid), envelope);
            return envelope * inverseThreshold;
        } else if constexpr (detector == compressorRmsLinked) {
            const Sides mid = Run::acrossSides(x) * 0.5f + antiDenormal;
            const Sides square = mid * mid;
            // A channel this detector does not serve reads nothing: its lanes are dropped.
            const float oldFirst = (halves & 1) != 0 ? first.history[first.rmsPosition] : 0.0f;
            const float oldSecond = (halves & 2) != 0 ? second.history[second.rmsPosition] : 0.0f;
            const Sides old = {oldFirst, oldFirst, oldSecond, oldSecond};
            total = Run::validSum((total - old) + square);
            if constexpr ((halves & 1) != 0) {
                first.history[first.rmsPosition] = square[0];
                first.rmsPosition = (first.rmsPosition + 1) & Run::rmsMask;
            }
            if constexpr ((halves & 2) != 0) {
                second.history[second.rmsPosition] = square[2];
                second.rmsPosition = (second.rmsPosition + 1) & Run::rmsMask;
            }
            return sqrtSides(total) * compressorRmsScale * inverseThreshold;
        } else if constexpr (detector == compressorPeakSeparate) {
            envelope = Run::peakFollow(absSides(x), envelope);
            return envelope * inverseThreshold;
        } else {
            float* firstSlot = first.history + 2 * first.rmsPosition;
            float* secondSlot = second.history + 2 * second.rmsPosition;
            const Sides squares = x * x;
            Sides old;
            if constexpr (halves == 3)
                old = loadPair(firstSlot, secondSlot);
            else if constexpr (halves == 1)
                old = loadSides(firstSlot);
            else
                old = lowHalfTwice(loadSides(secondSlot));
            total = Run::validSum(((total - old) + antiDenormal) + squares);
            if constexpr (halves == 3) {
                storePair(firstSlot, secondSlot, squares);
            } else if constexpr (halves == 1) {
                storeSides(firstSlot, squares);
            } else {
                storeSides(secondSlot, highHalfTwice(squares));
            }
            if constexpr ((halves & 1) != 0)
                first.rmsPosition = (first.rmsPosition + 1) & Run::rmsMask;
            if constexpr ((halves & 2) != 0)
                second.rmsPosition = (second.rmsPosition + 1) & Run::rmsMask;
            return sqrtSides(total) * compressorRmsScale * inverseThreshold;
        }
    }

    // One frame of both channels in place, as CompressorRun::step.
    [[gnu::always_inline]] Sides step(Sides x)
    {
        Sides level;
        if constexpr (shared) {
            level = detect<firstDetector, 3>(x, peak[0], sum[0]);
        } else {
            const Sides a = detect<firstDetector, 1>(x, peak[0], sum[0]);
            const Sides b = detect<secondDetector, 2>(x, peak[1], sum[1]);
            level = joinHalves(a, b);
        }
        float* firstSlot = first.line + 2 * first.position;
        float* secondSlot = second.line + 2 * second.position;
        const Sides delayed = loadPair(firstSlot, secondSlot);
        storePair(firstSlot, secondSlot, x * inverseThreshold);
        const Sides one = Sides{} + 1.0f;
        const Sides target = level < 1.0f ? one : one / ((level - 1.0f) * ratioFactor + 1.0f);
        const Sides coefficient = target < gain ? attack : release;
        gain = gain + (target - gain) * coefficient;
        if (++first.position > first.length)
            first.position = 0;
        if (++second.position > second.length)
            second.position = 0;
        return delayed * outputFactor * gain;
    }
};

// Two channels' DC filters in one vector.
struct DcFilterPair {
    Sides lastInput, lastOutput;

    DcFilterPair(const DcFilter& a, const DcFilter& b)
    {
        const DcFilterSides first(a), second(b);
        lastInput = pairOf(first.lastInput, second.lastInput);
        lastOutput = pairOf(first.lastOutput, second.lastOutput);
    }

    void finish(DcFilter& a, DcFilter& b) const
    {
        a = {lastInput[0], lastOutput[0], lastInput[1], lastOutput[1]};
        b = {lastInput[2], lastOutput[2], lastInput[3], lastOutput[3]};
    }
};

// Two channels' boosts in one vector; a channel whose boost is off runs on zeros (from a cleared
// record) and passes its samples, and its record is left as it is, as the one-channel render
// skips it.
struct BoostPair {
    BoostSides shelf;
    SideMask on;

    BoostPair(const Boost& a, const Boost& b, bool firstOn, bool secondOn)
        : shelf(Boost{}), on{firstOn ? -1 : 0, firstOn ? -1 : 0, secondOn ? -1 : 0, secondOn ? -1 : 0}
    {
        const BoostSides first(firstOn ? a : Boost{}), second(secondOn ? b : Boost{});
        shelf.a1 = pairOf(first.a1, second.a1);
        shelf.a2 = pairOf(first.a2, second.a2);
        shelf.b0 = pairOf(first.b0, second.b0);
        shelf.b1 = pairOf(first.b1, second.b1);
        shelf.b2 = pairOf(first.b2, second.b2);
        shelf.x1 = pairOf(first.x1, second.x1);
        shelf.x2 = pairOf(first.x2, second.x2);
        shelf.y1 = pairOf(first.y1, second.y1);
        shelf.y2 = pairOf(first.y2, second.y2);
    }

    [[gnu::always_inline]] Sides step(Sides x) { return on ? shelf.step(x) : x; }

    void finish(Boost& a, Boost& b, bool firstOn, bool secondOn) const
    {
        BoostSides half(Boost{});
        const auto finishHalf = [&](Boost& boost, Sides (*part)(Sides)) {
            half.x1 = part(shelf.x1);
            half.x2 = part(shelf.x2);
            half.y1 = part(shelf.y1);
            half.y2 = part(shelf.y2);
            half.finish(boost);
        };
        if (firstOn)
            finishHalf(a, lowHalfTwice);
        if (secondOn)
            finishHalf(b, highHalfTwice);
    }
};

template <int firstDetector, int secondDetector>
void compressorPairOf(Channel* const* channels, float* const* buffers, int count, float r)
{
    Channel& a = *channels[0];
    Channel& b = *channels[1];
    CompressorPair<firstDetector, secondDetector> compressors(a.compressor, b.compressor);
    DcFilterPair before(a.dcFilter1, b.dcFilter1);
    DcFilterPair after(a.dcFilter2, b.dcFilter2);
    const bool firstBoost = a.boost.boostAmount != 0;
    const bool secondBoost = b.boost.boostAmount != 0;
    BoostPair shelves(a.boost, b.boost, firstBoost, secondBoost);
    const bool anyBoost = firstBoost || secondBoost;
    const Sides pole = Sides{} + r;
    float* const first = buffers[0];
    float* const second = buffers[1];
    for (int i = 0; i < count; ++i) {
        Sides frame = dcFilterStep(loadPair(first + 2 * i, second + 2 * i), before.lastInput, before.lastOutput, pole);
        frame = compressors.step(frame);
        if (anyBoost)
            frame = shelves.step(frame);
        frame = dcFilterStep(frame, after.lastInput, after.lastOutput, pole);
        storePair(first + 2 * i, second + 2 * i, frame);
    }
    compressors.finish(a.compressor, b.compressor);
    before.finish(a.dcFilter1, b.dcFilter1);
    after.finish(a.dcFilter2, b.dcFilter2);
    shelves.finish(a.boost, b.boost, firstBoost, secondBoost);
}

// The two channels' detectors choose the loop; the channels are independent, so the pair goes in
// the order that puts the lower detector first and sixteen loops need only ten.
void compressorPairs(Channel* const* channels, float* const* buffers, int count, float r)
{
    using Render = void (*)(Channel* const*, float* const*, int, float);
    const int a = channels[0]->compressor.mode & 3;
    const int b = channels[1]->compressor.mode & 3;
    Channel* const ordered[2] = {a <= b ? channels[0] : channels[1], a <= b ? channels[1] : channels[0]};
    float* const orderedBuffers[2] = {a <= b ? buffers[0] : buffers[1], a <= b ? buffers[1] : buffers[0]};
    static constexpr Render renders[4][4] = {
        {compressorPairOf<0, 0>, compressorPairOf<0, 1>, compressorPairOf<0, 2>, compressorPairOf<0, 3>},
        {nullptr, compressorPairOf<1, 1>, compressorPairOf<1, 2>, compressorPairOf<1, 3>},
        {nullptr, nullptr, compressorPairOf<2, 2>, compressorPairOf<2, 3>},
        {nullptr, nullptr, nullptr, compressorPairOf<3, 3>},
    };
    renders[a <= b ? a : b][a <= b ? b : a](ordered, orderedBuffers, count, r);
}

} // namespace
