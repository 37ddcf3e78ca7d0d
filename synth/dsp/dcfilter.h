// DC blocker: a one-pole, one-zero high-pass with its corner near 20 Hz, run after every
// voice's distortion, in every channel strip and on the master mix.
#pragma once

#include "synth/dsp/fast_math.h"
#include "synth/dsp/sample_rate.h"

struct DcFilter {
    float lastInputLeft; // mono use keeps its state in the left pair
    float lastOutputLeft;
    float lastInputRight;
    float lastOutputRight;
};

// One sample. Adding and removing antiDenormal rounds tiny outputs to multiples of 2^-41 and
// anything below 2^-42 to exactly 0, so the feedback never decays into denormals. Sample is a
// float or a vector of floats, each lane a filter of its own.
template <typename Sample>
inline Sample dcFilterStep(Sample x, Sample& lastInput, Sample& lastOutput, Sample r)
{
    const Sample y = (((r * lastOutput - lastInput) + x) + antiDenormal) - antiDenormal;
    lastInput = x;
    lastOutput = y;
    return y;
}

void initialise(DcFilter& filter);
// Source and destination may be the same buffer. count is in samples for mono, in left/right
// pairs for stereo.
void renderMono(DcFilter& filter, const float* source, float* destination, int count, const SampleRateConstants& rate);
void renderStereo(DcFilter& filter, const float* source, float* destination, int count,
                  const SampleRateConstants& rate);
