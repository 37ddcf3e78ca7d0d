// Stereo modulating delay: the channel chorus/flanger and the global delay.
#pragma once

#include <cstdint>

struct ModDelay {
    float* leftLine;
    float* rightLine;
    uint32_t mask;
};

// The rings belong to the synthesizer instance; they are handed over before initialise.
void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask);
void initialise(ModDelay& delay);
void set(ModDelay& delay, const float* values); // seven values
void renderChannel(ModDelay& delay, float* samples, int count);
void renderGlobal(ModDelay& delay, const float* delaySendBus, float* mainMix, int count);
