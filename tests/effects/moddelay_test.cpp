#include "synth/effects/moddelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "synth/dsp/fast_math.h"

namespace {

struct Params {
    float amount = 64, feedback = 64, leftDelay = 0, rightDelay = 0, rate = 0, depth = 0, stereoPhase = 64;
};

class ModDelayTest : public ::testing::Test {
protected:
    void prepare(uint32_t ringLength)
    {
        constants = sampleRateConstantsAt(44100);
        left.assign(ringLength, 0.0f);
        right.assign(ringLength, 0.0f);
        delay = {};
        attachLines(delay, left.data(), right.data(), ringLength - 1);
        initialise(delay);
    }

    void apply(const Params& p)
    {
        const float values[7] = {p.amount, p.feedback, p.leftDelay, p.rightDelay, p.rate, p.depth, p.stereoPhase};
        set(delay, values, constants);
    }

    // Renders count frames in blocks of one control frame.
    void renderBlocks(std::vector<float>& samples)
    {
        const int frames = static_cast<int>(samples.size() / 2);
        for (int start = 0; start < frames; start += 128)
            renderChannel(delay, samples.data() + 2 * start, std::min(128, frames - start));
    }

    static int firstPeak(const std::vector<float>& samples, int side)
    {
        int best = 0;
        for (size_t i = 0; i < samples.size() / 2; ++i)
            if (std::fabs(samples[2 * i + side]) > std::fabs(samples[2 * best + side]))
                best = static_cast<int>(i);
        return best;
    }

