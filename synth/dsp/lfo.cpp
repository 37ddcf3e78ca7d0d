#include "synth/dsp/lfo.h"

void fixLfoSeed(uint32_t) {}
void releaseLfoSeed() {}
