// The sequencer between the song image and the synthesizer: it keeps a cursor per event
// stream, turns ticks into sample frames with exact integer arithmetic, splits every render
// request where events fall and hands each tick's events to the synthesizer as one MIDI batch.
#pragma once

#include "song/position_table.h"
#include "song/song_image.h"
#include "synth/engine/synth.h"

#include <atomic>
#include <cstdint>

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

// The operations of the program's own synthesizer.
extern const SynthCalls programSynthCalls;

// The sequencer's state. One record drives one synthesizer; a host keeps it wherever it keeps
// its other state (the playback layer owns the program's). Fresh records start unloaded,
// stopped and driving the program's own synthesizer. Everything below the timing fields is the
// player's own: only these operations and their tests touch it.
struct Player {
    static constexpr uint32_t batchBufferSize = 4096; // bytes of one MIDI batch, end byte included

    // One stream's read position. The planes of the current event lie count bytes apart, so
    // the cursor advances by a single byte per event.
    struct EventCursor {
        const uint8_t* position;
        uint32_t count;
        uint32_t index;   // of the next event
        uint32_t tick;    // absolute tick of the next event
        uint8_t value[2]; // running values, wrapping at 8 bits
    };

    struct ChannelCursors {
        EventCursor notes;
        EventCursor program;
        EventCursor bend;
        EventCursor controllers[controllerLanes];
    };

    int32_t timeUnit = 1000; // duration units per second
    int32_t sampleRate = 0;
    // The gate render tests; stores are published with release so that a render that sees
    // the player loaded also sees everything set up before.
    std::atomic<bool> loaded{false};
    std::atomic<PlayerState> state{PlayerState::Stopped};
    SongInfo song;

    uint32_t globalIndex = 0;
    uint32_t globalTick = 0;
    uint32_t currentTick = 0;
    uint32_t nextTick = 0xFFFFFFFF;  // none ahead
    uint32_t tempoFactor = 0;        // sampleRate / 100 * tempo in microseconds per quarter
    uint32_t samplesToNextEvent = 0; // sample frames
    uint32_t remainderAccumulator = 0;
    // Written by stop on the main thread while render may be fading.
    std::atomic<float> fadeGain{1.0f};
    std::atomic<float> fadeStep{0.0f}; // subtracted per sample frame; 0 = no fade

    ChannelCursors channels[16] = {};
    uint8_t batch[batchBufferSize] = {};
    uint32_t batchLength = 0;
    uint8_t lastStatus = 0;

    const SynthCalls* synthCalls = &programSynthCalls;
    Synth* synth = programSynth();
};

// Sets the unit of the durations play and stop take and unloads the song.
void playerInit(Player& player, int32_t timeUnit);
// Parses and resets; false on a bad image, with the reason in playerLastError.
bool playerOpen(Player& player, const uint8_t* image, uint32_t size, int32_t sampleRate);
const char* playerLastError(const Player& player);
void playerClose(Player& player);
void playerPlay(Player& player, int32_t from);
void playerStop(Player& player, int32_t fade);
// Called from the audio thread; allocates nothing and takes no lock.
void playerRender(Player& player, float* buffer, uint32_t count, bool add);
bool playerIsPlaying(const Player& player);
// While playing, how many sample frames a render request takes before the player hands its
// next event batch over (at the end of a request that ends there); 0 when the batch is due.
uint32_t playerFramesToNextBatch(const Player& player);
PlayerState playerState(const Player& player);
// Entries from the start of the song to its length; the caller frees the table.
uint32_t playerBuildPositionTable(const Player& player, PositionEntry** table);
// Which synthesizer the player drives; null calls select the program's own synthesizer.
// Change it only while the player is unloaded or stopped.
void playerUseSynth(Player& player, const SynthCalls* calls, Synth* synth);
