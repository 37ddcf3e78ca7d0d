#include "synth/effects/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/dsp/fast_math.h"

namespace {

struct Params {
    float reverbTime = 42, highCut = 112, lowCut = 32, reverbVolume = 63;
};

class ReverbTest : public ::testing::Test {
protected:
    void prepare(int rate, const Params& p)
    {
        constants = sampleRateConstantsAt(rate);
        reverb = std::make_unique<Reverb>();
        clear(*reverb);
        const float values[4] = {p.reverbTime, p.highCut, p.lowCut, p.reverbVolume};
        set(*reverb, values, constants);
    }

    // The stereo output of frames of send input, rendered in control frames of 128.
    std::vector<float> run(const std::vector<float>& send)
    {
        const int frames = static_cast<int>(send.size());
        std::vector<float> mix(2 * frames, 0.0f);
        for (int start = 0; start < frames; start += 128)
            render(*reverb, send.data() + start, mix.data() + 2 * start, std::min(128, frames - start));
        return mix;
    }

    SampleRateConstants constants{};
    std::unique_ptr<Reverb> reverb;
};

constexpr float baseGains[6] = {0.9663845897f, 0.9581863880f, 0.9537839293f,
                                0.9509331584f, 0.9942600727f, 0.9980447292f};

TEST_F(ReverbTest, ReverbTimeSixtyThreeGivesTheBaseGains)
{
    prepare(44100, {.reverbTime = 63});
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(std::bit_cast<uint32_t>(reverb->combGain[k]), std::bit_cast<uint32_t>(baseGains[k])) << k;
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::bit_cast<uint32_t>(reverb->allpassGain[k]), std::bit_cast<uint32_t>(baseGains[4 + k])) << k;
}

TEST_F(ReverbTest, SongValues)
{
    prepare(44100, {});
    const double e = (64.0 / 43.0) * (64.0 / 43.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(reverb->combGain[k], static_cast<float>(std::pow(baseGains[k], e))) << k;
    EXPECT_EQ(reverb->damping, 0.875f);
    EXPECT_EQ(reverb->lowCutCoefficient, 0.00390625f);
    EXPECT_EQ(reverb->inputGain, 63.0f / 128.0f);
}

TEST_F(ReverbTest, HighCutZeroIsSilent)
{
    prepare(44100, {.highCut = 0, .reverbVolume = 127});
    std::vector<float> send(3000, 0.0f);
    send[0] = 1.0f;
    send[1500] = -0.7f;
    const std::vector<float> mix = run(send);
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }));
}

// The four combs take the input with alternating signs, so the impulse cancels in their sum
// until comb 0, the shortest, brings it round for the first time.
TEST_F(ReverbTest, FirstCombRecirculationReachesTheOutputAfterItsRingLength)
{
    prepare(44100, {.lowCut = 0});
    std::vector<float> send(2000, 0.0f);
    const std::vector<float> biasOnly = run(send);
    prepare(44100, {.lowCut = 0});
    send[0] = 1.0f;
    const std::vector<float> withImpulse = run(send);
    for (int side = 0; side < 2; ++side) {
        int first = -1;
        for (int i = 0; i < 2000 && first < 0; ++i)
            if (std::fabs(withImpulse[2 * i + side] - biasOnly[2 * i + side]) > 1e-3f)
                first = i;
        EXPECT_EQ(first, side ? 1327 : 1309) << side;
    }
}

