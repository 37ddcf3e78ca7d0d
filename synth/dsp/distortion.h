// Distortion stage of a voice (mono) and of a channel strip (stereo): arctangent overdrive,
// clip, bit crusher, decimator, or one of the filter modes with a filter per stereo side.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/filter.h"
#include "synth/dsp/last_inputs.h"

#include <cstdint>

struct Distortion {
    int32_t mode; // low 4 bits: 0 off, 1 overdrive, 2 clip, 3 bit crusher, 4 decimator, 5..15 filter modes 1..11
    float inputGain;
    float outputGain; // overdrive and clip
    float bias;       // overdrive and clip, added after the input gain
    float crushScale;
    int32_t crushStep;
    int32_t crushMask;
    uint32_t decimatorCounter;   // wraps once per held sample
    uint32_t decimatorIncrement; // per sample, or per left/right pair in stereo
    float holdLeft;
    float holdRight;
    Filter filterLeft; // mono, or the left side
    Filter filterRight;
    LastInputs<distortionSlot::count + 1> lastInputs; // the four values, rate scale
};

constexpr int distortionParameterCount = distortionSlot::count;

// The values of the mode's low four bits that code outside the distortion tells apart.
namespace distortionMode {
constexpr int32_t overdrive = 1;
constexpr int32_t clip = 2;
constexpr int32_t decimator = 4;
constexpr int32_t firstFilter = 5; // modes 5..15 are filter modes 1..11
} // namespace distortionMode

void initialise(Distortion& distortion);
void set(Distortion& distortion, const float* values, const SampleRateConstants& rate); // four values
// Source and destination may be the same buffer. count is in samples for mono, in left/right
// pairs for stereo.
void renderMono(Distortion& distortion, const float* source, float* destination, int count);
void renderStereo(Distortion& distortion, const float* source, float* destination, int count);