    std::vector<float> left;
    std::vector<float> right;
    SampleRateConstants constants{};
    ModDelay delay;
};

TEST_F(ModDelayTest, AmountParameterGivesSignedWetAndDryAndFeedback)
{
    prepare(2048);
    struct Case {
        float amount, feedback, wet, dry, feedbackGain;
    };
    const Case cases[] = {
        {64, 64, 0.0f, 1.0f, 0.0f},
        {0, 0, -1.0f, 0.0f, -1.0f},
        {127, 128, 63.0f / 64.0f, 1.0f / 64.0f, 1.0f},
        {32, 96, -0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        apply({.amount = c.amount, .feedback = c.feedback});
        EXPECT_EQ(std::bit_cast<uint32_t>(delay.wetGain), std::bit_cast<uint32_t>(c.wet)) << c.amount;
        EXPECT_EQ(delay.dryGain, c.dry) << c.amount;
        EXPECT_EQ(delay.feedbackGain, c.feedbackGain) << c.feedback;
    }
}

TEST_F(ModDelayTest, AmountSixtyFourPassesBitIdenticalWithStateFrozen)
{
    prepare(2048);
    apply(
        {.amount = 100, .feedback = 90, .leftDelay = 20, .rightDelay = 30, .rate = 90, .depth = 40, .stereoPhase = 10});
    std::vector<float> warmUp(2 * 300);
    for (size_t i = 0; i < warmUp.size(); ++i)
        warmUp[i] = std::sin(0.01f * static_cast<float>(i));
    renderBlocks(warmUp);

    apply(
        {.amount = 64, .feedback = 90, .leftDelay = 20, .rightDelay = 30, .rate = 90, .depth = 40, .stereoPhase = 10});
    const std::vector<float> leftBefore = left, rightBefore = right;
    const uint32_t phase = delay.phase, position = delay.writePosition;
    std::vector<float> samples(2 * 256);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::cos(0.3f * static_cast<float>(i)) - 0.25f;
    const std::vector<float> input = samples;
    renderBlocks(samples);

    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(samples[i]), std::bit_cast<uint32_t>(input[i])) << i;
    EXPECT_EQ(left, leftBefore);
    EXPECT_EQ(right, rightBefore);
    EXPECT_EQ(delay.phase, phase);
    EXPECT_EQ(delay.writePosition, position);
}

// With depth 0 the wet part is the biased input delayed by whole samples: 10 steps of 8 on a
// channel ring, the left line one sample shorter than the right.
TEST_F(ModDelayTest, DepthZeroDelaysRightEightyAndLeftSeventyNineSamples)
{
    prepare(2048);
    apply({.amount = 0, .feedback = 64, .leftDelay = 10, .rightDelay = 10});
    std::vector<float> samples(2 * 512, 0.0f);
    samples[0] = samples[1] = 1.0f;
    renderBlocks(samples);

    EXPECT_EQ(firstPeak(samples, 1), 80);
    EXPECT_EQ(firstPeak(samples, 0), 79);
    EXPECT_EQ(samples[2 * 80 + 1], -(1.0f + antiDenormal));
    EXPECT_EQ(samples[2 * 79], -(1.0f + antiDenormal));
    // Outside the echo the wet path carries the bias alone once the rings have it.
    EXPECT_EQ(samples[2 * 81 + 1], -antiDenormal);
    EXPECT_EQ(samples[2 * 40 + 1], 0.0f);
}

// At delay 0 one tap is the slot about to be written, which still holds the sample of a full
// ring length ago (the left line one sample less).
TEST_F(ModDelayTest, ZeroDelayReadsTheOldestSlotsOfTheRing)
{
    prepare(2048);
    for (int i = 0; i < 2048; ++i) {
        left[i] = static_cast<float>(i + 1);
        right[i] = -static_cast<float>(i + 1);
    }
    apply({.amount = 0, .feedback = 64});
    std::vector<float> samples(2 * 2100, 0.0f);
    samples[0] = samples[1] = 1.0f;
    renderBlocks(samples);

    EXPECT_EQ(samples[1], 1.0f);  // minus right slot 0, written before the block
    EXPECT_EQ(samples[0], -2.0f); // minus left slot 1
    // The impulse of frame 0 comes round a ring length later; on the left it is interpolated
    // against the large old neighbour, so only to float accuracy.
    EXPECT_FLOAT_EQ(samples[2 * 2047], -1.0f);
    EXPECT_EQ(samples[2 * 2048 + 1], -(1.0f + antiDenormal));
}

TEST_F(ModDelayTest, StereoPhaseZeroSweepsTheSidesInOppositeDirections)
{
    prepare(2048);
    // On a rising ramp the interpolated tap gives the delay back: delay = n - value read.
    auto delays = [&](float stereoPhase, std::vector<float>& leftDelay, std::vector<float>& rightDelay) {
        initialise(delay);
        apply({.amount = 0,
               .feedback = 64,
               .leftDelay = 20,
               .rightDelay = 20,
               .rate = 127,
               .depth = 64,
               .stereoPhase = stereoPhase});
        const int frames = 6000;
        std::vector<float> samples(2 * frames);
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<float>(i);
        renderBlocks(samples);
        for (int i = 1000; i < frames; ++i) {
            leftDelay.push_back(static_cast<float>(i) + samples[2 * i]);
            rightDelay.push_back(static_cast<float>(i) + samples[2 * i + 1]);
        }
    };
    std::vector<float> leftOpposite, rightOpposite, leftSame, rightSame;
    delays(0, leftOpposite, rightOpposite);
    delays(64, leftSame, rightSame);
    EXPECT_EQ(delay.rightPhaseOffset, 0);

    const auto [low, high] = std::minmax_element(leftOpposite.begin(), leftOpposite.end());
    EXPECT_NEAR(*low, 159.0f, 0.05f);          // 20 x 8, one sample earlier on the left
    EXPECT_NEAR(*high, 159.0f + 512.0f, 1.0f); // plus up to the depth of 512 samples
    for (size_t i = 0; i < leftOpposite.size(); ++i) {
        // Opposite phases: the two delays always add up to the same total.
        ASSERT_NEAR(leftOpposite[i] + rightOpposite[i], 160.0f + 159.0f + 512.0f, 0.1f) << i;
        ASSERT_NEAR(rightSame[i] - leftSame[i], 1.0f, 0.1f) << i;
    }
}

TEST_F(ModDelayTest, StereoPhaseAndRateScaling)
{
    prepare(2048);
    struct Case {
        float stereoPhase;
        uint32_t offset;
    };
    const Case cases[] = {{0, 0x80000000u}, {64, 0}, {96, 0x40000000u}, {32, 0xC0000000u}, {128, 0x80000000u}};
    for (const Case& c : cases) {
        apply({.stereoPhase = c.stereoPhase});
        EXPECT_EQ(static_cast<uint32_t>(delay.rightPhaseOffset), c.offset) << c.stereoPhase;
    }
    // The LFO frequency does not depend on the sample rate.
    apply({.rate = 127});
    const double hz44 = delay.phaseIncrement * 44100.0 / 4294967296.0;
    EXPECT_NEAR(hz44, 20.2678 * std::exp2(10.0 * (127.0 / 128.0 - 1.0)), 0.001);
    constants = sampleRateConstantsAt(22050);
    apply({.rate = 127});
    EXPECT_NEAR(delay.phaseIncrement * 22050.0 / 4294967296.0, hz44, 0.001);
    apply({.rate = 64});
    EXPECT_NEAR(delay.phaseIncrement * 22050.0 / 4294967296.0, 0.633, 0.001);
}

// The global delay with the song's block: wet 0.5625, feedback 0.25 and base delays of 62 and
// 66 steps of 248 samples; its echoes are measured in the main mix.
TEST_F(ModDelayTest, GlobalDelayWithTheSongValues)
{
    prepare(32768);
    apply({.amount = 100, .feedback = 80, .leftDelay = 62, .rightDelay = 66, .rate = 0, .depth = 0, .stereoPhase = 64});
    EXPECT_EQ(delay.wetGain, 0.5625f);
    EXPECT_EQ(delay.feedbackGain, 0.25f);
    EXPECT_EQ(delay.leftBaseDelay, 15376);
    EXPECT_EQ(delay.rightBaseDelay, 16368);
    EXPECT_EQ(delay.modDepth, 0);
    EXPECT_EQ(delay.rightPhaseOffset, 0);

    const int frames = 36000;
    std::vector<float> send(frames, 0.0f), mix(2 * frames, 0.0f);
    send[0] = 1.0f;
    for (int start = 0; start < frames; start += 128)
        renderGlobal(delay, send.data() + start, mix.data() + 2 * start, std::min(128, frames - start));

    EXPECT_EQ(firstPeak(mix, 0), 15375);
    EXPECT_EQ(firstPeak(mix, 1), 16368);
    EXPECT_EQ(mix[2 * 15375], 0.5625f * (1.0f + antiDenormal));
    EXPECT_EQ(mix[0], 0.0f); // no dry term in the global delay
    // The second echo has been round the loop once more, at feedback 0.25.
    std::vector<float> late(mix.begin() + 2 * 20000, mix.end());
    EXPECT_EQ(firstPeak(late, 0) + 20000, 2 * 15375);
    EXPECT_NEAR(mix[2 * 2 * 15375], 0.5625f * 0.25f, 1e-5f);
}

// A set with the very same inputs keeps what was computed; any other input, the rate or a new
// ring computes everything anew, as a record that never saw the earlier inputs would.
TEST(ModDelaySet, FollowsEveryInputTheRateAndTheRing)
{
    const auto coefficients = [](const ModDelay& d) {
        return std::vector<uint32_t>{
            std::bit_cast<uint32_t>(d.wetGain),      std::bit_cast<uint32_t>(d.dryGain),
            std::bit_cast<uint32_t>(d.feedbackGain), static_cast<uint32_t>(d.leftBaseDelay),
            static_cast<uint32_t>(d.rightBaseDelay), d.phaseIncrement,
            static_cast<uint32_t>(d.modDepth),       static_cast<uint32_t>(d.rightPhaseOffset)};
    };
    std::vector<float> left(8192), right(8192), otherLeft(4096), otherRight(4096);
    const SampleRateConstants at44 = sampleRateConstantsAt(44100);
    const SampleRateConstants at48 = sampleRateConstantsAt(48000);
    const float before[modDelayParameterCount] = {90, 70, 40, 50, 60, 30, 20};
    const auto fresh = [&](const float* values, const SampleRateConstants& rate, std::vector<float>& l,
                           std::vector<float>& r) {
        ModDelay d{};
        attachLines(d, l.data(), r.data(), static_cast<uint32_t>(l.size()) - 1);
        initialise(d);
        set(d, values, rate);
        return coefficients(d);
    };
    for (int slot = 0; slot < modDelayParameterCount; ++slot) {
        float after[modDelayParameterCount];
        std::copy(before, before + modDelayParameterCount, after);
        after[slot] += 1.0f;
        ModDelay kept{};
        attachLines(kept, left.data(), right.data(), 8191);
        initialise(kept);
        set(kept, before, at44);
        set(kept, after, at44);
        EXPECT_EQ(coefficients(kept), fresh(after, at44, left, right)) << "slot " << slot;
        set(kept, after, at48);
        EXPECT_EQ(coefficients(kept), fresh(after, at48, left, right)) << "rate, slot " << slot;
    }
    ModDelay moved{};
    attachLines(moved, left.data(), right.data(), 8191);
    initialise(moved);
    set(moved, before, at44);
    attachLines(moved, otherLeft.data(), otherRight.data(), 4095);
    set(moved, before, at44);
    EXPECT_EQ(coefficients(moved), fresh(before, at44, otherLeft, otherRight));
    EXPECT_NE(coefficients(moved), fresh(before, at44, left, right)) << "the ring length changes the delays";
}

} // namespace
