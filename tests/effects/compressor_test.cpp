/*
 * Tests the stereo compressor through set and render, checking its internal fields as well as its
 * output. A fixture builds and initialises a fresh Compressor for each test, maps a Params record
 * onto the nine parameter values in set's slot order, and renders interleaved stereo buffers in
 * blocks of at most 128 frames through one scratch buffer. Cases cover mode selection, bypass,
 * lookahead length, steady gain, attack and release steps, the silent peak floor, resets on mode
 * change, repeated set calls and the RMS detector's handling of rounding and infinite input.
 * Levels are mostly given as multiples of threshold(), so expectations follow whatever threshold
 * the parameters produce.
 */
#include "synth/effects/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/dsp/fast_math.h"

namespace {

// Defaults select mode 2 (detection 1, link 1: a peak detector per channel), ratio 0 so the gain
// target stays 1, attack and release 0 so the gain reaches its target in one frame, and output
// gain 64 so the output factor cancels the threshold scaling of the lookahead line.
struct Params {
    float detection = 1, stereoLink = 1, autoGain = 0, lookahead = 0, threshold = 90, ratio = 0, attack = 0,
          release = 0, outputGain = 64;
};

class CompressorTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // Looping tests call this once per case because set resets detectors and gains only when the
    // mode changes, so one case's state would otherwise carry into the next.
    void fresh()
    {
        compressor = std::make_unique<Compressor>();
        initialise(*compressor);
    }

    void apply(const Params& p)
    {
        // The order must match set's slots: detection, stereo link, auto gain, lookahead,
        // threshold, ratio, attack, release, output gain.
        const float values[9] = {p.detection, p.stereoLink, p.autoGain, p.lookahead, p.threshold,
                                 p.ratio,     p.attack,     p.release,  p.outputGain};
        set(*compressor, values);
    }

    float threshold() const { return 1.0f / compressor->inverseThreshold; }

    // Renders in control frames of 128, as the synthesizer does.
    void renderBlocks(std::vector<float>& samples)
    {
        // The last block takes the remainder: 300 frames render as 128, 128 and 44.
        const int frames = static_cast<int>(samples.size() / 2);
        for (int start = 0; start < frames; start += 128)
            render(*compressor, samples.data() + 2 * start, std::min(128, frames - start), scratch);
    }

    static std::vector<float> constant(int frames, float left, float right)
    {
        std::vector<float> samples(2 * frames);
        for (int i = 0; i < frames; ++i) {
            samples[2 * i] = left;
            samples[2 * i + 1] = right;
        }
        return samples;
    }

    // Threshold 127 with ratio 0 keeps the target gain at 1, and zero attack and release reach it
    // at once, so a single 0.5 impulse at frame 0 comes out only delayed; the result is the index
    // of the one nonzero left sample, or -1 if none appears within 6000 frames.
    static int impulseDelay(Compressor& c, float lookahead, float* scratch)
    {
        const float values[9] = {1, 1, 0, lookahead, 127, 0, 0, 0, 64};
        set(c, values);
        std::vector<float> samples(2 * 6000, 0.0f);
        samples[0] = samples[1] = 0.5f;
        for (int start = 0; start < 6000; start += 128)
            render(c, samples.data() + 2 * start, std::min(128, 6000 - start), scratch);
        int found = -1;
        for (int i = 0; i < 6000; ++i)
            if (samples[2 * i] != 0.0f) {
                EXPECT_EQ(found, -1) << "second nonzero sample at " << i;
                found = i;
            }
        return found;
    }

    std::unique_ptr<Compressor> compressor;
    float scratch[2 * 128];
};

