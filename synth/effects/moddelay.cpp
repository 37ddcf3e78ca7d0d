#include "synth/effects/moddelay.h"

void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask)
{
    delay.leftLine = leftLine;
    delay.rightLine = rightLine;
    delay.mask = mask;
}

// Placeholder until the delay lands: dry channel, silent global delay.
void initialise(ModDelay&) {}
void set(ModDelay&, const float*) {}
void renderChannel(ModDelay&, float*, int) {}
void renderGlobal(ModDelay&, const float*, float*, int) {}
