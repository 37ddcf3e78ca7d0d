// Stereo modulating delay: the chorus/flanger of every channel strip and the global delay
// that the delay send bus feeds. Both share the record, the set operation and the sample core.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include <cstdint>

#include "synth/dsp/sample_rate.h"

struct ModDelay {
    float* leftLine; // rings owned by the synthesizer instance
    float* rightLine;
    uint32_t mask; // ring length - 1; ring lengths are powers of two
    uint32_t writePosition;
    int32_t leftBaseDelay;    // samples
    int32_t rightBaseDelay;   // samples
    uint32_t phase;           // LFO phase, 2^32 per cycle
    uint32_t phaseIncrement;  // per sample
    int32_t rightPhaseOffset; // added to phase for the right line
    int32_t modDepth;         // samples, 0..1023 for parameters up to 128
    float feedbackGain;
    float dryGain;
    float wetGain;
};

constexpr int modDelayParameterCount = modDelaySlot::count;

// The rings belong to the synthesizer instance; they are handed over before initialise.
void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask);
void initialise(ModDelay& delay);
// values: amount, feedback, left delay, right delay, rate, depth, stereo phase (0..128)
void set(ModDelay& delay, const float* values, const SampleRateConstants& rate);
// In place on interleaved stereo frames; the dry path keeps the anti-denormal bias.
void renderChannel(ModDelay& delay, float* samples, int count);
// Reads the mono send bus and adds the wet output alone into the interleaved main mix.
void renderGlobal(ModDelay& delay, const float* delaySendBus, float* mainMix, int count);
