#include "synth/dsp/voice.h"

// Placeholder: silent voices until the voice lands.
void initialise(Voice&) {}
void set(Voice&, const float*) {}
void noteOn(Voice& voice, int32_t note, int32_t velocity)
{
    voice.note = note;
    voice.velocity = static_cast<float>(velocity);
    voice.gate = 1;
}
void noteOff(Voice& voice) { voice.gate = 0; }
void tick(Voice&) {}
void render(Voice&, const VoiceBuffers&, int) {}
bool isFinished(const Voice&) { return true; }
float modulationOutput(const Voice&, int) { return 0.0f; }
