#include "synth/engine/level_meter.h"

#include <cmath>

void meterPeak(float* levels, const float* samples, int count)
{
    constexpr float decay = 0.9999f; // 0x3F7FF972
    float left = levels[0];
    float right = levels[1];
    for (int i = 0; i < count; ++i) {
        const float l = std::fabs(samples[2 * i]);
        const float r = std::fabs(samples[2 * i + 1]);
        left = (l > left ? l : left) * decay;
        right = (r > right ? r : right) * decay;
    }
    levels[0] = left;
    levels[1] = right;
}

void meterMeanSquare(float* levels, const float* samples, int count)
{
    float left = 0.0f;
    float right = 0.0f;
    for (int i = 0; i < count; ++i) {
        left = left + samples[2 * i] * samples[2 * i];
        right = right + samples[2 * i + 1] * samples[2 * i + 1];
    }
    levels[0] = left / static_cast<float>(count);
    levels[1] = right / static_cast<float>(count);
}

void meterLevels(int32_t mode, float* levels, const float* samples, int count)
{
    using MeterFunction = void (*)(float*, const float*, int);
    static constexpr MeterFunction meters[2] = {meterPeak, meterMeanSquare};
    meters[mode != 0](levels, samples, count);
}
