// The FM oscillator's lane render against the one-voice oscillator: modulators that put the
// angle within one turn, across several turns either way, on whole turns, and out of reach of
// the lane arithmetic (huge, infinite, NaN), plus ring modulation and frames with a tail.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "synth/dsp/fast_math.h"
#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/oscillator.h"
#include "kernel_sets.h"
#include "sample_compare.h"

namespace {

// Modulator sample n of a case.
using Modulator = float (*)(int n);

struct FmCase {
    const char* name;
    uint32_t phase;
    int32_t increment;
    float volume;
    int32_t ring;
    Modulator modulator;
};

// (2m + 1 + x) turns, so m from -4 to 4 reaches about nine turns either way.
float sweep(int n) { return -4.0f + 0.000731f * static_cast<float>(n % 10944); }

// Whole and half turns: m = k / 2 with the phase at 0 gives 2m + 1 = k + 1 exactly.
float wholeTurns(int n) { return 0.5f * static_cast<float>(n % 17 - 8); }

// Now and then a value the lanes hand to the one-sample function; the rest of its vector with it.
float rare(int n)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1e30f,
                            -3e7f,
                            2e6f};
    return n % 29 == 0 ? values[(n / 29) % 6] : 0.3f * std::sin(0.05f * static_cast<float>(n));
}

float signedZeros(int n) { return n % 2 == 0 ? 0.0f : -0.0f; }

// Scattered angles from -5 to 7 turns: the lanes' sine steps see arguments of every size and
// rounding, not only those of a smooth sweep.
float scattered(int n)
{
    const uint32_t hashed = (static_cast<uint32_t>(n) + 1u) * 2654435761u;
    return -3.0f + 6.0f * static_cast<float>(hashed >> 8) * 0x1p-24f;
}

const FmCase fmCases[] = {
    {"sweep", 0x12345678u, 0x00ABCDEF, 0.8f, 0, sweep},
    {"sweep, ring", 0xFFFFFF00u, 0x01000001, 1.0f, 1, sweep},
    {"whole turns", 0u, 0, 0.6f, 0, wholeTurns},
    {"whole turns, fast phase", 0u, static_cast<int32_t>(0x80000000u), 0.6f, 1, wholeTurns},
    {"out of reach", 0x40000000u, 0x00100000, 0.9f, 0, rare},
    {"out of reach, ring", 0x40000000u, 0x00100000, 0.9f, 1, rare},
    {"signed zeros", 0xC0000000u, 0x00000200, 0.5f, 0, signedZeros},
    {"scattered", 0x9E3779B9u, 0x00031337, 0.7f, 0, scattered},
};

TEST(FmLanes, EveryPathGivesTheOscillatorBits)
{
    constexpr int frame = 131; // not a multiple of any lane count: the tail runs too
    for (const KernelSet& set : kernelSets()) {
        const LaneKernels& lanes = *set.kernels;
        for (const FmCase& c : fmCases) {
            SCOPED_TRACE(set.name + ", " + c.name);
            Oscillator oscillator{};
            initialise(oscillator, 0);
            oscillator.mode = oscillatorMode::fm;
            oscillator.ring = c.ring;
            oscillator.increment = c.increment;
            oscillator.volume = c.volume;
            oscillator.phase = c.phase;
            uint32_t phase = c.phase;
            const uint32_t increment = static_cast<uint32_t>(c.increment);
            std::vector<float> expected, got;
            for (int f = 0; f < 90; ++f) {
                float scalarBuffer[frame];
                float laneBuffer[frame];
                for (int n = 0; n < frame; ++n)
                    scalarBuffer[n] = laneBuffer[n] = c.modulator(f * frame + n);
                render(oscillator, scalarBuffer, frame, nullptr, nullptr);
                lanes.fm(laneBuffer, frame, phase, increment, c.volume, c.ring != 0);
                phase += static_cast<uint32_t>(frame) * increment;
                expected.insert(expected.end(), scalarBuffer, scalarBuffer + frame);
                got.insert(got.end(), laneBuffer, laneBuffer + frame);
            }
            const long at = firstDifference(expected, got);
            EXPECT_LT(at, 0) << "first difference at sample " << at << ": modulator "
                             << c.modulator(static_cast<int>(at)) << ", scalar "
                             << expected[static_cast<size_t>(at < 0 ? 0 : at)] << ", lanes "
                             << got[static_cast<size_t>(at < 0 ? 0 : at)];
        }
    }
}

// The batched sines the LFOs take: every angle an LFO's phase gives (a sweep of phases), and
// angles the lanes hand to the one-sample function (zero, tiny, beyond sixteen turns, not
// finite), in counts that leave a part of a vector.
TEST(SineLanes, EveryPathGivesSineFastBits)
{
    std::vector<float> angles;
    for (uint32_t phase = 0; phase < 0xFFFFF000u; phase += 0x00012345u)
        angles.push_back(dsp::phaseToUnit(phase) * dsp::twoPi);
    for (float special : {0.0f, -0.0f, 1e-30f, -2.5f, 200.0f, -1e7f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()})
        angles.insert(angles.begin() + static_cast<long>(angles.size() / 3), special);
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        for (int count : {1, 7, 128, static_cast<int>(angles.size())}) {
            std::vector<float> expected(static_cast<size_t>(count)), got(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                expected[static_cast<size_t>(i)] = dsp::sineFast(angles[static_cast<size_t>(i)]);
            set.kernels->sines(angles.data(), got.data(), count);
            const long at = firstDifference(expected, got);
            EXPECT_LT(at, 0) << count << " angles: first difference at " << at << ", angle "
                             << angles[static_cast<size_t>(at < 0 ? 0 : at)];
        }
    }
}

} // namespace
