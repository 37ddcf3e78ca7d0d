// The sequencer between the song image and the synthesizer: it keeps a cursor per event
// stream, turns ticks into sample frames with exact integer arithmetic, splits every render
// request where events fall and hands each tick's events to the synthesizer as one MIDI batch.
#pragma once

#include "song/position_table.h"

#include <cstdint>

struct Synth;

enum class PlayerState : int32_t {
    Stopped = 0,  // no events, output silent
    Finished = 1, // every event dispatched; the synthesizer keeps rendering what still sounds
    Playing = 2,
};

// The synthesizer operations the player calls, so that tests can stand in a recorder.
struct SynthCalls {
    void (*init)(Synth* synth, const uint8_t* patchMap, int32_t sampleRate);
    void (*setGlobals)(Synth* synth, const uint8_t* block);
    void (*setSpeechTexts)(Synth* synth, const char* const* table);
    void (*processMidi)(Synth* synth, const uint8_t* bytes);
    void (*render)(Synth* synth, float* output, uint32_t count, float* rightOutput, int32_t add);
};

namespace Player {

constexpr uint32_t batchBufferSize = 4096; // bytes of one MIDI batch, end byte included

void init(int32_t timeUnit);
bool open(const uint8_t* image, uint32_t size, int32_t sampleRate); // parses and resets; false on a bad image
const char* lastError(); // why the last open failed
void close();
void play(int32_t from);
void stop(int32_t fade);
// Called from the audio thread; allocates nothing and takes no lock.
void render(float* buffer, uint32_t count, bool add);
bool isPlaying();
PlayerState state();
// Entries from the start of the song to its length; the caller frees the table.
uint32_t buildPositionTable(PositionEntry** table);
// Which synthesizer the player drives; null calls select the program's own synthesizer.
// Change it only while the player is unloaded or stopped.
void useSynth(const SynthCalls* calls, Synth* synth);

} // namespace Player
