#include "synth/engine/synth.h"

#include <cstring>

// Placeholder until the engine lands: a silent synthesizer.
struct Synth {
    int32_t meterMode;
};

void synthInit(Synth* synth, const uint8_t*, int32_t) { std::memset(synth, 0, sizeof *synth); }
void synthSetGlobals(Synth*, const uint8_t*) {}
void synthSetSpeechTexts(Synth*, const char* const*) {}
void synthRender(Synth*, float* output, uint32_t count, float* rightOutput, int32_t add)
{
    if (add)
        return;
    if (rightOutput) {
        std::memset(output, 0, sizeof(float) * count);
        std::memset(rightOutput, 0, sizeof(float) * count);
    } else {
        std::memset(output, 0, sizeof(float) * 2 * count);
    }
}
void synthProcessMidi(Synth*, const uint8_t*) {}
void synthSetMeterMode(Synth* synth, int32_t mode) { synth->meterMode = mode; }
void synthGetChannelLevels(Synth*, int32_t, float* left, float* right) { *left = *right = 0.0f; }
void synthGetMainLevels(Synth*, float* left, float* right) { *left = *right = 0.0f; }
void synthGetVoiceCounts(Synth*, int32_t* counts) { std::memset(counts, 0, sizeof(int32_t) * 17); }
void synthGetChannelPrograms(Synth*, int32_t* programs) { std::memset(programs, 0, sizeof(int32_t) * 16); }
uint32_t synthInstanceSize() { return sizeof(Synth); }
int32_t synthFrameLength(Synth*) { return 128; }
Speech* synthSpeechState(Synth*) { return nullptr; }
Synth* programSynth()
{
    static Synth instance;
    return &instance;
}