TEST_F(CompressorTest, ModeFormula)
{
    struct Case {
        float detection, stereoLink;
        int32_t mode;
    };
    // Expected modes follow ((round(detection) - 1) & 5) + 2 * round(link): detection 0 wraps to
    // all ones and masks to 5, 3 gives 2 & 5 = 0, 4 gives 3 & 5 = 1 plus 2 for the link, and 0.5
    // lands with 0, so it rounds down.
    const Case cases[] = {{0, 0, 5}, {0, 1, 7}, {1, 0, 0}, {1, 1, 2},    {2, 0, 1},
                          {2, 1, 3}, {3, 0, 0}, {4, 1, 3}, {0.5f, 0, 5}, {1.5f, 0.4f, 1}};
    for (const Case& c : cases) {
        apply({.detection = c.detection, .stereoLink = c.stereoLink});
        EXPECT_EQ(compressor->mode, c.mode) << c.detection << " " << c.stereoLink;
    }
}

TEST_F(CompressorTest, DetectionZeroLeavesTheBlockBitIdenticalAndUndelayed)
{
    for (float stereoLink : {0.0f, 1.0f}) {
        fresh();
        // Detection 0 gives mode 5 or 7, whose 4 bit bypasses the block; threshold 0, ratio 128
        // and lookahead 20 would otherwise change a sine of amplitude 3 and move the lookahead
        // position, so any processing would show.
        apply({.detection = 0, .stereoLink = stereoLink, .lookahead = 20, .threshold = 0, .ratio = 128});
        const int32_t position = compressor->lookaheadPosition;
        std::vector<float> samples(2 * 300);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(0.07f * static_cast<float>(i)) * 3.0f;
        const std::vector<float> input = samples;
        renderBlocks(samples);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(samples[i]), std::bit_cast<uint32_t>(input[i])) << i;
        EXPECT_EQ(compressor->lookaheadPosition, position);
        EXPECT_EQ(compressor->peak[0], 0.0f);
    }
}

// The signal delay is L + 1 samples; parameter values past 128 stop at the end of the line.
TEST_F(CompressorTest, LookaheadLengths)
{
    struct Case {
        float lookahead;
        int32_t length;
    };
    // Lengths match round(lookahead * 44.0999985) as the exact-formula model computes them: 2
    // gives 88.2, so 88, and 128 gives 5644.8, so 5645; 130 would give 5733 but stops at 5699.
    const Case cases[] = {{0, 0}, {2, 88}, {127, 5601}, {128, 5645}, {130, 5699}, {255, 5699}};
    for (const Case& c : cases) {
        fresh();
        // Lookahead 0 still delays one frame, since each slot is read before the incoming sample
        // overwrites it.
        EXPECT_EQ(impulseDelay(*compressor, c.lookahead, scratch), c.length + 1) << c.lookahead;
        EXPECT_EQ(compressor->lookaheadLength, c.length) << c.lookahead;
        // The peak detector never touches the RMS history right behind the line.
        EXPECT_TRUE(std::all_of(std::begin(compressor->rmsHistory), std::end(compressor->rmsHistory),
                                [](float v) { return v == 0.0f; }));
    }
}

