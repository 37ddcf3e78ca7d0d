// The instrument's operations: bank hand-over, global overrides, and rendering split at the
// sample frames where the host's MIDI messages fall, as the player splits at its events.
#include "plugin/instrument.h"

#include <cmath>
#include <cstring>
#include <string>

#include "synth/engine/modulation.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

namespace {

// The bank's texts, copied into the instance's own buffer; what does not fit reads as empty.
void copySpeechTexts(Instrument& instrument, const SongInfo& song)
{
    std::memset(instrument.speechText, 0, sizeof instrument.speechText);
    uint32_t used = 0;
    for (int i = 0; i < speechTextCount; ++i) {
        const char* text = song.speechTexts[i] != nullptr ? song.speechTexts[i] : "";
        const size_t length = std::strlen(text);
        if (used + length + 1 > sizeof instrument.speechText) {
            instrument.speechTable[i] = instrument.speechText + sizeof instrument.speechText - 1;
            continue;
        }
        std::memcpy(instrument.speechText + used, text, length);
        instrument.speechTable[i] = instrument.speechText + used;
        used += static_cast<uint32_t>(length) + 1;
    }
    for (uint32_t i = speechTextCount; i < speechTextSlots; ++i)
        instrument.speechTable[i] = instrument.speechText + sizeof instrument.speechText - 1;
}

void applyGlobals(Instrument& instrument)
{
    uint8_t block[globalParameterCount];
    for (int i = 0; i < globalParameterCount; ++i)
        block[i] = static_cast<uint8_t>(instrumentGlobal(instrument, i));
    synthSetGlobals(instrument.synth, block);
    instrument.globalsChanged = false;
}

// The synthesizer from scratch on the current bank, as the player starts a song.
void start(Instrument& instrument)
{
    Synth* synth = instrument.synth;
    synthFixLfoSeed(synth, instrumentLfoSeed);
    synthInit(synth, instrument.bank->song.patchMap, instrument.sampleRate);
    copySpeechTexts(instrument, instrument.bank->song);
    synthSetSpeechTexts(synth, instrument.speechTable);
    applyGlobals(instrument);
    clear(instrument.held);
    instrument.frameMessageCount = 0;
    instrument.sounded = false;
}

// A bank taken over before anything sounded starts the synthesizer afresh, exactly as a song
// starts. Taken over mid-song it keeps every sounding voice; a channel whose program the new bank
// lacks goes back to program 0 (which frees its voices, as any program change does).
void applyBank(Instrument& instrument, InstrumentBank* bank)
{
    instrument.banksApplied.fetch_add(1, std::memory_order_relaxed);
    if (!instrument.sounded) {
        instrument.bank = bank;
        start(instrument);
        return;
    }
    Synth* synth = instrument.synth;
    const uint32_t programs = programCount(bank->song.patchMap);
    int32_t current[16];
    synthGetChannelPrograms(synth, current);
    synthSetPatchMap(synth, bank->song.patchMap);
    for (int c = 0; c < 16; ++c) {
        if (static_cast<uint32_t>(current[c]) >= programs) {
            const uint8_t reset[] = {static_cast<uint8_t>(0xC0 | c), 0, 0xFD};
            synthProcessMidi(synth, reset);
        }
    }
    copySpeechTexts(instrument, bank->song);
    synthSetSpeechTexts(synth, instrument.speechTable);
    instrument.bank = bank;
    applyGlobals(instrument);
}

void dispatch(Instrument& instrument)
{
    if (instrument.frameMessageCount == 0)
        return;
    // Three bytes a message and an end byte a batch, at most one batch a message.
    uint8_t batches[4 * maxFrameMessages + 1];
    const uint32_t length =
        orderBatches(instrument.frameMessages, instrument.frameMessageCount, instrument.held, batches, sizeof batches);
    instrument.frameMessageCount = 0;
    // Each batch ends with 0xFD (data bytes are 7-bit); the synthesizer reads one per call.
    for (uint32_t start = 0, i = 0; i < length; ++i) {
        if (batches[i] == 0xFD) {
            synthProcessMidi(instrument.synth, batches + start);
            start = i + 1;
        }
    }
}

} // namespace

