#include "synth/engine/master_filter.h"
#include "synth/dsp/clones.h"

#include "synth/dsp/parameter_layout.h"

#include <bit>
#include <cstdint>

namespace {

float cutCoefficient(float value)
{
    const float x = slotFraction(value + 1.0f);
    return x * x;
}

// With a DC filter given, it filters each frame just before the stage takes it, so that their
// recursions overlap; the filter does the same float operations as its own render.
template <bool highCut, bool dcFirst>
GLIMMER_CLONED void renderStage(MasterFilter& filter, float* samples, int count, DcFilter* dc, float r)
{
    const float k1 = filter.lowCut;
    const float k2 = filter.highCut;
    float a[2] = {filter.leftLow, filter.rightLow};
    float b[2] = {filter.leftHigh, filter.rightHigh};
    float lastInput[2] = {}, lastOutput[2] = {};
    if constexpr (dcFirst) {
        lastInput[0] = dc->lastInputLeft;
        lastInput[1] = dc->lastInputRight;
        lastOutput[0] = dc->lastOutputLeft;
        lastOutput[1] = dc->lastOutputRight;
    }
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            float x = samples[2 * i + side];
            if constexpr (dcFirst)
                x = dcFilterStep(x, lastInput[side], lastOutput[side], r);
            const float h = x - a[side];
            a[side] = a[side] + k1 * h;
            if constexpr (highCut) {
                b[side] = b[side] + k2 * (h - b[side]);
                samples[2 * i + side] = b[side];
            } else {
                samples[2 * i + side] = h;
            }
        }
    }
    filter.leftLow = a[0];
    filter.rightLow = a[1];
    // Without the high cut its states keep whatever they held.
    if constexpr (highCut) {
        filter.leftHigh = b[0];
        filter.rightHigh = b[1];
    }
    if constexpr (dcFirst) {
        dc->lastInputLeft = lastInput[0];
        dc->lastInputRight = lastInput[1];
        dc->lastOutputLeft = lastOutput[0];
        dc->lastOutputRight = lastOutput[1];
    }
}

using RenderFunction = void (*)(MasterFilter&, float*, int, DcFilter*, float);

// A high-cut coefficient of 1.0 would make the low-pass copy its input; it is skipped.
RenderFunction renderFunction(const MasterFilter& filter, bool dcFirst)
{
    static constexpr RenderFunction renderers[2][2] = {
        {renderStage<true, false>, renderStage<false, false>},
        {renderStage<true, true>, renderStage<false, true>},
    };
    const bool bypassHighCut = std::bit_cast<uint32_t>(filter.highCut) == 0x3F800000u;
    return renderers[dcFirst][bypassHighCut];
}

} // namespace

void set(MasterFilter& filter, float lowCutValue, float highCutValue)
{
    filter.lowCut = cutCoefficient(lowCutValue);
    filter.highCut = cutCoefficient(highCutValue);
}

void render(MasterFilter& filter, float* samples, int count)
{
    renderFunction(filter, false)(filter, samples, count, nullptr, 0.0f);
}

void render(MasterFilter& filter, DcFilter& dcFilter, float* samples, int count, const SampleRateConstants& rate)
{
    renderFunction(filter, true)(filter, samples, count, &dcFilter, rate.dcCoefficient);
}
