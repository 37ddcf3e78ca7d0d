// The compressor's frame step and its neighbours' on a frame's two sides in one vector, for the
// compressor's own renders and for the lane renders that run them in one loop with other stages.
// Included by compressor.cpp and lane_kernels_impl.h.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "synth/dsp/fast_math.h"
#include "synth/effects/compressor.h"

namespace {

// A frame's two sides in the first two lanes of a four-float vector (the others hold zeros), so
// that one instruction does the same float operation on both sides; each lane gets exactly the
// operation that side would get on its own. Linked detectors keep their one envelope or sum in
// both lanes.
typedef float Sides __attribute__((vector_size(16)));
typedef int32_t SideMask __attribute__((vector_size(16)));

inline Sides both(float value) { return Sides{value, value, 0.0f, 0.0f}; }

// One 64-bit load or store: built through memory, the vector would wait for the narrower stores.
inline Sides loadSides(const float* frame)
{
#if defined(__SSE2__)
    return reinterpret_cast<Sides>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame)));
#else
    return Sides{frame[0], frame[1], 0.0f, 0.0f};
#endif
}

inline void storeSides(float* frame, Sides v)
{
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame), reinterpret_cast<__m128i>(v));
#else
    frame[0] = v[0];
    frame[1] = v[1];
#endif
}

inline Sides sqrtSides(Sides x)
{
#if defined(__SSE2__)
    return reinterpret_cast<Sides>(_mm_sqrt_ps(reinterpret_cast<__m128>(x)));
#else
    return Sides{std::sqrt(x[0]), std::sqrt(x[1]), 0.0f, 0.0f};
#endif
}

inline Sides absSides(Sides x) { return reinterpret_cast<Sides>(reinterpret_cast<SideMask>(x) & 0x7FFFFFFF); }

// A DC filter's state on both sides, for dcFilterStep on both at once.
struct DcFilterSides {
    Sides lastInput, lastOutput;

    explicit DcFilterSides(const DcFilter& f)
        : lastInput{f.lastInputLeft, f.lastInputRight, 0.0f, 0.0f}, lastOutput{f.lastOutputLeft, f.lastOutputRight,
                                                                               0.0f, 0.0f}
    {
    }

    void finish(DcFilter& f) const { f = {lastInput[0], lastOutput[0], lastInput[1], lastOutput[1]}; }
};

// The boost's state on both sides, for one frame of both at once: each lane does the boost's own
// float operations for its side, in order.
struct BoostSides {
    Sides a1, a2, b0, b1, b2;
    Sides x1, x2, y1, y2;

    explicit BoostSides(const Boost& b)
        : a1(both(b.a1)), a2(both(b.a2)), b0(both(b.b0)), b1(both(b.b1)),
          b2(both(b.b2)), x1{b.x1[0], b.x1[1], 0.0f, 0.0f}, x2{b.x2[0], b.x2[1], 0.0f, 0.0f},
          y1{b.y1[0], b.y1[1], 0.0f, 0.0f}, y2{b.y2[0], b.y2[1], 0.0f, 0.0f}
    {
    }

    Sides step(Sides sample)
    {
        // The bias keeps the recursion away from denormals; it stays in the input state.
        const Sides x = sample + antiDenormal;
        const Sides y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void finish(Boost& b) const
    {
        for (int side = 0; side < 2; ++side) {
            b.x1[side] = x1[side];
            b.x2[side] = x2[side];
            b.y1[side] = y1[side];
            b.y2[side] = y2[side];
        }
    }
};

// The compressor's state in locals for a block, one stereo frame per step: the detector follows
// the input, the input goes into the look-ahead line and the frame that left it L + 1 frames ago
// comes out under the smoothed gain. The float operations are those of the compressor's
// definition, in order.
template <int detector>
struct CompressorRun {
    static constexpr bool linked = detector == compressorPeakLinked || detector == compressorRmsLinked;
    static constexpr int32_t rmsMask = compressorRmsFrames - 1;

    float* line;
    float* history;
    int32_t length;
    int32_t position;
    int32_t rmsPosition;
    Sides inverseThreshold;
    Sides ratioFactor;
    Sides outputFactor;
    Sides attack;
    Sides release;
    Sides gain;
    Sides peak; // linked: the one envelope in both lanes
    Sides sum;  // linked: the one sum in both lanes

