// Global reverberator: per output side four damped feedback combs, two all-passes and an
// output high-pass, fed from the mono reverb send bus and added into the main mix.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include <cstdint>

#include "synth/dsp/sample_rate.h"

// Ring lengths in samples, the same at every sample rate: combs 0..3, all-passes 0 and 1.
constexpr int32_t reverbLeftLengths[6] = {1309, 1635, 1811, 1926, 220, 74};
constexpr int32_t reverbRightLengths[6] = {1327, 1631, 1833, 1901, 205, 77};
constexpr int32_t reverbLeftRingFloats = 1309 + 1635 + 1811 + 1926 + 220 + 74;
constexpr int32_t reverbRingFloats = reverbLeftRingFloats + 1327 + 1631 + 1833 + 1901 + 205 + 77;

struct Reverb {
    float combGain[4];
    float allpassGain[2];
    float inputGain;
    float damping;           // comb loop low-pass: 1 leaves the loop unfiltered, 0 freezes it
    float lowCutCoefficient; // output high-pass; 0 switches it off
    // Everything from here on is state, cleared after an underflow.
    int32_t positions[12];         // left combs 0..3, all-passes 0, 1, then the same on the right
    float combState[8];            // left combs 0..3, then right
    float outputState[2];          // left, right
    float rings[reverbRingFloats]; // left rings in the order above, then the right ones
};

constexpr int reverbParameterCount = reverbSlot::count;

void clear(Reverb& reverb);
void clearState(Reverb& reverb);
// values: reverb time, high cut, low cut, reverb volume (0..127)
void set(Reverb& reverb, const float* values, const SampleRateConstants& rate);
// Side 0 (left) or 1 of the rings: combs 0..3, all-passes 0 and 1.
struct ReverbRings {
    float* ring[6];
    const int32_t* length;
};
inline ReverbRings reverbRings(Reverb& reverb, int side)
{
    ReverbRings rings{};
    rings.length = side ? reverbRightLengths : reverbLeftLengths;
    float* next = reverb.rings + (side ? reverbLeftRingFloats : 0);
    for (int r = 0; r < 6; ++r) {
        rings.ring[r] = next;
        next += rings.length[r];
    }
    return rings;
}

// Both sides over a block, added into the main mix: renderSides frame by frame, or a lane render
// that gives the same bits. render wraps either in the underflow check.
using ReverbSides = void (*)(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count);
void renderSides(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count);
void render(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count, ReverbSides sides = renderSides);
