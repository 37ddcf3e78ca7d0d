/*
 * Tests the LFO's seeding, the conversion of its parameters into increment, start phase, amplitude
 * and offset, the output of each shape at given phases, sample-and-hold drawing, key sync and
 * envelope mode. Every LFO comes from make, which initialises it with a fixed seed and then calls
 * set. Tests then drive it with tick, which computes output from the current phase and then
 * advances the phase by increment, and read output, phase and randomValue.
 */
#include "synth/dsp/lfo.h"

#include "synth/dsp/fast_math.h"

#include <array>
#include <numbers>
#include <gtest/gtest.h>

namespace {

// mode, key sync, envelope mode, rate, phase, polarity, amplification
using LfoParameters = std::array<float, lfoParameterCount>;

constexpr uint32_t seed = 0x2468ACE1u;

class LfoTest : public ::testing::Test {
protected:
    static LFO make(const LfoParameters& parameters)
    {
        LFO lfo{};
        initialise(lfo, LfoSeed{1, seed});
        set(lfo, parameters.data());
        return lfo;
    }
};

TEST_F(LfoTest, FixedSeedFeedsInitialise)
{
    // With the first LfoSeed field at 1, initialise copies the given seed into randomValue.
    EXPECT_EQ(make({4, 0, 0, 64, 0, 0, 128}).randomValue, seed);
    // The seed is the caller's, not a setting shared by every LFO.
    LFO other{};
    initialise(other, LfoSeed{1, 77u});
    EXPECT_EQ(other.randomValue, 77u);
    LFO lfo{};
    lfo.randomValue = seed;
    lfo.phase = 5;
    lfo.lastPhase = 9;
    // Even with the first field at 0, initialise returns phase and lastPhase to 0 from the 5 and 9
    // set above.
    initialise(lfo, LfoSeed{0, seed});
    EXPECT_EQ(lfo.phase, 0u);
    EXPECT_EQ(lfo.lastPhase, 0u);
}

TEST_F(LfoTest, RatePhaseAndPolarityConversions)
{
    struct Case {
        float rate;
        uint32_t increment;
        float phase;
        uint32_t startPhase;
    };
    // The increment doubles every 12.8 rate steps, 2^(20 + rate * 10 / 128). So 0 gives 2^20, 64
    // gives 2^25, 128 gives 2^30, and 32 gives 2^22.5. The phase parameter maps 128 to a full
    // turn, so 64 is half a cycle, 32 a quarter, and 128 wraps to 0.
    for (Case c : {Case{0, 1u << 20, 0, 0u},
                   {64, 1u << 25, 64, 0x80000000u},
                   {128, 1u << 30, 128, 0u},
                   {32, 5931642u, 32, 0x40000000u}}) { // 2^22.5 rounded
        const LFO lfo = make({0, 1, 0, c.rate, c.phase, 0, 100});
        EXPECT_EQ(lfo.increment, c.increment) << c.rate;
        EXPECT_EQ(lfo.startPhase, c.startPhase) << c.phase;
    }
    struct PolarityCase {
        float polarity;
        float amplitude, offset;
    };
    // Polarity 1 negates the amplitude, and 2 adds an offset of minus half the amplitude. 3
    // matches 0 here, and 258 matches 2.
    for (PolarityCase c : {PolarityCase{0, 100, 0}, {1, -100, 0}, {2, 100, -50}, {3, 100, 0}, {258, 100, -50}}) {
        const LFO lfo = make({0, 0, 0, 64, 0, c.polarity, 100});
        EXPECT_EQ(lfo.amplitude, c.amplitude) << c.polarity;
        EXPECT_EQ(lfo.offset, c.offset) << c.polarity;
    }
}

TEST_F(LfoTest, ShapesAtChosenPhases)
{
    struct Case {
        float mode;
        uint32_t phase;
        float shape;
    };
    // The saw (mode 0) keeps 23 bits of phase, so its highest value is 1 - 2^-23. The triangle
    // (mode 1) peaks just below 1 at half a cycle. At these phases modes 5 and 7 give the saw's
    // value.
    const Case cases[] = {
        {0, 0x00000000u, 0.0f},
        {0, 0x80000000u, 0.5f},
        {0, 0xFFFFFFFFu, 1.0f - 0x1p-23f},
        {5, 0x40000000u, 0.25f},
        {7, 0xC0000000u, 0.75f},
        {1, 0x40000000u, 0.5f},
        {1, 0x80000000u, 1.0f - 0x1p-23f},
        {1, 0xC0000000u, 0.5f - 0x1p-23f},
        {1, 0xFFFFFFFFu, 0.0f},
        {2, 0x7FFFFFFFu, 0.0f},
        {2, 0x80000000u, 1.0f - 0x1p-23f},
        {3, 0x00000000u, 0.5f},
        {3, 0x80000000u, 0.5f},
    };
    for (const Case& c : cases) {
        LFO lfo = make({c.mode, 0, 0, 64, 0, 0, 128});
        lfo.phase = c.phase;
        tick(lfo);
        EXPECT_EQ(lfo.output, c.shape * 128.0f) << "mode " << c.mode << " phase " << c.phase;
    }
    // The sine rises first and peaks near a quarter cycle.
    LFO sine = make({3, 0, 0, 64, 0, 0, 128});
    sine.phase = 0x40000000u;
    tick(sine);
    EXPECT_NEAR(sine.output, 128.0f, 1e-3f);
}

TEST_F(LfoTest, ShapesStepByStepOverTheCycle)
{
    uint32_t phase = 0x00123457u;
    for (int step = 0; step < 64; ++step, phase += 0x0F1E2D3Bu) {
        // Top 23 bits of phase over 2^23, giving the saw in [0, 1).
        const float saw = static_cast<float>(phase >> 9) / 8388608.0f;
        // The triangle doubles the phase, and in the second half inverts it so it falls back.
        uint32_t t = phase << 1;
        if (phase >= 0x80000000u)
            t = ~t;
        const float triangle = static_cast<float>(t >> 9) / 8388608.0f;
        const float sine = dsp::sineFast(saw * static_cast<float>(2.0 * std::numbers::pi)) * 0.5f + 0.5f;
        const float shapes[4] = {saw, triangle, phase < 0x80000000u ? 0.0f : 1.0f - 0x1p-23f, sine};
        for (int mode = 0; mode < 4; ++mode) {
            LFO lfo = make({static_cast<float>(mode), 0, 0, 64, 0, 2, 90});
            lfo.phase = phase;
            tick(lfo);
            // Polarity 2 with amplification 90 gives shape * 90 - 45.
            EXPECT_EQ(lfo.output, shapes[mode] * 90.0f + -90.0f * 0.5f) << mode << " " << phase;
            // Rate 64 gives an increment of 2^25, added once per tick after the output is taken.
            EXPECT_EQ(lfo.phase, phase + (1u << 25));
        }
    }
}

TEST_F(LfoTest, KeySyncedSampleAndHoldDrawsAtOnce)
{
    // Key sync with phase 64 sets the phase to half a cycle and lastPhase to all ones. The next
    // tick therefore counts as a wrap and draws one LCG step from the seed.
    LFO lfo = make({4, 1, 0, 0, 64, 0, 128});
    keySync(lfo);
    EXPECT_EQ(lfo.phase, 0x80000000u);
    EXPECT_EQ(lfo.lastPhase, 0xFFFFFFFFu);
    tick(lfo);
    EXPECT_EQ(lfo.randomValue, dsp::lcgNext(seed));
    EXPECT_EQ(lfo.output, dsp::phaseToUnit(dsp::lcgNext(seed)) * 128.0f);
}

TEST_F(LfoTest, FreeSampleAndHoldDrawsOnlyAfterWrap)
{
    // Rate 128 gives an increment of 2^30. From phase 0, the phase returns to 0 on every fourth
    // tick.
    LFO lfo = make({4, 0, 0, 128, 0, 0, 128}); // a quarter cycle per frame
    keySync(lfo);                              // no key sync: nothing happens
    uint32_t expected = seed;
    for (int n = 0; n < 12; ++n) {
        // Ticks 4 and 8 see the phase back at 0 after 0xC0000000.
        if (n > 0 && n % 4 == 0)
            expected = dsp::lcgNext(expected);
        tick(lfo);
        ASSERT_EQ(lfo.randomValue, expected) << n;
    }
}

TEST_F(LfoTest, KeySyncAtPhase64StartsSawHalfway)
{
    struct Case {
        float polarity;
        float output;
    };
    // The saw at half a cycle is 0.5. Times 100 that is 50, negated it is -50, and bipolar it is
    // 50 - 50 = 0.
    for (Case c : {Case{0, 50.0f}, {1, -50.0f}, {2, 0.0f}}) {
        LFO lfo = make({0, 1, 0, 64, 64, c.polarity, 100});
        lfo.phase = 0x1234u;
        keySync(lfo);
        tick(lfo);
        EXPECT_EQ(lfo.output, c.output) << c.polarity;
    }
}

TEST_F(LfoTest, BipolarTriangleRange)
{
    // Bipolar with amplification 126 spans -63 to 63. Phase 0 reaches -63 exactly, while the top
    // stays one step of 2^-23 short.
    LFO lfo = make({1, 0, 0, 127, 0, 2, 126});
    float lowest = 1e9f, highest = -1e9f;
    for (int n = 0; n < 2000; ++n) {
        tick(lfo);
        lowest = std::min(lowest, lfo.output);
        highest = std::max(highest, lfo.output);
    }
    EXPECT_EQ(lowest, -63.0f);
    EXPECT_LT(highest, 63.0f);
    EXPECT_GT(highest, 62.9f);
}

TEST_F(LfoTest, EnvelopeModeRunsOnceAndHolds)
{
    // In envelope mode the key-synced saw rises on every tick until the phase sticks at
    // 0xFFFFFFFF. It then holds the top value.
    LFO lfo = make({0, 1, 1, 100, 0, 0, 100});
    keySync(lfo);
    float previous = -1.0f;
    int ticks = 0;
    for (; ticks < 100000 && lfo.phase != 0xFFFFFFFFu; ++ticks) {
        tick(lfo);
        ASSERT_GT(lfo.output, previous) << ticks;
        previous = lfo.output;
    }
    ASSERT_EQ(lfo.phase, 0xFFFFFFFFu);
    for (int n = 0; n < 50; ++n) {
        tick(lfo);
        ASSERT_EQ(lfo.output, (1.0f - 0x1p-23f) * 100.0f);
        ASSERT_EQ(lfo.phase, 0xFFFFFFFFu);
    }
    // Without envelope mode the same saw wraps and starts again from 0.
    LFO free = make({0, 1, 0, 100, 0, 0, 100});
    keySync(free);
    // The free saw runs one tick more than the envelope took, so it has wrapped and is low again.
    for (int n = 0; n <= ticks; ++n)
        tick(free);
    EXPECT_LT(free.output, 10.0f);
}

} // namespace
