/*
 * Tests the level meters, the master cut filter and the synth's level queries. meterPeak,
 * meterPeaks, meterLevels and meterMeanSquare are checked against references computed in the test,
 * and MasterFilter's set and render are checked for coefficients, outputs and stored state. The
 * Levels tests drive an EngineFixture with MIDI and rendering, then read levels back through
 * synthGetChannelLevels and synthGetMainLevels. Sample buffers are interleaved stereo, with left
 * at even indices. Most checks compare exact values or bits, so each reference must use the same
 * float operations, in the same order, as the code it checks.
 */
#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine_fixture.h"
#include "synth/engine/level_meter.h"
#include "synth/engine/master_filter.h"

namespace {

TEST(LevelMeter, PeakHoldsAndDecaysPerSample)
{
    std::vector<float> frame(2 * 128, 0.0f);
    frame[0] = 1.0f;  // left, first sample
    frame[3] = -0.5f; // right, second sample
    float levels[2] = {0.0f, 0.0f};
    meterPeak(levels, frame.data(), 128);
    float left = 1.0f, right = 0.0f;
    // Reference peak meter: on the sample where |x| is above the held level, the level jumps to
    // |x|. On every sample, that one included, the level is multiplied by 0.9999f. After 128
    // samples, left is therefore 0.9999^128, about 0.9873, and right is 0.5 times 0.9999^127.
    for (int i = 0; i < 128; ++i) {
        left = left * 0.9999f;
        right = (i == 1 ? 0.5f : right) * 0.9999f;
    }
    // Pins the bit pattern of the decay factor, so the exact comparisons that follow rest on a
    // known constant.
    EXPECT_EQ(std::bit_cast<uint32_t>(0.9999f), 0x3F7FF972u);
    EXPECT_EQ(levels[0], left);
    EXPECT_EQ(levels[1], right);
    EXPECT_NEAR(levels[0], 0.9873f, 1e-4f);
    // Frame 1 is metered here: its left sample is 0, so the left level only decays once more. Its
    // right sample, -0.5, is above the held right level, so only the left side is checked.
    meterPeak(levels, frame.data() + 2, 1); // silence carries the peak on
    EXPECT_EQ(levels[0], left * 0.9999f);
}

// Signals of every kind of sample (NaN and infinities, signed zeros, subnormals) and held peaks
// (one of them NaN), metered side by side in every grouping: each ends as meterPeak leaves it.
TEST(LevelMeter, PeaksSideBySideAreEachSignalsOwnPeak)
{
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-40f,
                              -1e-40f,
                              0.75f,
                              -2.5f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // 131 is prime, so no grouping of frames divides it evenly.
    constexpr int count = 131;
    // Odd and even signal counts, 16 and the counts around it, each with its own seed.
    for (int signals : {1, 2, 3, 7, 16, 17, 20}) {
        std::vector<std::vector<float>> samples(signals, std::vector<float>(2 * count));
        std::vector<std::array<float, 2>> levels(signals), expected(signals);
        // A fixed linear congruential generator makes every run produce the same samples.
        uint32_t state = 12345u + static_cast<uint32_t>(signals);
        for (int s = 0; s < signals; ++s) {
            for (float& x : samples[s]) {
                // A sample is special only when the top four bits of the state are zero, one time
                // in sixteen on average. Otherwise the state is read as signed and scaled by 2^-31
                // into [-1, 1).
                state = state * 1664525u + 1013904223u;
                // Mostly plain values, now and then a special one.
                x = (state >> 28) == 0 ? specials[(state >> 8) % std::size(specials)]
                                       : static_cast<float>(static_cast<int32_t>(state)) * 0x1p-31f;
            }
            // Held levels differ per signal. Signal 4 starts with a NaN right level, which is
            // reached only when there are more than four signals.
            levels[s] = {0.125f * static_cast<float>(s), s == 4 ? std::numeric_limits<float>::quiet_NaN() : 0.5f};
            expected[s] = levels[s];
            // The single-signal meterPeak, run on a copy of the held levels, is the reference for
            // each signal.
            meterPeak(expected[s].data(), samples[s].data(), count);
        }
        std::vector<float*> levelPointers;
        std::vector<const float*> samplePointers;
        for (int s = 0; s < signals; ++s) {
            levelPointers.push_back(levels[s].data());
            samplePointers.push_back(samples[s].data());
        }
        // meterPeaks takes arrays of pointers: one stereo level pair and one interleaved block of
        // count frames per signal.
        meterPeaks(levelPointers.data(), samplePointers.data(), signals, count);
        // Bitwise comparison, so NaN results and the sign of zero must match as well.
        for (int s = 0; s < signals; ++s) {
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ(std::bit_cast<uint32_t>(levels[s][side]), std::bit_cast<uint32_t>(expected[s][side]))
                    << signals << " signals, signal " << s << ", side " << side;
        }
    }
}

TEST(LevelMeter, MeanSquareReplacesTheLevel)
{
    struct Case {
        float left;
        float right;
        float expectedLeft;
        float expectedRight;
    };
    // A constant signal's mean square is its square: 0.5 gives 0.25 and -0.25 gives 0.0625.
    // Starting at 3.0 shows that the old level is replaced, not held or decayed.
    for (Case c : {Case{1.0f, -1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, -0.25f, 0.25f, 0.0625f}}) {
        std::vector<float> frame;
        for (int i = 0; i < 128; ++i) {
            frame.push_back(c.left);
            frame.push_back(c.right);
        }
        float levels[2] = {3.0f, 3.0f};
        meterLevels(1, levels, frame.data(), 128);
        EXPECT_EQ(levels[0], c.expectedLeft);
        EXPECT_EQ(levels[1], c.expectedRight);
    }
}

TEST(LevelMeter, ModeZeroMetersPeaks)
{
    const float frame[4] = {0.5f, -0.25f, 0.0f, 0.0f};
    float levels[2] = {0.0f, 0.0f};
    // Mode 0 runs the peak meter over two frames. The first frame sets the peaks and the zero
    // frame follows, so each side decays twice.
    meterLevels(0, levels, frame, 2);
    EXPECT_EQ(levels[0], 0.5f * 0.9999f * 0.9999f);
    EXPECT_EQ(levels[1], 0.25f * 0.9999f * 0.9999f);
}

TEST(MasterFilter, Coefficients)
{
    struct Case {
        float lowCut, highCut;
        float k1, k2;
    };
    // Expected outputs of set, compared exactly: a cut value of 0 gives 1/16384, 127 gives 1, and
    // a high cut of 121 gives 0.908447265625.
    for (Case c : {Case{0.0f, 0.0f, 1.0f / 16384.0f, 1.0f / 16384.0f},
                   {127.0f, 127.0f, 1.0f, 1.0f},
                   {0.0f, 121.0f, 1.0f / 16384.0f, 0.908447265625f}}) {
        MasterFilter filter{};
        set(filter, c.lowCut, c.highCut);
        EXPECT_EQ(filter.lowCut, c.k1);
        EXPECT_EQ(filter.highCut, c.k2);
    }
}

TEST(MasterFilter, LowCutAt127GivesTheDifferenceOfSuccessiveSamples)
{
    MasterFilter filter{};
    set(filter, 127.0f, 127.0f);
    filter.leftHigh = 0.75f; // a bypassed high cut keeps its state
    float samples[6] = {0.5f, -1.0f, 0.25f, 1.0f, 1.0f, 1.0f};
    render(filter, samples, 3);
    // With a low-cut coefficient of 1, the low state takes the whole input, so each output is the
    // input minus the previous input on its side. Left 0.5, 0.25, 1 gives 0.5, -0.25, 0.75, and
    // right -1, 1, 1 gives -1, 2, 0.
    const float expected[6] = {0.5f, -1.0f, -0.25f, 2.0f, 0.75f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(samples[i], expected[i]) << i;
    // The low state ends holding the last left input.
    EXPECT_EQ(filter.leftLow, 1.0f);
    EXPECT_EQ(filter.leftHigh, 0.75f);
}

TEST(MasterFilter, BothCutsAtZero)
{
    MasterFilter filter{};
    set(filter, 0.0f, 0.0f);
    const float k = 1.0f / 16384.0f;
    float samples[4] = {1.0f, 0.5f, 1.0f, 0.5f};
    render(filter, samples, 2);
    // Left side by hand: h = x - a; a += k h; b += k (h - b).
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 2; ++i) {
        // The left input is 1.0 in both frames, at indices 0 and 2.
        const float h = 1.0f - a;
        a = a + k * h;
        b = b + k * (h - b);
        EXPECT_EQ(samples[2 * i], b) << i;
    }
    // First sample: h = 1, a = k, and b = k(1 - 0), so the left output is exactly k.
    EXPECT_EQ(samples[0], k);
    EXPECT_EQ(filter.leftLow, a);
}

// The DC filter taken into the stage's pass gives what its own pass before the stage gives, with
// the high cut bypassed (127) or working.
TEST(MasterFilter, DcFilterInTheSamePassAsOnItsOwn)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    for (const float highCut : {127.0f, 90.0f}) {
        MasterFilter together{}, apart{};
        set(together, 20.0f, highCut);
        set(apart, 20.0f, highCut);
        DcFilter dcTogether{}, dcApart{};
        initialise(dcTogether);
        initialise(dcApart);
        // A fixed, uneven pattern in [-0.9, 1.1] over 200 frames.
        std::vector<float> a(2 * 200), b;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<float>((i * 7919) % 201) / 100.0f - 0.9f;
        b = a;
        // Two blocks of 100 frames, so the filter state carried from the first block into the
        // second is compared too.
        for (int pass = 0; pass < 2; ++pass) {
            render(together, dcTogether, a.data() + 200 * pass, 100, rate);
            // Reference path: the DC filter's own pass over the block, then the master filter's
            // separate pass.
            renderStereo(dcApart, b.data() + 200 * pass, b.data() + 200 * pass, 100, rate);
            render(apart, b.data() + 200 * pass, 100);
        }
        // ASSERT stops at the first differing sample instead of reporting up to 400 failures.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
                << "high cut " << highCut << ", " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(dcTogether.lastOutputRight),
                  std::bit_cast<uint32_t>(dcApart.lastOutputRight));
        EXPECT_EQ(std::bit_cast<uint32_t>(together.rightLow), std::bit_cast<uint32_t>(apart.rightLow));
        EXPECT_EQ(std::bit_cast<uint32_t>(together.rightHigh), std::bit_cast<uint32_t>(apart.rightHigh));
    }
}

