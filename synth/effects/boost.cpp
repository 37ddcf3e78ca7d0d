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

namespace {

void renderSide(Boost& boost, int side, float* samples, int count)
{
    const float a1 = boost.a1;
    const float a2 = boost.a2;
    const float b0 = boost.b0;
    const float b1 = boost.b1;
    const float b2 = boost.b2;
    float x1 = boost.x1[side];
    float x2 = boost.x2[side];
    float y1 = boost.y1[side];
    float y2 = boost.y2[side];
    for (int i = 0; i < count; ++i) {
        float& sample = samples[2 * i + side];
        // The bias keeps the recursion away from denormals; it stays in the input state.
        const float x = sample + antiDenormal;
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sample = y;
    }
    boost.x1[side] = x1;
    boost.x2[side] = x2;
    boost.y1[side] = y1;
    boost.y2[side] = y2;
}

} // namespace

void render(Boost& boost, float* samples, int count)
{
    if (boost.boostAmount == 0)
        return;
    renderSide(boost, 0, samples, count);
    renderSide(boost, 1, samples, count);
}
