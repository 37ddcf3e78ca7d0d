// One of the synthesizer's polyphonic sound generators.
#pragma once

#include <cstdint>

struct Voice {
    int32_t note;
    float velocity;
    int32_t gate;
};

// The frame buffers a voice renders with; all belong to the synthesizer instance.
struct VoiceBuffers {
    float* voiceBuffer;       // mono work buffer
    float* secondVoiceBuffer; // mono work buffer for parallel filter routing
    float* channelBuffer;     // interleaved stereo, the voice adds into it
    const float* auxBus1;     // interleaved stereo, read by oscillators in aux mode
    const float* auxBus2;
};

constexpr int voiceParameterCount = 59;

void initialise(Voice& voice);
void set(Voice& voice, const float* parameters);
void noteOn(Voice& voice, int32_t note, int32_t velocity);
void noteOff(Voice& voice);
void tick(Voice& voice);
void render(Voice& voice, const VoiceBuffers& buffers, int count);
bool isFinished(const Voice& voice);

// Modulation sources 8..11: envelope 1, envelope 2, LFO 1, LFO 2 outputs.
float modulationOutput(const Voice& voice, int index);
