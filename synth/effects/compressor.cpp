#include "synth/effects/compressor.h"

#include <cmath>
#include <cstring>

#include "synth/dsp/fast_math.h"

namespace {

constexpr float peakDecay = 0.9998f;
constexpr float rmsScale = 0.0110485433f; // 1 / sqrt(8192): the window sum becomes a mean
constexpr int32_t rmsMask = compressorRmsFrames - 1;
constexpr int32_t offBit = 4;

// Rounding keeps slowly decaying running sums of squares drifting below zero once a loud
// passage has left the window; a negative (or, from an infinite input, invalid) sum would
// make the level NaN and the NaN would stay in the gain. Such a sum restarts from zero.
inline float validSum(float sum) { return sum >= 0.0f ? sum : 0.0f; }

// The decayed, biased envelope is what the new magnitude is compared against. Written so
// that a NaN magnitude keeps the old envelope.
inline float peakFollow(float magnitude, float envelope)
{
    const float decayed = envelope * peakDecay + antiDenormal;
    return magnitude > decayed ? magnitude : decayed;
}

void detectPeakLinked(Compressor& c, const float* x, float* levels, int count)
{
    float peak = c.peak[0];
    const float inverseThreshold = c.inverseThreshold;
    for (int i = 0; i < count; ++i) {
        const float mid = (x[2 * i] + x[2 * i + 1]) * 0.5f;
        peak = peakFollow(std::fabs(mid), peak);
        levels[2 * i] = levels[2 * i + 1] = peak * inverseThreshold;
    }
    c.peak[0] = peak;
}

void detectRmsLinked(Compressor& c, const float* x, float* levels, int count)
{
    float sum = c.rmsSum[0];
    int32_t position = c.rmsPosition;
    float* ring = c.rmsHistory;
    const float inverseThreshold = c.inverseThreshold;
    for (int i = 0; i < count; ++i) {
        const float mid = (x[2 * i] + x[2 * i + 1]) * 0.5f + antiDenormal;
        const float square = mid * mid;
        sum = validSum((sum - ring[position]) + square);
        ring[position] = square;
        levels[2 * i] = levels[2 * i + 1] = std::sqrt(sum) * rmsScale * inverseThreshold;
        position = (position + 1) & rmsMask;
    }
    c.rmsSum[0] = sum;
    c.rmsPosition = position;
}

void detectPeakSeparate(Compressor& c, const float* x, float* levels, int count)
{
    float peakLeft = c.peak[0];
    float peakRight = c.peak[1];
    const float inverseThreshold = c.inverseThreshold;
    for (int i = 0; i < count; ++i) {
        peakLeft = peakFollow(std::fabs(x[2 * i]), peakLeft);
        peakRight = peakFollow(std::fabs(x[2 * i + 1]), peakRight);
        levels[2 * i] = peakLeft * inverseThreshold;
        levels[2 * i + 1] = peakRight * inverseThreshold;
    }
    c.peak[0] = peakLeft;
    c.peak[1] = peakRight;
}

// The bias goes into the sums on every frame and never leaves them, so in silence they creep
// upward until the increment drops below half an ulp of the sum.
void detectRmsSeparate(Compressor& c, const float* x, float* levels, int count)
{
    float sumLeft = c.rmsSum[0];
    float sumRight = c.rmsSum[1];
    int32_t position = c.rmsPosition;
    float* history = c.rmsHistory;
    const float inverseThreshold = c.inverseThreshold;
    for (int i = 0; i < count; ++i) {
        float* slot = history + 2 * position;
        const float squareLeft = x[2 * i] * x[2 * i];
        sumLeft = validSum(((sumLeft - slot[0]) + antiDenormal) + squareLeft);
        slot[0] = squareLeft;
        levels[2 * i] = std::sqrt(sumLeft) * rmsScale * inverseThreshold;
        const float squareRight = x[2 * i + 1] * x[2 * i + 1];
        sumRight = validSum(((sumRight - slot[1]) + antiDenormal) + squareRight);
        slot[1] = squareRight;
        levels[2 * i + 1] = std::sqrt(sumRight) * rmsScale * inverseThreshold;
        position = (position + 1) & rmsMask;
    }
    c.rmsSum[0] = sumLeft;
    c.rmsSum[1] = sumRight;
    c.rmsPosition = position;
}

using Detector = void (*)(Compressor&, const float*, float*, int);
constexpr Detector detectors[4] = {detectPeakLinked, detectRmsLinked, detectPeakSeparate, detectRmsSeparate};

// One side over the whole block: the input goes into the look-ahead line and the sample that
// left it L + 1 frames ago comes out under the smoothed gain. Returns the position after the
// block.
int32_t applyGain(Compressor& c, int side, float* x, const float* levels, int count, int32_t position)
{
    float* line = c.lookaheadLine + side;
    const int32_t length = c.lookaheadLength;
    const float inverseThreshold = c.inverseThreshold;
    const float ratioFactor = c.ratioFactor;
    const float outputFactor = c.outputFactor;
    const float attack = c.attackCoefficient;
    const float release = c.releaseCoefficient;
    float gain = c.gain[side];
    for (int i = 0; i < count; ++i) {
        float& sample = x[2 * i + side];
        const float delayed = line[2 * position];
        line[2 * position] = sample * inverseThreshold;
        if (++position > length)
            position = 0;
        const float level = levels[2 * i + side];
        const float target = level < 1.0f ? 1.0f : 1.0f / ((level - 1.0f) * ratioFactor + 1.0f);
        const float coefficient = target < gain ? attack : release;
        gain = gain + (target - gain) * coefficient;
        sample = delayed * outputFactor * gain;
    }
    c.gain[side] = gain;
    return position;
}

} // namespace