TEST_F(CompressorTest, SteadyLevels)
{
    struct Case {
        const char* name;
        float autoGain, ratio, outputGain, inputInThresholds, outputInThresholds, outputAbsolute;
    };
    // Output is the delayed sample in thresholds times the output factor and the gain. Without
    // auto gain the factor carries the threshold back in: four thresholds at ratio 128 target 1 /
    // (3 * 1 + 1) = 0.25, and output gain 72 adds 2^(8/16), leaving 4 * 0.25 * sqrt 2 thresholds.
    // With auto gain the result is absolute: at threshold 1 * 2^((80 - 64) / 16) = 2, and at four
    // thresholds 4 * 0.25 * 2^-1 = 0.5.
    const Case cases[] = {
        {"below threshold, no auto gain: unchanged", 0, 64, 64, 0.5f, 0.5f, 0},
        {"at threshold with auto gain: output gain alone", 1, 0, 80, 1.0f, 0, 2.0f},
        {"ratio 128 at four thresholds: held at threshold", 0, 128, 72, 4.0f, std::sqrt(2.0f), 0},
        {"ratio 128 at four thresholds with auto gain", 1, 128, 48, 4.0f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        fresh();
        apply({.autoGain = c.autoGain, .ratio = c.ratio, .outputGain = c.outputGain});
        const float input = c.inputInThresholds * threshold();
        // The right channel is negated so both signs are checked; each channel's own peak detector
        // sees the same magnitude.
        std::vector<float> samples = constant(1024, input, -input);
        renderBlocks(samples);
        const float expected = c.outputAbsolute != 0 ? c.outputAbsolute : c.outputInThresholds * threshold();
        EXPECT_NEAR(samples.back(), -expected, expected * 2e-6f) << c.name;
        EXPECT_NEAR(samples[samples.size() - 2], expected, expected * 2e-6f) << c.name;
    }
}

TEST_F(CompressorTest, AttackAndReleaseZeroJumpToTheTargetInOneSample)
{
    // Four thresholds at ratio 128 target 0.25, and attack 0 gives coefficient 2^0 = 1, so one
    // frame lands exactly on it.
    apply({.ratio = 128});
    std::vector<float> loud = constant(1, 4.0f * threshold(), 4.0f * threshold());
    renderBlocks(loud);
    EXPECT_FLOAT_EQ(compressor->gain[0], 0.25f);
    // Ratio 0 never compresses: the target is 1 again and the release follows at once.
    apply({.ratio = 0});
    renderBlocks(loud);
    EXPECT_EQ(compressor->gain[0], 1.0f);

    // A new record resets the gain to 1 when mode 2 is first set, so the single attack step runs
    // from 1 toward 0.25.
    fresh();
    apply({.ratio = 128, .attack = 64});
    renderBlocks(loud = constant(1, 4.0f * threshold(), 4.0f * threshold()));
    EXPECT_FLOAT_EQ(compressor->gain[0], 1.0f - 0.75f / 64.0f); // attack 64: 2^-6 of the way
}

// Silence settles the peak envelope at 2^-18 / (1 - peakDecay), about 0.019: thresholds up
// to 16 sit below it and keep the gain under 1 with nothing playing.
TEST_F(CompressorTest, SilentPeakFloor)
{
    struct Case {
        float threshold;
        bool reduced;
    };
    // Link 0 selects mode 0, peak on the mid signal; ratio 64 halves the excess, so any level
    // above 1 lowers the gain, and 100000 frames let the decaying peak settle on its floor.
    for (const Case& c : {Case{16, true}, Case{17, false}}) {
        fresh();
        apply({.stereoLink = 0, .threshold = c.threshold, .ratio = 64});
        std::vector<float> silence(2 * 100000, 0.0f);
        renderBlocks(silence);
        EXPECT_NEAR(compressor->peak[0], 0.019073f, 0.0001f);
        EXPECT_EQ(compressor->gain[0] < 1.0f, c.reduced) << c.threshold;
    }
}

// Peak linked is mode 0, the mode a cleared record already remembers, so there is no reset:
// the gain starts at 0 and rises at the release rate. Any other first mode starts at 1.
TEST_F(CompressorTest, FirstModeZeroFadesIn)
{
    // Release 64 gives coefficient 2^(-16 * 64 / 128) = 2^-8: from 0 toward target 1 the first
    // frame reaches 2^-8 and the second 1 - (1 - 2^-8)^2.
    apply({.stereoLink = 0, .release = 64});
    std::vector<float> samples = constant(2, 0.5f, 0.5f);
    renderBlocks(samples);
    // Frame 0 emits the cleared lookahead slot; frame 1 then emits frame 0's 0.5 scaled by the
    // gain reached at frame 1.
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(compressor->gain[0], 1.0f - (1.0f - 0x1p-8f) * (1.0f - 0x1p-8f));
    EXPECT_NEAR(samples[2], 0.5f * compressor->gain[0], 1e-7f);

    fresh();
    // Link 1 makes mode 2, which differs from the remembered 0, so set resets both gains to 1 and
    // the output is the input one frame late.
    apply({.stereoLink = 1, .release = 64});
    samples = constant(2, 0.5f, 0.5f);
    renderBlocks(samples);
    EXPECT_FLOAT_EQ(samples[2], 0.5f);
    EXPECT_EQ(compressor->gain[0], 1.0f);
}

TEST_F(CompressorTest, ModeChangeResetsDetectorsAndGains)
{
    apply({.stereoLink = 1, .ratio = 128});
    std::vector<float> samples = constant(256, 4.0f * threshold(), 4.0f * threshold());
    renderBlocks(samples);
    ASSERT_LT(compressor->gain[1], 0.5f);
    // Detection 2 with link 1 is mode 3; the reset happens inside set, before any render.
    apply({.detection = 2, .stereoLink = 1, .ratio = 128});
    EXPECT_EQ(compressor->gain[0], 1.0f);
    EXPECT_EQ(compressor->gain[1], 1.0f);
    EXPECT_EQ(compressor->peak[0], 0.0f);
    EXPECT_EQ(compressor->previousMode, 3);
}

// Set again with one value moved, the compressor ends as one that computed everything from the
// new values; with the same values again it keeps its detectors.
TEST_F(CompressorTest, SetAgainFollowsEveryValue)
{
    // Bit patterns, so any rounding difference counts; the integer fields pass through bit_cast
    // unchanged.
    const auto coefficients = [](const Compressor& c) {
        return std::vector<uint32_t>{std::bit_cast<uint32_t>(c.mode),
                                     std::bit_cast<uint32_t>(c.previousMode),
                                     std::bit_cast<uint32_t>(c.inverseThreshold),
                                     std::bit_cast<uint32_t>(c.ratioFactor),
                                     std::bit_cast<uint32_t>(c.outputFactor),
                                     std::bit_cast<uint32_t>(c.attackCoefficient),
                                     std::bit_cast<uint32_t>(c.releaseCoefficient),
                                     std::bit_cast<uint32_t>(c.lookaheadLength)};
    };
    const float before[compressorParameterCount] = {1, 1, 0, 10, 90, 40, 20, 30, 64};
    for (int slot = 0; slot < compressorParameterCount; ++slot) {
        float after[compressorParameterCount];
        std::copy(before, before + compressorParameterCount, after);
        // Slot 0 moves detection to 2 and so changes the mode, slot 4 moves the threshold from 90
        // to 91, and so on for each slot.
        after[slot] += 1.0f;
        auto kept = std::make_unique<Compressor>();
        auto recomputed = std::make_unique<Compressor>();
        initialise(*kept);
        initialise(*recomputed);
        set(*kept, before);
        set(*recomputed, before);
        set(*kept, after);
        // recomputed has its lastValues passed to forget before the second set, serving as the
        // reference computed from the new values; kept must reach the same bits.
        forget(recomputed->lastValues);
        set(*recomputed, after);
        EXPECT_EQ(coefficients(*kept), coefficients(*recomputed)) << "slot " << slot;
    }

    apply({.stereoLink = 1, .ratio = 128});
    std::vector<float> samples = constant(256, 4.0f * threshold(), 4.0f * threshold());
    renderBlocks(samples);
    const float gain = compressor->gain[1];
    ASSERT_LT(gain, 0.5f);
    // The same mode again triggers no reset, so the reduced gain survives bit for bit.
    apply({.stereoLink = 1, .ratio = 128});
    EXPECT_EQ(compressor->gain[1], gain);
}

TEST_F(CompressorTest, RmsLevelOfAFullScaleSquareWaveAfterTheWindow)
{
    // Detection 2 with link 0 is mode 1, one RMS detector on the mid signal.
    apply({.detection = 2, .stereoLink = 0, .threshold = 64});
    std::vector<float> samples(2 * 8192);
    for (int i = 0; i < 8192; ++i)
        samples[2 * i] = samples[2 * i + 1] = (i / 50) % 2 ? -1.0f : 1.0f;
    renderBlocks(samples);
    // The linked detector keeps one running sum; its level is the window's root mean square
    // relative to the threshold.
    const float level = std::sqrt(compressor->rmsSum[0]) * compressorRmsScale * compressor->inverseThreshold;
    // 8192 frames fill the window with squares of about 1, so expecting a level of
    // inverseThreshold means compressorRmsScale times the square root of their sum is 1, within
    // 0.1%.
    EXPECT_NEAR(level, compressor->inverseThreshold, compressor->inverseThreshold * 1e-3f);
}

// After a loud passage leaves the window the running sum of squares is left with the
// rounding of thousands of additions; without the guard a sum below zero makes the level NaN.
TEST_F(CompressorTest, RmsSumAfterALoudPassageNeverMakesTheGainInvalid)
{
    // Three windows: noise whose level steps from 1 to 37 times in the first, then silence for the
    // sum to drain.
    std::vector<float> samples(2 * 8192 * 3, 0.0f);
    uint32_t seed = 3; // a passage whose rounding leaves the sum negative
    for (int i = 0; i < 8192; ++i) {
        seed = dsp::lcgNext(seed);
        samples[2 * i] = samples[2 * i + 1] = dsp::noiseValue(seed) * static_cast<float>(1 + i % 37);
    }
    // The same running sum without a guard, as the detector forms it.
    float unguarded = 0.0f, lowest = 0.0f;
    std::vector<float> ring(8192, 0.0f);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const float mid = (samples[2 * i] + samples[2 * i + 1]) * 0.5f + antiDenormal;
        // Subtracting the outgoing square before adding the new one follows the detector's order,
        // and the order decides the rounding.
        unguarded = (unguarded - ring[i % 8192]) + mid * mid;
        ring[i % 8192] = mid * mid;
        lowest = std::min(lowest, unguarded);
    }
    // Without this, a different seed or noise function could leave the sum positive and the checks
    // below would prove nothing.
    ASSERT_LT(lowest, 0.0f) << "the passage has to drive an unguarded sum below zero";

    apply({.detection = 2, .stereoLink = 0, .threshold = 0, .ratio = 100, .attack = 20, .release = 40});
    const int frames = static_cast<int>(samples.size() / 2);
    for (int start = 0; start < frames; start += 128) {
        // 24576 frames divide into 192 blocks of 128, so the fixed count covers the buffer exactly
        // and the sum is checked after every block.
        render(*compressor, samples.data() + 2 * start, 128, scratch);
        ASSERT_GE(compressor->rmsSum[0], 0.0f) << start;
        ASSERT_TRUE(std::isfinite(compressor->gain[0])) << start;
    }
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_GT(compressor->gain[0], 0.99f); // silence has released the gain again
}

TEST_F(CompressorTest, AnInfiniteInputLeavesTheRmsWindowWithoutANaNGain)
{
    // Detection 2 with link 1 is mode 3, an RMS detector per channel; release 20 lets the gain
    // recover quickly once the window is clear.
    apply({.detection = 2, .stereoLink = 1, .ratio = 64, .release = 20});
    std::vector<float> samples(2 * 8192 * 2, 0.0f);
    // One infinite left sample at frame 100; 16384 frames carry it past the end of the 8192-frame
    // window at frame 8292.
    samples[2 * 100] = INFINITY;
    renderBlocks(samples);
    // Restarted from zero when the infinity left; only the bias of the separate mode since.
    EXPECT_LT(compressor->rmsSum[0], 8192.0f * 2.0f * antiDenormal);
    EXPECT_FALSE(std::isnan(compressor->gain[0]));
    EXPECT_GT(compressor->gain[0], 0.99f);
}

} // namespace
