// The synthesizer as a playable instrument: one synthesizer instance, the patch bank it plays,
// the global effect settings a host may override, and the hand-over of a new bank from a
// loading thread to the audio thread. Hosts (the plugin formats, the tests) translate their
// events into instrumentMidi calls between instrumentRender calls; the audio-thread operations
// allocate nothing and take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "plugin/instrument_bank.h"
#include "plugin/midi_batch.h"
#include "synth/dsp/parameter_layout.h"
#include "synth/speech/speech.h"

struct Synth;

// The sample rates the instrument plays at; others are refused at activation.
constexpr int32_t lowestSampleRate = 8000;
constexpr int32_t highestSampleRate = 192000;
// Every instrument fixes its LFOs' sample-and-hold seed, so that what it plays repeats and a song
// rendered with glimmer-render --lfo-seed 1 gives the same samples.
constexpr uint32_t instrumentLfoSeed = 1;
// A global parameter below 0 follows the bank's description.
constexpr float globalFromBank = -1.0f;

struct Instrument {
    Synth* synth = nullptr; // allocated by instrumentCreate, freed by instrumentDestroy
    int32_t sampleRate = 0;
    bool active = false; // activated at a supported rate

    // Owned by the audio thread while active.
    InstrumentBank* bank = nullptr;
    // Written on the audio thread; hosts may read them from another (relaxed: values only).
    std::atomic<float> globalOverrides[globalParameterCount];
    bool globalsChanged = false;
    std::atomic<uint32_t> banksApplied{0}; // banks taken over from a loading thread
    bool sounded = false;                  // rendered since activation: a new bank is then swapped in live
    HeldNotes held;
    MidiMessage frameMessages[maxFrameMessages];
    uint32_t frameMessageCount = 0;
    // The speech texts are copied here, so that a replaced bank can go while the speech still
    // reads the text it was singing.
    char speechText[speechSizeLimit + 2 * speechTextCount];
    const char* speechTable[speechTextSlots];

    // The hand-over: a loading thread offers a bank in pending; the audio thread takes it at
    // the start of a block and leaves the bank it replaced in retired, which a loading thread
    // frees. A bank is taken only while retired is empty, so nothing is freed on the audio thread.
    std::atomic<InstrumentBank*> pending{nullptr};
    std::atomic<InstrumentBank*> retired{nullptr};
};

// Allocates the synthesizer and starts on the embedded song's bank.
void instrumentCreate(Instrument& instrument);
void instrumentDestroy(Instrument& instrument);

// Host thread, while not rendering. False, with a message naming the rate, for a rate outside
// lowestSampleRate..highestSampleRate; the instrument then renders silence.
bool instrumentActivate(Instrument& instrument, int32_t sampleRate, std::string& error);
void instrumentDeactivate(Instrument& instrument);

// Any thread but the audio thread: hands a bank over (it is applied at the next block) and frees
// whatever the audio thread has finished with.
void instrumentOffer(Instrument& instrument, std::unique_ptr<InstrumentBank> bank);
void instrumentCollect(Instrument& instrument);

// Audio thread. A block starts with instrumentBeginBlock (new bank, changed globals); then the
// host renders up to an event's sample frame, queues the messages of that frame and renders on.
// Messages queued for one frame are ordered and dispatched before the next render.
void instrumentSetGlobal(Instrument& instrument, int index, float value); // globalFromBank or 0..127
float instrumentGlobal(const Instrument& instrument, int index);
void instrumentBeginBlock(Instrument& instrument);
// A MIDI message from the host: bytes as received, on MIDI channel status & 15.
void instrumentMidi(Instrument& instrument, const uint8_t* bytes, uint32_t size);
// Renders frames sample frames into left and right (the queued messages go first).
void instrumentRender(Instrument& instrument, float* left, float* right, uint32_t frames);
