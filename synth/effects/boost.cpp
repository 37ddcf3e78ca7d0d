#include "synth/effects/boost.h"

#include "synth/dsp/parameter_layout.h"

#include <cmath>

#include "synth/dsp/fast_math.h"

// The record starts cleared with the instance; there is nothing more to prepare.
void initialise(Boost&) {}

void set(Boost& boost, float value, const SampleRateConstants& rate)
{
    boost.boostAmount = dsp::roundToInt(value);
    // Off keeps the old coefficients, so switching on again resumes the old filter.
    if (boost.boostAmount == 0)
        return;
    // Shelf gain A^2 = 2^(value/64): +6 dB at 64, +12 dB at 128.
    const float a = dsp::exp2(slotFraction(value));
    const float c = rate.boostCosine;
    const float s = rate.boostSine;
    // sqrt(A^2 + 1 - (A - 1)^2) s with a shelf slope of 1.
    const float betaS = std::sqrt(2.0f * a) * s;
    const float a0 = (a + 1.0f) + (a - 1.0f) * c + betaS;
    const float a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c);
    const float a2 = (a + 1.0f) + (a - 1.0f) * c - betaS;
    const float b0 = a * ((a + 1.0f) - (a - 1.0f) * c + betaS);
    const float b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c);
    const float b2 = a * ((a + 1.0f) - (a - 1.0f) * c - betaS);
    boost.a1 = a1 / a0;
    boost.a2 = a2 / a0;
    boost.b0 = b0 / a0;
    boost.b1 = b1 / a0;
    boost.b2 = b2 / a0;
}

// Both sides in one loop, so that their recursions overlap; each side does exactly its own
// float operations in order.
void render(Boost& boost, float* samples, int count)
{
    if (boost.boostAmount == 0)
        return;
    const float a1 = boost.a1;
    const float a2 = boost.a2;
    const float b0 = boost.b0;
    const float b1 = boost.b1;
    const float b2 = boost.b2;
    float x1[2] = {boost.x1[0], boost.x1[1]};
    float x2[2] = {boost.x2[0], boost.x2[1]};
    float y1[2] = {boost.y1[0], boost.y1[1]};
    float y2[2] = {boost.y2[0], boost.y2[1]};
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            float& sample = samples[2 * i + side];
            // The bias keeps the recursion away from denormals; it stays in the input state.
            const float x = sample + antiDenormal;
            const float y = b0 * x + b1 * x1[side] + b2 * x2[side] - a1 * y1[side] - a2 * y2[side];
            x2[side] = x1[side];
            x1[side] = x;
            y2[side] = y1[side];
            y1[side] = y;
            sample = y;
        }
    }
    for (int side = 0; side < 2; ++side) {
        boost.x1[side] = x1[side];
        boost.x2[side] = x2[side];
        boost.y1[side] = y1[side];
        boost.y2[side] = y2[side];
    }
}