void instrumentCreate(Instrument& instrument)
{
    instrument.synth = new Synth();
    for (std::atomic<float>& value : instrument.globalOverrides)
        value.store(globalFromBank, std::memory_order_relaxed);
    auto bank = std::make_unique<InstrumentBank>();
    loadEmbeddedBank(*bank);
    instrument.bank = bank.release();
    clear(instrument.held);
}

void instrumentDestroy(Instrument& instrument)
{
    delete instrument.pending.exchange(nullptr);
    delete instrument.retired.exchange(nullptr);
    delete instrument.bank;
    instrument.bank = nullptr;
    delete instrument.synth;
    instrument.synth = nullptr;
}

bool instrumentActivate(Instrument& instrument, int32_t sampleRate, std::string& error)
{
    instrument.sampleRate = sampleRate;
    instrument.active = false;
    if (sampleRate < lowestSampleRate || sampleRate > highestSampleRate) {
        error = "the sample rate of " + std::to_string(sampleRate) + " Hz is not supported; the instrument plays at " +
                std::to_string(lowestSampleRate) + " to " + std::to_string(highestSampleRate) + " Hz and stays silent";
        return false;
    }
    start(instrument);
    instrument.active = true;
    return true;
}

void instrumentDeactivate(Instrument& instrument) { instrument.active = false; }

void instrumentOffer(Instrument& instrument, std::unique_ptr<InstrumentBank> bank)
{
    delete instrument.pending.exchange(bank.release()); // one never taken is simply replaced
    instrumentCollect(instrument);
}

void instrumentCollect(Instrument& instrument) { delete instrument.retired.exchange(nullptr); }

void instrumentSetGlobal(Instrument& instrument, int index, float value)
{
    if (index < 0 || index >= globalParameterCount)
        return;
    // NaN and anything below 0 follow the bank; the rest is a whole byte value.
    const float kept = !(value >= 0.0f) ? globalFromBank : std::nearbyint(std::fmin(value, 127.0f));
    if (kept != instrument.globalOverrides[index].load(std::memory_order_relaxed)) {
        instrument.globalOverrides[index].store(kept, std::memory_order_relaxed);
        instrument.globalsChanged = true;
    }
}

float instrumentGlobal(const Instrument& instrument, int index)
{
    const float value = instrument.globalOverrides[index].load(std::memory_order_relaxed);
    return value >= 0.0f ? value : static_cast<float>(instrument.bank->song.globalParameters[index]);
}

void instrumentBeginBlock(Instrument& instrument)
{
    if (!instrument.active)
        return;
    if (instrument.retired.load(std::memory_order_acquire) == nullptr) {
        InstrumentBank* bank = instrument.pending.exchange(nullptr, std::memory_order_acq_rel);
        if (bank != nullptr) {
            InstrumentBank* old = instrument.bank;
            applyBank(instrument, bank);
            instrument.retired.store(old, std::memory_order_release);
        }
    }
    if (instrument.globalsChanged)
        applyGlobals(instrument);
}

void instrumentMidi(Instrument& instrument, const uint8_t* bytes, uint32_t size)
{
    if (!instrument.active || size < 2 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    const int8_t channel = instrument.bank->channelMap[bytes[0] & 0x0F];
    if (channel < 0 || instrument.frameMessageCount == maxFrameMessages)
        return;
    const uint8_t kind = bytes[0] & 0xF0;
    const bool oneDataByte = kind == 0xC0 || kind == 0xD0;
    if (!oneDataByte && size < 3)
        return;
    // The synthesizer trusts that every program exists and that data bytes are 7-bit.
    if (kind == 0xC0 && bytes[1] >= programCount(instrument.bank->song.patchMap))
        return;
    if (kind == 0xA0 || kind == 0xD0) // pressure changes nothing
        return;
    instrument.frameMessages[instrument.frameMessageCount++] = {
        static_cast<uint8_t>(kind | channel), static_cast<uint8_t>(bytes[1] & 0x7F),
        static_cast<uint8_t>(oneDataByte ? 0 : bytes[2] & 0x7F)};
}

void instrumentRender(Instrument& instrument, float* left, float* right, uint32_t frames)
{
    if (!instrument.active) {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        return;
    }
    dispatch(instrument);
    if (frames != 0) {
        synthRender(instrument.synth, left, frames, right, 0);
        instrument.sounded = true;
    }
}
