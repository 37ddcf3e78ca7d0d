// Stereo look-ahead compressor/limiter of every channel strip and of the master chain.
// Levels inside are relative to the threshold: 1.0 is the threshold.
#pragma once

#include "synth/dsp/fast_math.h"
#include "synth/dsp/parameter_layout.h"

#include <cmath>
#include <cstdint>

constexpr int compressorLookaheadFrames = 5700;
constexpr int compressorRmsFrames = 8192;

struct Compressor {
    int32_t mode;         // bit 2 set: off; low two bits: detector (peak/RMS, linked/separate)
    int32_t previousMode; // mode at the last state reset
    float inverseThreshold;
    float ratioFactor;
    float outputFactor;
    float attackCoefficient;
    float releaseCoefficient;
    int32_t lookaheadLength;   // L; the signal is delayed by L + 1 samples
    int32_t lookaheadPosition; // 0..L
    float gain[2];
    float peak[2];
    int32_t rmsPosition;
    float rmsSum[2];
    float lookaheadLine[2 * compressorLookaheadFrames]; // stereo frames
    float rmsHistory[2 * compressorRmsFrames];          // stereo frames, or a mono ring when linked
};

constexpr int compressorParameterCount = compressorSlot::count;

void initialise(Compressor& compressor);
// values: detection, stereo link, auto gain, look-ahead (ms), threshold, ratio, attack,
// release, output gain (0..128)
void set(Compressor& compressor, const float* values);
// In place on count interleaved stereo frames. The scratch the synthesizer lends (two floats
// per frame) is no longer needed: detection and gain run sample by sample.
void render(Compressor& compressor, float* samples, int count, float* scratch);

// Detector modes as the low two bits of the mode hold them; compressorOff stands for the off bit.
enum CompressorDetector : int {
    compressorPeakLinked = 0,
    compressorRmsLinked = 1,
    compressorPeakSeparate = 2,
    compressorRmsSeparate = 3,
    compressorOff = 4,
};

// Which of the above the compressor runs as now.
inline int compressorDetector(const Compressor& c) { return (c.mode & 4) != 0 ? compressorOff : c.mode & 3; }

// The compressor's state in locals for a block, one stereo frame per step, so that a channel
// strip can run it in the same loop as its other stages (their dependency chains then overlap).
// Each frame: the detector follows the input, the input goes into the look-ahead line and the
// frame that left it L + 1 frames ago comes out under the smoothed gain. The float operations
// are those of the compressor's definition, in the same order.
struct CompressorRun {
    static constexpr float peakDecay = 0.9998f;
    static constexpr float rmsScale = 0.0110485433f; // 1 / sqrt(8192): the window sum becomes a mean
    static constexpr int32_t rmsMask = compressorRmsFrames - 1;

    float* line;
    float* history;
    int32_t length;
    int32_t position;
    int32_t rmsPosition;
    float inverseThreshold;
    float ratioFactor;
    float outputFactor;
    float attack;
    float release;
    float gain[2];
    float peak[2];
    float sum[2];

    explicit CompressorRun(Compressor& c)
        : line(c.lookaheadLine), history(c.rmsHistory), length(c.lookaheadLength), position(c.lookaheadPosition),
          rmsPosition(c.rmsPosition), inverseThreshold(c.inverseThreshold), ratioFactor(c.ratioFactor),
          outputFactor(c.outputFactor), attack(c.attackCoefficient), release(c.releaseCoefficient),
          gain{c.gain[0], c.gain[1]}, peak{c.peak[0], c.peak[1]}, sum{c.rmsSum[0], c.rmsSum[1]}
    {
    }

    void finish(Compressor& c) const
    {
        c.lookaheadPosition = position;
        c.rmsPosition = rmsPosition;
        c.gain[0] = gain[0];
        c.gain[1] = gain[1];
        c.peak[0] = peak[0];
        c.peak[1] = peak[1];
        c.rmsSum[0] = sum[0];
        c.rmsSum[1] = sum[1];
    }

    // Rounding keeps slowly decaying running sums of squares drifting below zero once a loud
    // passage has left the window; a negative (or, from an infinite input, invalid) sum would
    // make the level NaN and the NaN would stay in the gain. Such a sum restarts from zero.
    static float validSum(float s) { return s >= 0.0f ? s : 0.0f; }

    // The decayed, biased envelope is what the new magnitude is compared against. Written so
    // that a NaN magnitude keeps the old envelope.
    static float peakFollow(float magnitude, float envelope)
    {
        const float decayed = envelope * peakDecay + antiDenormal;
        return magnitude > decayed ? magnitude : decayed;
    }

    // The detector levels of one frame, relative to the threshold.
    template <int detector>
    void detect(float left, float right, float& levelLeft, float& levelRight)
    {
        if constexpr (detector == compressorPeakLinked) {
            const float mid = (left + right) * 0.5f;
            peak[0] = peakFollow(std::fabs(mid), peak[0]);
            levelLeft = levelRight = peak[0] * inverseThreshold;
        } else if constexpr (detector == compressorRmsLinked) {
            const float mid = (left + right) * 0.5f + antiDenormal;
            const float square = mid * mid;
            sum[0] = validSum((sum[0] - history[rmsPosition]) + square);
            history[rmsPosition] = square;
            levelLeft = levelRight = std::sqrt(sum[0]) * rmsScale * inverseThreshold;
            rmsPosition = (rmsPosition + 1) & rmsMask;
        } else if constexpr (detector == compressorPeakSeparate) {
            peak[0] = peakFollow(std::fabs(left), peak[0]);
            peak[1] = peakFollow(std::fabs(right), peak[1]);
            levelLeft = peak[0] * inverseThreshold;
            levelRight = peak[1] * inverseThreshold;
        } else {
            // The bias goes into the sums on every frame and never leaves them, so in silence
            // they creep upward until the increment drops below half an ulp of the sum.
            float* slot = history + 2 * rmsPosition;
            const float squareLeft = left * left;
            sum[0] = validSum(((sum[0] - slot[0]) + antiDenormal) + squareLeft);
            slot[0] = squareLeft;
            levelLeft = std::sqrt(sum[0]) * rmsScale * inverseThreshold;
            const float squareRight = right * right;
            sum[1] = validSum(((sum[1] - slot[1]) + antiDenormal) + squareRight);
            slot[1] = squareRight;
            levelRight = std::sqrt(sum[1]) * rmsScale * inverseThreshold;
            rmsPosition = (rmsPosition + 1) & rmsMask;
        }
    }

    float applySide(int side, float sample, float level)
    {
        float& slot = line[2 * position + side];
        const float delayed = slot;
        slot = sample * inverseThreshold;
        const float target = level < 1.0f ? 1.0f : 1.0f / ((level - 1.0f) * ratioFactor + 1.0f);
        const float coefficient = target < gain[side] ? attack : release;
        gain[side] = gain[side] + (target - gain[side]) * coefficient;
        return delayed * outputFactor * gain[side];
    }

    // One frame in place.
    template <int detector>
    void step(float& left, float& right)
    {
        float levelLeft;
        float levelRight;
        detect<detector>(left, right, levelLeft, levelRight);
        left = applySide(0, left, levelLeft);
        right = applySide(1, right, levelRight);
        if (++position > length)
            position = 0;
    }
};