void initialise(Compressor& compressor) { compressor.mode = 2; }

void set(Compressor& c, const float* values)
{
    // Two's-complement arithmetic: detection 0 gives (-1 AND 5) = 5, which is off.
    const uint32_t detection = static_cast<uint32_t>(dsp::roundToInt(values[compressorSlot::detection]));
    const uint32_t stereoLink = static_cast<uint32_t>(dsp::roundToInt(values[compressorSlot::stereoLink]));
    c.mode = static_cast<int32_t>(((detection - 1u) & 5u) + 2u * stereoLink);
    if (c.mode != c.previousMode) {
        c.previousMode = c.mode;
        c.peak[0] = c.peak[1] = 0.0f;
        c.rmsSum[0] = c.rmsSum[1] = 0.0f;
        std::memset(c.rmsHistory, 0, sizeof c.rmsHistory);
        c.gain[0] = c.gain[1] = 1.0f;
    }
    // Milliseconds at 44.1 kHz whatever the rate. A value of 128 asks for 5645 samples; larger
    // ones (bytes above 128 reach this unmodulated) stop at the last slot of the line.
    const int32_t length = dsp::roundToInt(values[compressorSlot::lookahead] * 44.0999985f);
    c.lookaheadLength = length < compressorLookaheadFrames - 1 ? length : compressorLookaheadFrames - 1;
    const float threshold = 8.0f * dsp::exp2Span10(slotFraction(values[compressorSlot::threshold]));
    c.inverseThreshold = 1.0f / threshold;
    // Without auto gain the threshold undoes the normalisation of the delayed signal.
    const float base = dsp::roundToInt(values[compressorSlot::autoGain]) != 0 ? 1.0f : threshold;
    c.outputFactor = base * dsp::exp2((values[compressorSlot::outputGain] - 64.0f) / 16.0f);
    c.ratioFactor = slotFraction(values[compressorSlot::ratio]);
    c.attackCoefficient = dsp::exp2(slotFraction(-12.0f * values[compressorSlot::attack]));
    c.releaseCoefficient = dsp::exp2(slotFraction(-16.0f * values[compressorSlot::release]));
}

void render(Compressor& c, float* samples, int count, float* scratch)
{
    // Off passes the block undelayed and leaves every state as it is.
    if (c.mode & offBit)
        return;
    detectors[c.mode & 3](c, samples, scratch, count);
    const int32_t start = c.lookaheadPosition;
    applyGain(c, 0, samples, scratch, count, start);
    c.lookaheadPosition = applyGain(c, 1, samples, scratch, count, start);
}
