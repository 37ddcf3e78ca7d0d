// The synthesizer's masked arithmetic, the environment of the rendering and MIDI calls: round to
// nearest even, every exception masked, gradual underflow; the caller's own settings come back on exit.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define GLIMMER_SSE_CONTROL 1
#else
#include <cfenv>
#endif

struct SynthArithmetic {
#if GLIMMER_SSE_CONTROL
    uint32_t savedControl; // the caller's MXCSR, flags included
#else
    std::fenv_t savedEnvironment;
#endif
};

void enterSynthArithmetic(SynthArithmetic& environment);
void leaveSynthArithmetic(const SynthArithmetic& environment);

// MXCSR value that enterSynthArithmetic derives from a caller's value (x86-64 only).
uint32_t synthControlWord(uint32_t callerControl);
