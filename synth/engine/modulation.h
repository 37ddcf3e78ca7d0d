// Patches and the modulation matrix: a channel's program selects a patch in the patch map, and
// each frame its parameter bytes, bent by the modulation list, become the voice and channel
// parameters.
#pragma once

#include <cstdint>

struct Synth;

#include "synth/dsp/parameter_layout.h"

// Number of programs in a patch map: its offset table ends where the first patch begins.
uint32_t programCount(const uint8_t* patchMap);
// The patch of the channel's current program; a program beyond the map plays program 0.
const uint8_t* channelPatch(const Synth& synth, int channel);
// A modulated slot goes back into 0..128, decided on its bit pattern: any sign bit (even -0.0)
// gives +0.0, anything above 128.0 (infinity and NaN included) gives 128.0.
float clampSlot(float value);
// Rebuilds the voice's parameter row and applies it with the voice's set.
void voicePass(Synth& synth, int voice);
// Rebuilds the channel's parameter row and applies it to the channel strip.
void channelPass(Synth& synth, int channel);
