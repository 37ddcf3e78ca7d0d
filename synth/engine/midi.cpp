// MIDI batches: channel messages of one moment with running status, ended by 0xFD. Each
// message changes the instance at once; its sound follows from the next frame on.
#include <cstdint>

#include "synth/engine/synth_arithmetic.h"
#include "synth/engine/modulation.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"
#include "synth/engine/voice_allocation.h"

namespace {

constexpr uint8_t batchEnd = 0xFD;
constexpr uint8_t systemReset = 0xFF;

void releaseNote(Synth& synth, int channel, int note)
{
    if (channel == speechChannel)
        speechNoteOff(synth.speechState);
    for (int v = 0; v < voiceCount; ++v) {
        Voice& voice = synth.voices[v];
        if (synth.voiceChannel[v] == channel && voice.note == note && voice.gate != 0) {
            noteOff(voice);
            return;
        }
    }
}

void startNote(Synth& synth, int channel, int note, int velocity)
{
    if (velocity == 0) {
        releaseNote(synth, channel, note);
        return;
    }
    if (channel == speechChannel)
        speechNoteOn(synth.speechState);
    const uint8_t* patch = channelPatch(synth, channel);
    const int voice = chooseVoice(synth, channel, patch[patchByte::polyphony]);
    allocateVoice(synth, voice, channel);
    // Still the previous note's sources; the next control update brings the new ones.
    voicePass(synth, voice);
    noteOn(synth.voices[voice], note, velocity, synth.rate);
}

void changeController(Synth& synth, int channel, int number, int value)
{
    if (number >= 1 && number <= 7) {
        synth.channelControllers[channel][number] = static_cast<uint8_t>(value);
        if (channel == speechChannel)
            control(synth.speechState, number, value);
    } else if (number == 120) {
        for (int v = 0; v < voiceCount; ++v) {
            if (synth.voiceChannel[v] == channel) {
                initialise(synth.voices[v], synth.lfoSeed);
                synth.voiceChannel[v] = -1;
            }
        }
    } else if (number >= 123 && number <= 127) {
        if (channel == speechChannel)
            speechNoteOff(synth.speechState);
        for (int v = 0; v < voiceCount; ++v) {
            if (synth.voiceChannel[v] == channel)
                noteOff(synth.voices[v]);
        }
    }
}

void changeProgram(Synth& synth, int channel, int value)
{
    const uint8_t program = static_cast<uint8_t>(value & 0x7F);
    uint8_t* controllers = synth.channelControllers[channel];
    if (program != controllers[0]) {
        controllers[0] = program;
        for (int v = 0; v < voiceCount; ++v) {
            if (synth.voiceChannel[v] == channel)
                synth.voiceChannel[v] = -1;
        }
    }
    for (int n = 1; n <= 6; ++n)
        controllers[n] = 0;
}

// A handler acts on one message and returns how many data bytes it consumed.
using Handler = int (*)(Synth&, uint32_t status, const uint8_t* data);

int handleNoteOff(Synth& synth, uint32_t status, const uint8_t* data)
{
    releaseNote(synth, status & 15, data[0]);
    return 2;
}

int handleNoteOn(Synth& synth, uint32_t status, const uint8_t* data)
{
    startNote(synth, status & 15, data[0], data[1]);
    return 2;
}

int handleController(Synth& synth, uint32_t status, const uint8_t* data)
{
    changeController(synth, status & 15, data[0], data[1]);
    return 2;
}

int handleProgram(Synth& synth, uint32_t status, const uint8_t* data)
{
    changeProgram(synth, status & 15, data[0]);
    return 1;
}

int skipTwo(Synth&, uint32_t, const uint8_t*) { return 2; }
int skipOne(Synth&, uint32_t, const uint8_t*) { return 1; }

int handleSystem(Synth& synth, uint32_t status, const uint8_t*)
{
    if (status == systemReset)
        synthInit(&synth, synth.patchMap, synth.rate.sampleRate);
    return 0;
}

// By the status nibble 0x8..0xF.
constexpr Handler handlers[8] = {
    handleNoteOff,    // 0x8n
    handleNoteOn,     // 0x9n
    skipTwo,          // 0xAn polyphonic pressure
    handleController, // 0xBn
    handleProgram,    // 0xCn
    skipOne,          // 0xDn channel pressure
    skipTwo,          // 0xEn pitch bend
    handleSystem,     // 0xFn
};

// Data bytes each status nibble 0x8..0xF consumes.
constexpr int dataByteCounts[8] = {2, 2, 2, 2, 1, 1, 2, 0};

void processBatch(Synth& synth, const uint8_t* p)
{
    for (;;) {
        bool statusRead = false;
        if (*p & 0x80) {
            if (*p == batchEnd)
                return;
            synth.runningStatus = *p++;
            statusRead = true;
        }
        const uint32_t status = synth.runningStatus;
        if (status < 0x80)
            return;
        // A system status takes no data, so data bytes after it would repeat it forever
        // without moving on: they end the batch, like data bytes without any status.
        if (!statusRead && status >= 0xF0)
            return;
        // Data bytes are taken as they come, whatever their top bit, except the end byte: a
        // message cut short by it is dropped, so nothing past the end of the batch is read.
        const int needed = dataByteCounts[(status >> 4) & 7];
        for (int i = 0; i < needed; ++i)
            if (p[i] == batchEnd)
                return;
        p += handlers[(status >> 4) & 7](synth, status, p);
    }
}

} // namespace

void synthProcessMidi(Synth* synth, const uint8_t* bytes)
{
    SynthArithmetic environment;
    enterSynthArithmetic(environment);
    processBatch(*synth, bytes);
    leaveSynthArithmetic(environment);
}
