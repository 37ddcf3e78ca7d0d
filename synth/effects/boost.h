// Bass boost of a channel strip: a low shelf with its corner at 150 Hz at any sample rate.
#pragma once

#include <cstdint>

#include "synth/dsp/sample_rate.h"

struct Boost {
    int32_t boostAmount; // rounded parameter; 0 switches the boost off
    // Normalised by a0.
    float a1;
    float a2;
    float b0;
    float b1;
    float b2;
    // Direct form I state as left/right pairs; the inputs are kept with their bias.
    float x1[2];
    float x2[2];
    float y1[2];
    float y2[2];
};

void initialise(Boost& boost);
void set(Boost& boost, float value, const SampleRateConstants& rate);
void render(Boost& boost, float* samples, int count);
