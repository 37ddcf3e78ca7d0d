#include "synth/effects/compressor.h"
#include "synth/dsp/clones.h"

#include <cstring>

#include "synth/effects/compressor_run_impl.h"

namespace {

// With a DC filter given, it filters each frame just before the compressor takes it; with a
// boost, the boost takes the compressor's output, and with a second filter, that one filters
// what comes last, so that the recursions overlap. Each stage does the same float operations as
// its own render.
template <int detector>
GLIMMER_CLONED void renderWith(Compressor& c, float* x, int count, DcFilter* filter, Boost* boost, DcFilter* after,
                               float r)
{
    CompressorRun<detector> run(c);
    DcFilterSides dc(filter != nullptr ? *filter : DcFilter{});
    BoostSides shelf(boost != nullptr ? *boost : Boost{});
    DcFilterSides dcAfter(after != nullptr ? *after : DcFilter{});
    const Sides pole = both(r);
    for (int i = 0; i < count; ++i) {
        Sides frame = loadSides(x + 2 * i);
        if (filter != nullptr)
            frame = dcFilterStep(frame, dc.lastInput, dc.lastOutput, pole);
        frame = run.step(frame);
        if (boost != nullptr)
            frame = shelf.step(frame);
        if (after != nullptr)
            frame = dcFilterStep(frame, dcAfter.lastInput, dcAfter.lastOutput, pole);
        storeSides(x + 2 * i, frame);
    }
    run.finish(c);
    if (filter != nullptr)
        dc.finish(*filter);
    if (boost != nullptr)
        shelf.finish(*boost);
    if (after != nullptr)
        dcAfter.finish(*after);
}

using Renderer = void (*)(Compressor&, float*, int, DcFilter*, Boost*, DcFilter*, float);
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
    if (unchanged(c.lastValues, values))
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
    renderers[c.mode & 3](c, samples, count, nullptr, nullptr, nullptr, 0.0f);
}

void render(Compressor& c, DcFilter& filterBefore, float* samples, int count, const SampleRateConstants& rate)
{
    if (isOff(c))
        renderStereo(filterBefore, samples, samples, count, rate);
    else
        renderers[c.mode & 3](c, samples, count, &filterBefore, nullptr, nullptr, rate.dcCoefficient);
}

void render(Compressor& c, DcFilter& filterBefore, Boost& boost, DcFilter& filterAfter, float* samples, int count,
            const SampleRateConstants& rate)
{
    if (isOff(c)) {
        renderStereo(filterBefore, samples, samples, count, rate);
        render(boost, samples, count);
        renderStereo(filterAfter, samples, samples, count, rate);
    } else {
        renderers[c.mode & 3](c, samples, count, &filterBefore, boost.boostAmount != 0 ? &boost : nullptr, &filterAfter,
                              rate.dcCoefficient);
    }
}
