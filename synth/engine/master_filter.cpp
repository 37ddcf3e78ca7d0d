#include "synth/engine/master_filter.h"

#include "synth/dsp/parameter_layout.h"

#include <bit>
#include <cstdint>

namespace {

float cutCoefficient(float value)
{
    const float x = slotFraction(value + 1.0f);
    return x * x;
}

void renderWithHighCut(MasterFilter& filter, float* samples, int count)
{
    const float k1 = filter.lowCut;
    const float k2 = filter.highCut;
    float a[2] = {filter.leftLow, filter.rightLow};
    float b[2] = {filter.leftHigh, filter.rightHigh};
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            const float h = samples[2 * i + side] - a[side];
            a[side] = a[side] + k1 * h;
            b[side] = b[side] + k2 * (h - b[side]);
            samples[2 * i + side] = b[side];
        }
    }
    filter.leftLow = a[0];
    filter.rightLow = a[1];
    filter.leftHigh = b[0];
    filter.rightHigh = b[1];
}

// A high-cut coefficient of 1.0 would make the low-pass copy its input; it is skipped and its
// states keep whatever they held.
void renderWithoutHighCut(MasterFilter& filter, float* samples, int count)
{
    const float k1 = filter.lowCut;
    float a[2] = {filter.leftLow, filter.rightLow};
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            const float h = samples[2 * i + side] - a[side];
            a[side] = a[side] + k1 * h;
            samples[2 * i + side] = h;
        }
    }
    filter.leftLow = a[0];
    filter.rightLow = a[1];
}

} // namespace

void set(MasterFilter& filter, float lowCutValue, float highCutValue)
{
    filter.lowCut = cutCoefficient(lowCutValue);
    filter.highCut = cutCoefficient(highCutValue);
}

void render(MasterFilter& filter, float* samples, int count)
{
    using RenderFunction = void (*)(MasterFilter&, float*, int);
    static constexpr RenderFunction renderers[2] = {renderWithHighCut, renderWithoutHighCut};
    const bool bypassHighCut = std::bit_cast<uint32_t>(filter.highCut) == 0x3F800000u;
    renderers[bypassHighCut](filter, samples, count);
}
