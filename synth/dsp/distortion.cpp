#include "synth/dsp/distortion.h"

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"

#include <cmath>
#include <cstring>

namespace {

// Every render takes its count in floats for the stateless shapers, which see a stereo buffer
// as one long run; the stateful modes have their own stereo versions below.
using RenderMode = void (*)(Distortion&, const float*, float*, int);

void renderOff(Distortion&, const float* source, float* destination, int count)
{
    if (source != destination)
        std::memmove(destination, source, sizeof(float) * static_cast<size_t>(count));
}

void renderOverdrive(Distortion& d, const float* source, float* destination, int count)
{
    const float g = d.inputGain;
    const float bias = d.bias;
    const float level = d.outputGain;
    for (int n = 0; n < count; ++n)
        destination[n] = dsp::atanFast(source[n] * g + bias) * level;
}

void renderClip(Distortion& d, const float* source, float* destination, int count)
{
    const float g = d.inputGain;
    const float bias = d.bias;
    const float level = d.outputGain;
    for (int n = 0; n < count; ++n) {
        float y = source[n] * g + bias;
        y = y < -1.0f ? -1.0f : y;
        y = y > 1.0f ? 1.0f : y;
        destination[n] = y * level;
    }
}

// Quantise to a 16-bit grid of step crushStep, then flip the mask bits of every sample. The
// product wraps in 32 bits before the clamp; the clamp stops at -32767, not -32768.
void renderCrusher(Distortion& d, const float* source, float* destination, int count)
{
    const float scale = d.crushScale;
    const uint32_t step = static_cast<uint32_t>(d.crushStep);
    const int32_t mask = d.crushMask;
    for (int n = 0; n < count; ++n) {
        int32_t i = static_cast<int32_t>(static_cast<uint32_t>(dsp::roundToInt(source[n] * scale)) * step);
        i = i < -32767 ? -32767 : i;
        i = i > 32767 ? 32767 : i;
        i ^= mask;
        destination[n] = static_cast<float>(i) * 0x1p-15f;
    }
}

// A new sample is taken whenever the counter wraps; until the first wrap the hold is 0.
void renderDecimatorMono(Distortion& d, const float* source, float* destination, int count)
{
    const uint32_t increment = d.decimatorIncrement;
    uint32_t counter = d.decimatorCounter;
    float hold = d.holdLeft;
    for (int n = 0; n < count; ++n) {
        const uint32_t next = counter + increment;
        if (next < counter)
            hold = source[n];
        counter = next;
        destination[n] = hold;
    }
    d.decimatorCounter = counter;
    d.holdLeft = hold;
}

void renderDecimatorStereo(Distortion& d, const float* source, float* destination, int pairs)
{
    const uint32_t increment = d.decimatorIncrement;
    uint32_t counter = d.decimatorCounter;
    float holdLeft = d.holdLeft;
    float holdRight = d.holdRight;
    for (int n = 0; n < pairs; ++n) {
        const uint32_t next = counter + increment;
        if (next < counter) {
            holdLeft = source[2 * n];
            holdRight = source[2 * n + 1];
        }
        counter = next;
        destination[2 * n] = holdLeft;
        destination[2 * n + 1] = holdRight;
    }
    d.decimatorCounter = counter;
    d.holdLeft = holdLeft;
    d.holdRight = holdRight;
}

void renderFilterMono(Distortion& d, const float* source, float* destination, int count)
{
    render(d.filterLeft, source, destination, count);
}

void renderFilterStereo(Distortion& d, const float* source, float* destination, int pairs)
{
    d.filterLeft.stride = 2;
    d.filterRight.stride = 2;
    render(d.filterLeft, source, destination, pairs);
    render(d.filterRight, source + 1, destination + 1, pairs);
}

constexpr RenderMode monoRenders[16] = {
    renderOff,        renderOverdrive,  renderClip,       renderCrusher,    renderDecimatorMono, renderFilterMono,
    renderFilterMono, renderFilterMono, renderFilterMono, renderFilterMono, renderFilterMono,    renderFilterMono,
    renderFilterMono, renderFilterMono, renderFilterMono, renderFilterMono,
};

void renderShaperStereo(Distortion& d, const float* source, float* destination, int pairs)
{
    monoRenders[d.mode & 15](d, source, destination, 2 * pairs);
}

constexpr RenderMode stereoRenders[16] = {
    renderShaperStereo,    renderShaperStereo, renderShaperStereo, renderShaperStereo,
    renderDecimatorStereo, renderFilterStereo, renderFilterStereo, renderFilterStereo,
    renderFilterStereo,    renderFilterStereo, renderFilterStereo, renderFilterStereo,
    renderFilterStereo,    renderFilterStereo, renderFilterStereo, renderFilterStereo,
};

} // namespace

