// Master low-cut/high-cut stage: a one-pole high-pass followed by a one-pole low-pass on the
// stereo main mix, set once per song from the global parameters.
#pragma once

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/sample_rate.h"

struct MasterFilter {
    float lowCut;  // coefficient of the low-pass whose output the high-pass subtracts
    float leftLow; // low-cut states
    float rightLow;
    float highCut;  // low-pass coefficient; exactly 1.0 bypasses the low-pass
    float leftHigh; // high-cut states
    float rightHigh;
};

// lowCutValue, highCutValue: the global parameter values 0..127.
void set(MasterFilter& filter, float lowCutValue, float highCutValue);
// In place on count interleaved stereo sample frames.
void render(MasterFilter& filter, float* samples, int count);
// The same after the DC filter, both in one pass: as renderStereo of the DC filter, then render.
void render(MasterFilter& filter, DcFilter& dcFilter, float* samples, int count, const SampleRateConstants& rate);
