#include "synth/effects/compressor.h"

#include <cmath>
#include <cstring>

#include "synth/dsp/fast_math.h"

namespace {

// The compressor's state in locals for a block, one stereo frame per step: the detector follows
// the input, the input goes into the look-ahead line and the frame that left it L + 1 frames ago
// comes out under the smoothed gain, on both sides in the same loop so that their dependency
// chains overlap. The float operations are those of the compressor's definition, in order.
struct CompressorRun {
    static constexpr float peakDecay = compressorPeakDecay;
    static constexpr float rmsScale = compressorRmsScale;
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
          outputFactor(c.outputFactor), attack(c.attackCoefficient),
          release(c.releaseCoefficient), gain{c.gain[0], c.gain[1]}, peak{c.peak[0], c.peak[1]}, sum{c.rmsSum[0],
                                                                                                     c.rmsSum[1]}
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

// With a DC filter given, it filters each frame just before the compressor takes it, and with a
// second one, that one filters the compressor's output, so that the recursions overlap; each
// filter does the same float operations as its own render.
template <int detector>
void renderWith(Compressor& c, float* x, int count, DcFilter* filter, DcFilter* after, float r)
{
    CompressorRun run(c);
    DcFilter dc = filter != nullptr ? *filter : DcFilter{};
    DcFilter dcAfter = after != nullptr ? *after : DcFilter{};
    for (int i = 0; i < count; ++i) {
        float left = x[2 * i];
        float right = x[2 * i + 1];
        if (filter != nullptr) {
            left = dcFilterStep(left, dc.lastInputLeft, dc.lastOutputLeft, r);
            right = dcFilterStep(right, dc.lastInputRight, dc.lastOutputRight, r);
        }
        run.step<detector>(left, right);
        if (after != nullptr) {
            left = dcFilterStep(left, dcAfter.lastInputLeft, dcAfter.lastOutputLeft, r);
            right = dcFilterStep(right, dcAfter.lastInputRight, dcAfter.lastOutputRight, r);
        }
        x[2 * i] = left;
        x[2 * i + 1] = right;
    }
    run.finish(c);
    if (filter != nullptr)
        *filter = dc;
    if (after != nullptr)
        *after = dcAfter;
}

using Renderer = void (*)(Compressor&, float*, int, DcFilter*, DcFilter*, float);
constexpr Renderer renderers[4] = {renderWith<compressorPeakLinked>, renderWith<compressorRmsLinked>,
                                   renderWith<compressorPeakSeparate>, renderWith<compressorRmsSeparate>};

} // namespace

void initialise(Compressor& compressor)
{
    compressor.mode = 2;
    forget(compressor.lastValues);
}

void set(Compressor& c, const float* values)
{
    // The same values again would find the mode unchanged and write the same coefficients.
    float inputs[compressorSlot::count];
    std::memcpy(inputs, values, sizeof inputs);
    if (unchanged(c.lastValues, inputs))
        return;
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

void render(Compressor& c, float* samples, int count, float*)
{
    // Off passes the block undelayed and leaves every state as it is.
    if (isOff(c))
        return;
    renderers[c.mode & 3](c, samples, count, nullptr, nullptr, 0.0f);
}

void render(Compressor& c, DcFilter& filterBefore, float* samples, int count, const SampleRateConstants& rate)
{
    if (isOff(c))
        renderStereo(filterBefore, samples, samples, count, rate);
    else
        renderers[c.mode & 3](c, samples, count, &filterBefore, nullptr, rate.dcCoefficient);
}

void render(Compressor& c, DcFilter& filterBefore, DcFilter& filterAfter, float* samples, int count,
            const SampleRateConstants& rate)
{
    if (isOff(c)) {
        renderStereo(filterBefore, samples, samples, count, rate);
        renderStereo(filterAfter, samples, samples, count, rate);
    } else {
        renderers[c.mode & 3](c, samples, count, &filterBefore, &filterAfter, rate.dcCoefficient);
    }
}
