#include "synth/effects/compressor.h"

#include <cmath>
#include <cstring>

#include "synth/dsp/fast_math.h"

namespace {

constexpr int32_t offBit = 4;

template <int detector>
void renderWith(Compressor& c, float* x, int count)
{
    CompressorRun run(c);
    for (int i = 0; i < count; ++i)
        run.step<detector>(x[2 * i], x[2 * i + 1]);
    run.finish(c);
}

using Renderer = void (*)(Compressor&, float*, int);
constexpr Renderer renderers[4] = {renderWith<compressorPeakLinked>, renderWith<compressorRmsLinked>,
                                   renderWith<compressorPeakSeparate>, renderWith<compressorRmsSeparate>};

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

void render(Compressor& c, float* samples, int count, float*)
{
    // Off passes the block undelayed and leaves every state as it is.
    if (c.mode & offBit)
        return;
    renderers[c.mode & 3](c, samples, count);
}