// Until comb 0 recirculates, every comb holds the same value with its own sign, so their sum
// is exactly zero whatever the input: the all-passes and the high-pass see nothing and the
// output stays +0.0 (no output in the frame of an impulse). The first nonzero output frame is
// the ring length of comb 0 on each side.
TEST_F(ReverbTest, CombSumCancelsExactlyUntilCombZeroComesRound)
{
    struct Case {
        const char* name;
        float reverbTime, highCut, lowCut;
    };
    const Case cases[] = {{"song values", 42, 112, 32}, {"undamped, long", 127, 128, 0}, {"short", 10, 30, 100}};
    for (const Case& c : cases) {
        prepare(44100, {.reverbTime = c.reverbTime, .highCut = c.highCut, .lowCut = c.lowCut, .reverbVolume = 127});
        std::vector<float> send(1400);
        for (size_t i = 0; i < send.size(); ++i)
            send[i] = i == 0 ? 1.0f : std::sin(0.37f * static_cast<float>(i)) * 0.5f;
        const std::vector<float> mix = run(send);
        for (int side = 0; side < 2; ++side) {
            const int first = side ? 1327 : 1309;
            for (int i = 0; i < first; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(mix[2 * i + side]), 0u)
                    << c.name << " side " << side << " frame " << i;
            }
            EXPECT_NE(mix[2 * first + side], 0.0f) << c.name << " side " << side;
        }
    }
}

TEST_F(ReverbTest, UnderflowRestartsTheStateWithCoefficientsKept)
{
    prepare(44100, {});
    std::vector<float> send(128, 0.0f);
    run(send);
    EXPECT_EQ(reverb->positions[0], 128); // an ordinary block keeps its state
    EXPECT_NE(reverb->combState[0], 0.0f);

    prepare(44100, {});
    send.assign(1500, 0.25f);
    run(send);
    ASSERT_EQ(reverb->positions[0], 1500 - 1309);
    // A normal value just above the smallest normal float: times a comb gain it falls below.
    reverb->rings[reverb->positions[0]] = 1.2e-38f;
    const auto coefficients = std::make_unique<Reverb>(*reverb);
    send.assign(64, 0.25f);
    const std::vector<float> mix = run(send);
    EXPECT_TRUE(std::any_of(mix.begin(), mix.end(), [](float v) { return v != 0.0f; })); // the block was heard
    EXPECT_TRUE(
        std::all_of(std::begin(reverb->positions), std::end(reverb->positions), [](int32_t p) { return p == 0; }));
    EXPECT_TRUE(
        std::all_of(std::begin(reverb->combState), std::end(reverb->combState), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(reverb->rings), std::end(reverb->rings), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(std::memcmp(reverb.get(), coefficients.get(), offsetof(Reverb, positions)), 0);
}

// Below 44.1 kHz the scaled one-pole coefficients are held at 1: at 22.05 kHz a high cut of
// 112 would otherwise give a damping of 1.75, whose comb loops grow to infinity.
TEST_F(ReverbTest, LowRatesBoundTheFilterCoefficientsAndStayFinite)
{
    struct Case {
        int rate;
        float highCut, lowCut, damping, lowCutCoefficient;
    };
    const Case cases[] = {
        {22050, 112, 32, 1.0f, 0.0078125f},  {22050, 60, 32, 0.9375f, 0.0078125f},    {11025, 112, 127, 1.0f, 1.0f},
        {44100, 128, 32, 1.0f, 0.00390625f}, {88200, 112, 32, 0.4375f, 0.001953125f},
    };
    for (const Case& c : cases) {
        prepare(c.rate, {.highCut = c.highCut, .lowCut = c.lowCut});
        EXPECT_EQ(reverb->damping, c.damping) << c.rate;
        EXPECT_EQ(reverb->lowCutCoefficient, c.lowCutCoefficient) << c.rate;
    }
    prepare(22050, {.highCut = 112});
    std::vector<float> send(22050 * 4, 0.0f);
    for (int i = 0; i < 2000; ++i)
        send[i] = std::sin(0.3f * static_cast<float>(i));
    const std::vector<float> mix = run(send);
    float peak = 0.0f;
    for (size_t i = mix.size() / 2; i < mix.size(); ++i) {
        ASSERT_TRUE(std::isfinite(mix[i])) << i;
        peak = std::max(peak, std::fabs(mix[i]));
    }
    EXPECT_LT(peak, 1.0f);
}

} // namespace
