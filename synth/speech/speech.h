// Phoneme speech synthesizer of channel 16: text sequencer and formant filter bank.
#pragma once

#include <cstdint>

struct Speech {
    const char* texts[64];
};

void initSampleRate(Speech& speech, int32_t sampleRate);
void resetSpeech(Speech& speech);
void setTexts(Speech& speech, const char* const* table); // takes the first 64 of 256 texts
void tick(Speech& speech);
void render(Speech& speech, float* samples, int count); // interleaved stereo, in place
void speechNoteOn(Speech& speech);
void speechNoteOff(Speech& speech);
void control(Speech& speech, int number, int value);
