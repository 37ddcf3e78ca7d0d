#include "synth/engine/level_meter.h"
#include "synth/dsp/clones.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr float peakDecay = meterPeakDecay;

// Left and right of two signals side by side.
using SidePairs = float __attribute__((vector_size(16)));
using SidePairBits = uint32_t __attribute__((vector_size(16)));
// One signal's stereo frame.
using Frame = float __attribute__((vector_size(8)));

// Frame i of two signals, each frame with one 64-bit load.
inline SidePairs framePair(const float* first, const float* second, int i)
{
    Frame a, b;
    std::memcpy(&a, first + 2 * i, sizeof a);
    std::memcpy(&b, second + 2 * i, sizeof b);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

} // namespace

void meterPeak(float* levels, const float* samples, int count)
{
    constexpr float decay = peakDecay;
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

namespace {

// Two signals per vector, the odd one out twice; every lane takes the magnitude (the sign bit
// cleared, as fabs does), the larger of it and the held peak (the peak when either is NaN) and
// the decay, as meterPeak does on its own. Four vectors side by side, so that the compiler keeps
// the peaks in registers from sample to sample; where fewer signals are left, the spare vectors
// meter the first signal again and keep their results to themselves.
constexpr int meterPairCount = 4;

GLIMMER_CLONED void meterPairs(float* const* levels, const float* const* samples, int signals, int count)
{
    SidePairs peaks[meterPairCount];
    const float* firsts[meterPairCount];
    const float* seconds[meterPairCount];
    for (int p = 0; p < meterPairCount; ++p) {
        const int a = 2 * p < signals ? 2 * p : 0;
        const int b = a + 1 < signals ? a + 1 : a;
        firsts[p] = samples[a];
        seconds[p] = samples[b];
        peaks[p] = SidePairs{levels[a][0], levels[a][1], levels[b][0], levels[b][1]};
    }
    const SidePairs decay = {peakDecay, peakDecay, peakDecay, peakDecay};
    const SidePairBits magnitudeBits = {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu};
    for (int i = 0; i < count; ++i) {
#pragma GCC unroll 4
        for (int p = 0; p < meterPairCount; ++p) {
            const SidePairs v = framePair(firsts[p], seconds[p], i);
            const SidePairs m = std::bit_cast<SidePairs>(std::bit_cast<SidePairBits>(v) & magnitudeBits);
            peaks[p] = (m > peaks[p] ? m : peaks[p]) * decay;
        }
    }
    for (int p = 0; p < meterPairCount && 2 * p < signals; ++p) {
        const int a = 2 * p;
        levels[a][0] = peaks[p][0];
        levels[a][1] = peaks[p][1];
        if (a + 1 < signals) {
            levels[a + 1][0] = peaks[p][2];
            levels[a + 1][1] = peaks[p][3];
        }
    }
}

} // namespace

void meterPeaks(float* const* levels, const float* const* samples, int signals, int count)
{
    for (int done = 0; done < signals; done += 2 * meterPairCount)
        meterPairs(levels + done, samples + done, signals - done, count);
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
