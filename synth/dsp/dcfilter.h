// DC blocker: a one-pole, one-zero high-pass with its corner near 20 Hz, run after every
// voice's distortion, in every channel strip and on the master mix.
#pragma once

#include "synth/dsp/sample_rate.h"

struct DcFilter {
    float lastInputLeft; // mono use keeps its state in the left pair
    float lastOutputLeft;
    float lastInputRight;
    float lastOutputRight;
};

void initialise(DcFilter& filter);
// Source and destination may be the same buffer. count is in samples for mono, in left/right
// pairs for stereo.
void renderMono(DcFilter& filter, const float* source, float* destination, int count, const SampleRateConstants& rate);
void renderStereo(DcFilter& filter, const float* source, float* destination, int count,
                  const SampleRateConstants& rate);
