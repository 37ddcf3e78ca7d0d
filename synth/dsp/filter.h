// Resonant filter of a voice (two per voice) and of the distortion's filter modes: a
// two-times-oversampled state-variable filter with five outputs, or a four-stage ladder.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include <cstdint>

#include "synth/dsp/last_inputs.h"
#include "synth/dsp/sample_rate.h"

struct Filter {
    int32_t mode;         // low 3 bits: 0 bypass, 1 low, 2 band, 3 high, 4 notch, 5 peak, 6 ladder low, 7 ladder high
    float frequency;      // state-variable cutoff coefficient
    float damping;        // state-variable damping, 1 = no resonance
    float ladderFeedback; // 1 - 2p
    float ladderGain;     // p
    float ladderResonance;
    float low;
    float band;
    float ladder0; // previous raw input sample
    float ladder1;
    float ladder2;
    float ladder3;
    float ladder4;  // ladder low-pass output
    int32_t stride; // floats between consecutive samples: 1 mono, 2 for one side of interleaved stereo
    LastInputs<filterSlot::count + 1> lastInputs; // mode, cutoff, resonance, rate scale
};

constexpr int filterParameterCount = filterSlot::count;

void initialise(Filter& filter);
void set(Filter& filter, const float* parameters, const SampleRateConstants& rate);
// Source and destination may be the same buffer; both advance by the filter's stride.
void render(Filter& filter, const float* source, float* destination, int count);
