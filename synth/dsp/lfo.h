// Low-frequency oscillator of a voice.
#pragma once

#include <cstdint>

struct LFO {
    float output;
};

// Sample-and-hold seeds normally come from a free-running counter; a tool or test can fix
// them so that renders repeat exactly.
void fixLfoSeed(uint32_t seed);
void releaseLfoSeed();