TEST(Levels, ChannelAndMainQueries)
{
    EngineFixture f({sawPatch(4)});
    // Writes the level arrays directly, so the queries are shown to return them per channel and
    // side.
    f.synth->channelLevels[3][0] = 0.25f;
    f.synth->channelLevels[3][1] = 0.5f;
    f.synth->mainLevels[0] = 0.125f;
    f.synth->mainLevels[1] = 0.0625f;
    float left = 0.0f, right = 0.0f;
    synthGetChannelLevels(f.synth.get(), 3, &left, &right);
    EXPECT_EQ(left, 0.25f);
    EXPECT_EQ(right, 0.5f);
    synthGetMainLevels(f.synth.get(), &left, &right);
    EXPECT_EQ(left, 0.125f);
    EXPECT_EQ(right, 0.0625f);
    // A channel without voices reads 0 after the next frame; the mode comes back to peak on init.
    synthSetMeterMode(f.synth.get(), 1);
    f.render(1);
    synthGetChannelLevels(f.synth.get(), 3, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    synthInit(f.synth.get(), f.patchMap.data(), 44100);
    EXPECT_EQ(f.synth->meterMode, 0);
}

// The peak meters of all channels run after the last channel: each level still belongs to its
// own channel, louder for the louder one, and a channel without voices reads 0.
TEST(Levels, PeakLevelsStayWithTheirChannels)
{
    PatchData quiet = sawPatch(4);
    setNamed(quiet, {{"osc1.volume", 20}});
    EngineFixture f({sawPatch(4), quiet});
    // Channels 1 and 3 switch to the quiet program 1. Channels 0, 1 and 3 each start note 60 at
    // full velocity, and channel 2 stays silent.
    f.midi({0xC1, 1, 0xC3, 1, 0x90, 60, 127, 0x91, 60, 127, 0x93, 60, 127});
    // Three blocks of 128 frames.
    f.render(3 * 128);
    float levels[4][2];
    for (int c = 0; c < 4; ++c)
        synthGetChannelLevels(f.synth.get(), c, &levels[c][0], &levels[c][1]);
    // Oscillator volume 100 against the quiet program's 20 must give more than twice the level.
    EXPECT_GT(levels[0][0], 2.0f * levels[1][0]);
    EXPECT_GT(levels[1][0], 0.0f);
    EXPECT_EQ(levels[2][0], 0.0f);
    EXPECT_EQ(levels[3][0], levels[1][0]); // the same program and note as channel 1
    EXPECT_EQ(levels[3][1], levels[1][1]);
}

TEST(Levels, MeteredPerFrameAndZeroOnceTheChannelEnds)
{
    PatchData patch = sawPatch(4);
    setNamed(patch, {{"env1.release", 0}}); // release at once
    EngineFixture f({patch});
    synthSetMeterMode(f.synth.get(), 1);
    f.midi({0x90, 60, 127});
    const std::vector<float> frames = f.render(3 * 128);
    float expected[2];
    // In mode 1 the main level is the mean square of the last 128-frame block, the third one:
    // offset 2 blocks × 2 sides × 128.
    meterMeanSquare(expected, frames.data() + 2 * 2 * 128, 128);
    float left = 0.0f, right = 0.0f;
    synthGetMainLevels(f.synth.get(), &left, &right);
    EXPECT_EQ(left, expected[0]);
    EXPECT_EQ(right, expected[1]);
    synthGetChannelLevels(f.synth.get(), 0, &left, &right);
    EXPECT_GT(left, 0.0f);
    f.midi({0x80, 60, 0});
    // Renders at most eight more blocks, stopping once voice 0 is free (voiceChannel -1).
    for (int frame = 0; frame < 8 && f.synth->voiceChannel[0] >= 0; ++frame)
        f.render(128);
    ASSERT_EQ(f.synth->voiceChannel[0], -1);
    // One more block after the voice has ended, so the channel meter sees a frame without voices.
    f.render(128);
    synthGetChannelLevels(f.synth.get(), 0, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

} // namespace