void initialise(Distortion& distortion)
{
    distortion.decimatorCounter = 0;
    distortion.holdLeft = 0.0f;
    distortion.holdRight = 0.0f;
    initialise(distortion.filterLeft);
    initialise(distortion.filterRight);
    forget(distortion.lastInputs);
}

void set(Distortion& distortion, const float* values, const SampleRateConstants& rate)
{
    // The four values and the rate scale.
    static_assert(distortionSlot::mode == 0 && distortionSlot::parameter2 == distortionSlot::count - 1);
    if (unchanged(distortion.lastInputs, values, rate.rateScale))
        return;
    distortion.mode = dsp::roundToInt(values[distortionSlot::mode]);
    const float g = dsp::exp2((values[distortionSlot::inputGain] - 32.0f) * 0.0625f);
    const float parameter1 = values[distortionSlot::parameter1];
    const float parameter2 = values[distortionSlot::parameter2];
    distortion.inputGain = g;
    switch (distortion.mode & 15) {
    case 0:
        break;
    case 1:
        // Divided by the exact arctangent so that an input of 1 leaves the shaper at the set
        // level, as long as g stays below 2 where atanFast still follows the curve. The
        // arctangent stays wide: only the quotient is rounded to float.
        distortion.outputGain =
            static_cast<float>(static_cast<double>(slotFraction(parameter1)) / std::atan(static_cast<double>(g)));
        distortion.bias = slotFraction(parameter2 - 64.0f) * 2.0f * g;
        break;
    case 2:
        distortion.outputGain = slotFraction(parameter1);
        distortion.bias = slotFraction(parameter2 - 64.0f) * 2.0f * g;
        break;
    case 3: {
        const float step = parameter1 * 256.0f + 1.0f;
        distortion.crushStep = dsp::roundToInt(step);
        distortion.crushScale = (32768.0f / step) * g;
        distortion.crushMask = static_cast<int32_t>(static_cast<uint32_t>(dsp::roundToInt(parameter2)) << 9);
        break;
    }
    case 4:
        // Parameter 128 overflows the rounding to 0x80000000, which doubles to 0: the decimator
        // then holds its last sample.
        distortion.decimatorIncrement =
            2u * static_cast<uint32_t>(dsp::roundToInt(dsp::exp2Span10(slotFraction(parameter1)) * 2147483648.0f));
        break;
    default: {
        const float filterValues[filterSlot::count] = {static_cast<float>(distortion.mode - 4), parameter1, parameter2};
        set(distortion.filterLeft, filterValues, rate);
        set(distortion.filterRight, filterValues, rate);
        break;
    }
    }
}

void renderMono(Distortion& distortion, const float* source, float* destination, int count)
{
    // A record used in stereo before keeps a stride of two in its filters.
    distortion.filterLeft.stride = 1;
    monoRenders[distortion.mode & 15](distortion, source, destination, count);
}

void renderStereo(Distortion& distortion, const float* source, float* destination, int count)
{
    stereoRenders[distortion.mode & 15](distortion, source, destination, count);
}
