// Set-up, global settings and queries of the synthesizer instance.
#include "synth/engine/synth.h"

#include <cstring>

#include "synth/engine/synth_instance.h"

namespace {

// Every buffer holds at most maxFrameLength sample frames. Rates above 96468 Hz would ask for
// longer frames (and rates near 0 for none at all, which would never finish a request), so
// the frame is kept within 1..maxFrameLength; only the control rate changes.
void limitFrameLength(SampleRateConstants& constants)
{
    int32_t length = constants.frameLength;
    if (length >= 1 && length <= maxFrameLength)
        return;
    // A length under 1 becomes 1 and one over maxFrameLength becomes maxFrameLength; the inverse
    // is rebuilt from the clamped length so it stays 1 / frameLength.
    length = length < 1 ? 1 : maxFrameLength;
    constants.frameLength = length;
    constants.frameLengthInverse = 1.0f / static_cast<float>(length);
}

void choosePath(Synth& synth)
{
    // A choice of 0 takes the processor's default; any other value is the path plus one, as
    // synthSetLanePath stores it, so a choice of 3 selects path 2.
    const LanePath path =
        synth.lanePathChoice == 0 ? defaultLanePath() : static_cast<LanePath>(synth.lanePathChoice - 1);
    synth.lanePath = path;
    chooseLaneWidths(path, synth.laneWidths);
}

} // namespace

void synthInit(Synth* synth, const uint8_t* patchMap, int32_t sampleRate)
{
    const LfoSeed seed = synth->lfoSeed;
    const int32_t lanePathChoice = synth->lanePathChoice;
    // Zeroing wipes every field, so the two kept settings are read first and written back;
    // everything else, the patch map included, starts from zero.
    std::memset(static_cast<void*>(synth), 0, sizeof *synth);
    synth->lfoSeed = seed;
    synth->lanePathChoice = lanePathChoice;
    // Runs after the restore so that the kept choice is what sets the lane widths.
    choosePath(*synth);
    initialise(synth->rate, sampleRate);
    // Clamped straight after initialise so that no later step sees a frame longer than the
    // buffers' maxFrameLength.
    limitFrameLength(synth->rate);
    initSampleRate(synth->speechState, sampleRate);
    synth->patchMap = patchMap;
    for (int v = 0; v < voiceCount; ++v) {
        // -1 marks the voice free for chooseVoice; each voice's LFOs start from the kept seed.
        synth->voiceChannel[v] = -1;
        initialise(synth->voices[v], seed);
    }
    for (int c = 0; c < channelCount; ++c) {
        // Slot 7 (controller 7) starts at 127; every other controller slot and the program stay 0
        // from the zeroing.
        synth->channelControllers[c][7] = 127;
        Channel& channel = synth->channels[c];
        attachLines(channel.modDelay, synth->chorusLines[c][0], synth->chorusLines[c][1], chorusLength - 1);
        initialise(channel);
    }
    clear(synth->reverb);
    attachLines(synth->globalDelay, synth->globalDelayLines[0], synth->globalDelayLines[1], globalDelayLength - 1);
    initialise(synth->globalDelay);
    resetSpeech(synth->speechState);
    initialise(synth->masterCompressor);
    initialise(synth->masterDcFilter);
}

void synthSetGlobals(Synth* synth, const uint8_t* block)
{
    float* globals = synth->globalParameters;
    // One byte per global parameter, kept as floats 0..255 without scaling; each effect then reads
    // its own slice at a fixed slot.
    for (int i = 0; i < globalParameterCount; ++i)
        globals[i] = static_cast<float>(block[i]);
    set(synth->reverb, globals + globalSlot::reverb, synth->rate);
    set(synth->globalDelay, globals + globalSlot::delay, synth->rate);
    set(synth->masterCompressor, globals + globalSlot::compressor);
    set(synth->masterFilter, globals[globalSlot::masterLowCut], globals[globalSlot::masterHighCut]);
}

void synthSetSpeechTexts(Synth* synth, const char* const* table) { setTexts(synth->speechState, table); }

void synthSetPatchMap(Synth* synth, const uint8_t* patchMap) { synth->patchMap = patchMap; }

void synthSetMeterMode(Synth* synth, int32_t mode) { synth->meterMode = mode; }

void synthGetChannelLevels(Synth* synth, int32_t channel, float* left, float* right)
{
    *left = synth->channelLevels[channel][0];
    *right = synth->channelLevels[channel][1];
}

void synthGetMainLevels(Synth* synth, float* left, float* right)
{
    *left = synth->mainLevels[0];
    *right = synth->mainLevels[1];
}

void synthGetVoiceCounts(Synth* synth, int32_t* counts)
{
    // counts has channelCount + 1 entries, the last being the total; voices on channels 0, 0 and 3
    // give counts[0] = 2, counts[3] = 1 and counts[16] = 3.
    for (int i = 0; i <= channelCount; ++i)
        counts[i] = 0;
    for (int v = 0; v < voiceCount; ++v) {
        const int32_t channel = synth->voiceChannel[v];
        if (channel >= 0) {
            ++counts[channel];
            ++counts[channelCount];
        }
    }
}

void synthGetChannelPrograms(Synth* synth, int32_t* programs)
{
    for (int c = 0; c < channelCount; ++c)
        programs[c] = synth->channelControllers[c][0];
}

uint32_t synthInstanceSize() { return sizeof(Synth); }

bool synthSetLanePath(Synth* synth, LanePath path)
{
    // An unsupported path leaves both the stored choice and the active widths unchanged.
    if (!lanePathSupported(path))
        return false;
    // Stored plus one so that 0 stays free for the default; synthInit reapplies it from here.
    synth->lanePathChoice = static_cast<int32_t>(path) + 1;
    choosePath(*synth);
    return true;
}

void synthDefaultLanePath(Synth* synth)
{
    synth->lanePathChoice = 0;
    choosePath(*synth);
}

LanePath synthLanePath(Synth* synth) { return synth->lanePath; }

int32_t synthFrameLength(Synth* synth) { return synth->rate.frameLength; }

void synthFixLfoSeed(Synth* synth, uint32_t seed)
{
    // The first field set to 1, against {0, 0} from synthReleaseLfoSeed, makes synthInit hand this
    // seed to every voice; the loop reseeds the existing LFOs now.
    synth->lfoSeed = {1, seed};
    for (Voice& voice : synth->voices) {
        for (LFO& lfo : voice.lfos)
            lfo.randomValue = seed;
    }
}

void synthReleaseLfoSeed(Synth* synth) { synth->lfoSeed = {0, 0}; }

Speech* synthSpeechState(Synth* synth) { return &synth->speechState; }

Synth* programSynth()
{
    // Static storage is zero-initialised, which the lfoSeed rule of Synth needs, and the same
    // instance is returned on every call.
    static Synth instance;
    return &instance;
}
