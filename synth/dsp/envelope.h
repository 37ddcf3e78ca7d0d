// Per-frame envelope of a voice: linear attack, exponential decay, a sustain that can keep
// falling or swell, exponential release. The first of a voice's two shapes its amplitude.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/last_inputs.h"

#include <cstdint>

struct Envelope {
    float output; // level * amplification, 0..128
    int32_t state;
    float level;           // 0..128
    float attackIncrement; // added per frame
    float decayFactor;     // multiplies the level per frame
    float sustainLevel;
    float sustainFactor;
    float releaseFactor;
    float amplification;
    LastInputs<envelopeSlot::count> lastParameters;
};

enum EnvelopeState : int32_t {
    envelopeOff = 0,
    envelopeAttack = 1,
    envelopeDecay = 2,
    envelopeSustain = 3,
    envelopeRelease = 4,
};

constexpr int envelopeParameterCount = envelopeSlot::count;

void initialise(Envelope& envelope);
void set(Envelope& envelope, const float* parameters);
// Once per control frame; gate nonzero while the key is held.
void tick(Envelope& envelope, int32_t gate);
