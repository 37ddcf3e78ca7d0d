// Constants that follow from a synthesizer instance's output rate: pitch and cutoff scaling,
// the bass boost corner, the DC blocker's pole and the control frame length. Every instance
// derives its own at initialisation and hands them to the components that need them, so two
// instances at different rates never share anything.
#pragma once

#include <cstdint>

struct SampleRateConstants {
    int32_t sampleRate;
    float middleCIncrement;   // oscillator phase increment of middle C, phase as 2^32 per cycle
    float rateScale;          // 44100 / sampleRate
    float boostSine;          // sin(2 pi 150 Hz / sampleRate)
    float boostCosine;        // cos(2 pi 150 Hz / sampleRate)
    int32_t frameLength;      // samples per control frame, 128 at 44100 Hz
    float frameLengthInverse; // 1 / frameLength
    float dcCoefficient;      // pole of the DC blocker, 1 - 126 / sampleRate
};

// Largest frame the synthesizer's work buffers hold (frame length at up to 96468 Hz).
constexpr int32_t maxFrameLength = 280;

// Derives every constant from the rate; the frame length is the exact one, not yet kept within
// maxFrameLength.
void initialise(SampleRateConstants& constants, int32_t sampleRate);
// The same as a value, for set-up code and tests.
SampleRateConstants sampleRateConstantsAt(int32_t sampleRate);
