// The speech channel's formant filter bank: seven two-pole resonators in two branches, fed by
// the channel's own voices and a filtered noise, then two high-pass stages and an output
// resonator.
#pragma once

#include "synth/speech/speech.h"

// Gain of a row level: 70 is unity and every 6 units double it.
float levelGain(float level);

// Pole radius from the bandwidth (Hz), angle from the frequency (Hz); the gain at 0 Hz is gain.
ResonatorCoefficients resonatorCoefficients(const FormantConstants& constants, float frequency, float bandwidth,
                                            float gain);

// The fixed output resonator (12000 Hz, 4000 Hz wide, gain 2); formantScale does not move it.
void computeOutputResonator(Speech& speech);

inline float resonatorStep(ResonatorState& state, float a, float b, float c, float x)
{
    const float y = a * x + b * state.y1 + c * state.y2;
    state.y2 = state.y1;
    state.y1 = y;
    return y;
}

// Positions of the source gains inside a coefficient frame.
enum SourceGain : int {
    gainAV = sourceGainOffset, // voiced source
    gainAH,                    // aspiration noise into the voiced branch
    gainAF,                    // frication noise into the upper branch
    gainAB,                    // upper branch input straight to the output
};
