// Low-frequency oscillator of a voice, a modulation source stepped once per control frame:
// saw, triangle, pulse, sine or sample and hold, free-running or restarted at note-on, looping
// or run once like an envelope.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"
#include "synth/dsp/last_inputs.h"

#include <cstdint>

struct LFO {
    float output; // shape * amplitude + offset
    int32_t mode; // low 3 bits: 0 saw, 1 triangle, 2 pulse, 3 sine, 4 sample and hold, 5..7 saw
    int32_t keySync;
    int32_t envelopeMode; // nonzero: one cycle, then hold its end
    uint32_t increment;   // phase advance per frame, 2^32 per cycle
    uint32_t phase;
    uint32_t startPhase;
    float amplitude;
    float offset;
    uint32_t randomValue; // sample-and-hold generator state, also the held value
    uint32_t lastPhase;
    LastInputs<lfoSlot::count> lastParameters;
};

constexpr int lfoParameterCount = lfoSlot::count;

// Where the sample-and-hold generators start. Normally each LFO takes the low bits of a
// free-running counter; a tool or test fixes the seed so that renders repeat exactly.
struct LfoSeed {
    uint32_t fixed; // nonzero: every LFO starts from value
    uint32_t value;
};

void initialise(LFO& lfo, const LfoSeed& seed);
void set(LFO& lfo, const float* parameters);
// Restarts at the start phase when the LFO's own key sync is set; called at every note-on.
void keySync(LFO& lfo);
void tick(LFO& lfo);

// The tick in two halves, for a caller that takes the sines of many LFOs at once: an LFO with the
// sine shape wants dsp::sineFast(sineAngle(lfo)), and tickWithSine finishes its tick with that
// value exactly as tick would.
bool usesSine(const LFO& lfo);
inline float sineAngle(const LFO& lfo) { return dsp::phaseToUnit(lfo.phase) * dsp::twoPi; }
void tickWithSine(LFO& lfo, float sine);
