// Which of the 64 voices a note-on gets: a free voice while the channel is under its patch's
// polyphony limit, otherwise the oldest releasing voice, otherwise the oldest voice.
#pragma once

#include <cstdint>

struct Synth;

// A limit of 0 counts as 1, so a note always finds a voice.
int chooseVoice(const Synth& synth, int channel, int polyphonyLimit);
// Hands the voice to the channel as its newest note.
void allocateVoice(Synth& synth, int voice, int channel);