    explicit CompressorRun(Compressor& c)
        : line(c.lookaheadLine), history(c.rmsHistory), length(c.lookaheadLength), position(c.lookaheadPosition),
          rmsPosition(c.rmsPosition), inverseThreshold(both(c.inverseThreshold)), ratioFactor(both(c.ratioFactor)),
          outputFactor(both(c.outputFactor)), attack(both(c.attackCoefficient)),
          release(both(c.releaseCoefficient)), gain{c.gain[0], c.gain[1], 0.0f, 0.0f},
          peak{c.peak[0], linked ? c.peak[0] : c.peak[1], 0.0f, 0.0f}, sum{c.rmsSum[0],
                                                                           linked ? c.rmsSum[0] : c.rmsSum[1], 0.0f,
                                                                           0.0f}
    {
    }

    void finish(Compressor& c) const
    {
        c.lookaheadPosition = position;
        c.rmsPosition = rmsPosition;
        c.gain[0] = gain[0];
        c.gain[1] = gain[1];
        c.peak[0] = peak[0];
        c.rmsSum[0] = sum[0];
        if constexpr (!linked) {
            c.peak[1] = peak[1];
            c.rmsSum[1] = sum[1];
        }
    }

    // Rounding keeps slowly decaying running sums of squares drifting below zero once a loud
    // passage has left the window; a negative (or, from an infinite input, invalid) sum would
    // make the level NaN and the NaN would stay in the gain. Such a sum restarts from zero.
    static Sides validSum(Sides s) { return s >= 0.0f ? s : Sides{}; }

    // The decayed, biased envelope is what the new magnitude is compared against. Written so
    // that a NaN magnitude keeps the old envelope.
    static Sides peakFollow(Sides magnitude, Sides envelope)
    {
        const Sides decayed = envelope * compressorPeakDecay + antiDenormal;
        return magnitude > decayed ? magnitude : decayed;
    }

    // Left plus right in both lanes (the sum is the same either way round).
    static Sides acrossSides(Sides x) { return x + __builtin_shufflevector(x, x, 1, 0, 3, 2); }

    // The detector levels of one frame, relative to the threshold.
    Sides detect(Sides x)
    {
        if constexpr (detector == compressorPeakLinked) {
            const Sides mid = acrossSides(x) * 0.5f;
            peak = peakFollow(absSides(mid), peak);
            return peak * inverseThreshold;
        } else if constexpr (detector == compressorRmsLinked) {
            const Sides mid = acrossSides(x) * 0.5f + antiDenormal;
            const Sides square = mid * mid;
            sum = validSum((sum - history[rmsPosition]) + square);
            history[rmsPosition] = square[0];
            rmsPosition = (rmsPosition + 1) & rmsMask;
            return sqrtSides(sum) * compressorRmsScale * inverseThreshold;
        } else if constexpr (detector == compressorPeakSeparate) {
            peak = peakFollow(absSides(x), peak);
            return peak * inverseThreshold;
        } else {
            // The bias goes into the sums on every frame and never leaves them, so in silence
            // they creep upward until the increment drops below half an ulp of the sum.
            float* slot = history + 2 * rmsPosition;
            const Sides squares = x * x;
            sum = validSum(((sum - loadSides(slot)) + antiDenormal) + squares);
            storeSides(slot, squares);
            rmsPosition = (rmsPosition + 1) & rmsMask;
            return sqrtSides(sum) * compressorRmsScale * inverseThreshold;
        }
    }

    // One frame in place.
    Sides step(Sides x)
    {
        const Sides level = detect(x);
        float* slot = line + 2 * position;
        const Sides delayed = loadSides(slot);
        storeSides(slot, x * inverseThreshold);
        const Sides one = both(1.0f);
        const Sides target = level < 1.0f ? one : one / ((level - 1.0f) * ratioFactor + 1.0f);
        const Sides coefficient = target < gain ? attack : release;
        gain = gain + (target - gain) * coefficient;
        if (++position > length)
            position = 0;
        return delayed * outputFactor * gain;
    }
};

} // namespace
