// The synthesizer's public operations. One instance holds every voice, channel strip, effect,
// the speech state and all frame buffers; it never allocates after synthInit.
#pragma once

#include <cstdint>

#include "synth/dsp/lane_kernels.h"

struct Synth;
struct Speech;

void synthInit(Synth* synth, const uint8_t* patchMap, int32_t sampleRate);
void synthSetGlobals(Synth* synth, const uint8_t* block);
void synthSetSpeechTexts(Synth* synth, const char* const* table);
// Plays from another patch map from the next control update on, without a reset: sounding
// voices keep their state and read their channel's program from the new map. Every program a
// channel holds must exist in it.
void synthSetPatchMap(Synth* synth, const uint8_t* patchMap);
// Delivers the next count stereo sample frames: interleaved into output, or split into
// output (left) and rightOutput when that is given; added to the destination when add != 0.
void synthRender(Synth* synth, float* output, uint32_t count, float* rightOutput, int32_t add);
void synthProcessMidi(Synth* synth, const uint8_t* bytes); // ends with 0xFD
void synthSetMeterMode(Synth* synth, int32_t mode);
void synthGetChannelLevels(Synth* synth, int32_t channel, float* left, float* right);
void synthGetMainLevels(Synth* synth, float* left, float* right);
void synthGetVoiceCounts(Synth* synth, int32_t* counts);       // 17 entries
void synthGetChannelPrograms(Synth* synth, int32_t* programs); // 16 entries
uint32_t synthInstanceSize();
// From now on, and across every later synthInit of this instance, each LFO's sample and hold
// starts from seed, so that renders repeat exactly. Called after synthInit it re-seeds the
// voices at once, which matches a seeded synthInit only before the first render.
void synthFixLfoSeed(Synth* synth, uint32_t seed);
// Free-running seeds again for every LFO initialised from now on (synthInit, all sound off).
void synthReleaseLfoSeed(Synth* synth);
// The way the voices render from now on, across every later synthInit too (see LanePath); false,
// with nothing changed, for a path this processor cannot run. Every path gives the same bits.
// Not while another thread renders.
bool synthSetLanePath(Synth* synth, LanePath path);
// Back to the widest path the processor runs (or the one GLIMMER_LANES names).
void synthDefaultLanePath(Synth* synth);
LanePath synthLanePath(Synth* synth);
int32_t synthFrameLength(Synth* synth);
Speech* synthSpeechState(Synth* synth);

// The program's single instance, a static block.
Synth* programSynth();
