/*
 * Every constant comes from one double reciprocal of the rate and is rounded to float once;
 * sampleRateConstantsAt wraps initialise for callers that want a value.
 */
#include "synth/dsp/sample_rate.h"

#include "synth/dsp/fast_math.h"

#include <cmath>
#include <numbers>

void initialise(SampleRateConstants& constants, int32_t sampleRate)
{
    SampleRateConstants& c = constants;
    c.sampleRate = sampleRate;
    const double r = 1.0 / sampleRate;
    c.middleCIncrement = static_cast<float>((261.6255798339844 * 2147483648.0) * r);
    c.rateScale = static_cast<float>(44100.0 * r);
    // The boost corner as an angle per sample: 2π·150/44100 ≈ 0.0214 radians at 44100 Hz.
    const double angle = r * 2.0 * std::numbers::pi * 150.0;
    c.boostCosine = static_cast<float>(std::cos(angle));
    c.boostSine = static_cast<float>(std::sin(angle));
    c.dcCoefficient = static_cast<float>(1.0 - r * 126.0);
    // 44100 Hz gives exactly 128.5, which rounds to the even 128.
    c.frameLength = dsp::roundToInt(static_cast<double>(sampleRate) * 128.0 / 44100.0 + 0.5);
    // Taken from the unclamped frame length, so it matches whatever initialise computed.
    c.frameLengthInverse = 1.0f / static_cast<float>(c.frameLength);
}

SampleRateConstants sampleRateConstantsAt(int32_t sampleRate)
{
    SampleRateConstants constants;
    initialise(constants, sampleRate);
    return constants;
}
