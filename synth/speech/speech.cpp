#include "synth/speech/speech.h"

// Placeholder until the speech lands: channel 16 plays its voices unchanged.
void initSampleRate(Speech&, int32_t) {}
void resetSpeech(Speech&) {}
void setTexts(Speech& speech, const char* const* table)
{
    for (int i = 0; i < 64; ++i)
        speech.texts[i] = table[i];
}
void tick(Speech&) {}
void render(Speech&, float*, int) {}
void speechNoteOn(Speech&) {}
void speechNoteOff(Speech&) {}
void control(Speech&, int, int) {}
