#include "synth/dsp/distortion.h"

#include "synth/dsp/fast_math.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// mode, input gain, parameter 1, parameter 2
using DistortionParameters = std::array<float, distortionParameterCount>;

class DistortionTest : public ::testing::Test {
protected:
    // On a cleared record, as the synthesizer instance starts.
    static Distortion make(const DistortionParameters& parameters)
    {
        Distortion d{};
        initialise(d);
        set(d, parameters.data(), sampleRateConstantsAt(44100));
        return d;
    }

    static float shapeOne(const DistortionParameters& parameters, float x)
    {
        Distortion d = make(parameters);
        renderMono(d, &x, &x, 1);
        return x;
    }
};

std::vector<float> sine(double hertz, int count)
{
    std::vector<float> out(count);
    for (int n = 0; n < count; ++n)
        out[n] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * n / 44100.0));
    return out;
}

TEST_F(DistortionTest, OverdriveCompensatesAtUnityGain)
{
    const float level = 100.0f / 128.0f;
    EXPECT_NEAR(shapeOne({1, 32, 100, 64}, 1.0f), level, 1e-5f);
    for (float x : {0.1f, 0.5f, 1.0f, 1.7f, 3.0f})
        EXPECT_EQ(shapeOne({1, 32, 100, 64}, -x), -shapeOne({1, 32, 100, 64}, x)) << x;
    // Parameter 2 above 64 biases the shaper.
    EXPECT_GT(shapeOne({1, 32, 100, 96}, 0.0f), 0.3f);
}

// The level is divided by the arctangent of g at full width and rounded to float once; an
// arctangent rounded to float first lands one step off for about a quarter of the settings
// (input gain 0 with level 15 is the first).
TEST_F(DistortionTest, OverdriveLevelRoundsOnlyTheQuotient)
{
    for (int gainByte = 0; gainByte <= 128; ++gainByte) {
        for (int level = 0; level <= 128; ++level) {
            const Distortion d = make({1, static_cast<float>(gainByte), static_cast<float>(level), 64});
            const float g = static_cast<float>(std::exp2(static_cast<double>((gainByte - 32.0f) * 0.0625f)));
            ASSERT_EQ(d.inputGain, g) << gainByte;
            const long double quotient =
                static_cast<long double>(static_cast<float>(level) / 128.0f) / std::atan(static_cast<long double>(g));
            ASSERT_EQ(d.outputGain, static_cast<float>(quotient)) << gainByte << " " << level;
        }
    }
}

TEST_F(DistortionTest, OverdriveFoldsBackAtHighGain)
{
    // Input gain 101 gives g = 2^(69/16), about 19.87, where atanFast has fallen back to about
    // 0.36 while the compensation divides by the true arctangent.
    const Distortion d = make({1, 101, 128, 64});
    EXPECT_NEAR(d.inputGain, std::exp2(69.0 / 16.0), 1e-4);
    const float loud = shapeOne({1, 101, 128, 64}, 1.0f);
    EXPECT_NEAR(loud, 0.238f, 0.002f);
    EXPECT_GT(shapeOne({1, 101, 128, 64}, 0.1f), loud) << "a quieter input comes out louder";
}

TEST_F(DistortionTest, ClipLimitsToTheOutputLevel)
{
    struct Case {
        float bias, input, output;
    };
    for (Case c : {Case{64, 2.0f, 0.5f},
                   {64, -2.0f, -0.5f},
                   {64, 0.25f, 0.125f},
                   {96, 0.25f, 0.375f},
                   {96, 0.6f, 0.5f},
                   {0, 0.0f, -0.5f}}) {
        EXPECT_EQ(shapeOne({2, 32, 64, c.bias}, c.input), c.output) << c.bias << " " << c.input;
    }
}

TEST_F(DistortionTest, BitCrusherExactValues)
{
    struct Case {
        const char* name;
        float step, mask, input, output;
    };
    const Case cases[] = {
        {"16-bit grid keeps 0.5", 0, 0, 0.5f, 0.5f},
        {"full scale stops one step short", 0, 0, 1.0f, 32767.0f / 32768.0f},
        {"negative clamp is symmetric", 0, 0, -2.0f, -32767.0f / 32768.0f},
        {"step 257", 1, 0, 0.5f, 16448.0f / 32768.0f},
        {"mask flips bit 9", 0, 1, 0.0f, 512.0f / 32768.0f},
        {"mask on a negative sample", 0, 3, -0.5f, static_cast<float>(-16384 ^ (3 << 9)) / 32768.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapeOne({3, 32, c.step, c.mask}, c.input), c.output) << c.name;
}

TEST_F(DistortionTest, DecimatorPeriods)
{
    struct Case {
        float rate;
        int period; // samples between held values; 0 never takes one
    };
    for (Case c : {Case{0, 1024}, {64, 32}, {128, 0}}) {
        Distortion d = make({4, 32, c.rate, 0});
        std::vector<float> ramp(3000);
        for (int n = 0; n < 3000; ++n)
            ramp[n] = static_cast<float>(n + 1);
        std::vector<float> out(3000);
        renderMono(d, ramp.data(), out.data(), 3000);
        for (int n = 0; n < 3000; ++n) {
            // The counter first wraps on the period-th sample.
            const int taken = c.period == 0 ? -1 : ((n + 1) / c.period) * c.period - 1;
            ASSERT_EQ(out[n], taken < 0 ? 0.0f : ramp[taken]) << c.rate << " sample " << n;
        }
    }
}

TEST_F(DistortionTest, StereoDecimatorSharesItsCounter)
{
    Distortion d = make({4, 32, 64, 0});
    std::vector<float> pairs(200);
    for (int n = 0; n < 100; ++n) {
        pairs[2 * n] = static_cast<float>(n + 1);
        pairs[2 * n + 1] = -static_cast<float>(n + 1);
    }
    renderStereo(d, pairs.data(), pairs.data(), 100);
    EXPECT_EQ(pairs[2 * 30], 0.0f);
    EXPECT_EQ(pairs[2 * 31], 32.0f);
    EXPECT_EQ(pairs[2 * 31 + 1], -32.0f);
    EXPECT_EQ(pairs[2 * 99 + 1], -96.0f);
}

TEST_F(DistortionTest, StereoShapersTreatBothSidesAlike)
{
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
        Distortion stereo = make({mode, 50, 90, 70});
        Distortion mono = make({mode, 50, 90, 70});
        std::vector<float> a = sine(700, 256);
        std::vector<float> b = a;
        renderStereo(stereo, a.data(), a.data(), 128);
        renderMono(mono, b.data(), b.data(), 256);
        EXPECT_EQ(a, b) << mode;
    }
}

TEST_F(DistortionTest, StereoFilterSidesStayApart)
{
    for (float mode : {5.0f, 6.0f, 10.0f, 11.0f}) {
        Distortion d = make({mode, 32, 70, 60});
        const std::vector<float> left = sine(400, 256);
        std::vector<float> stereo(512, 0.0f);
        for (int n = 0; n < 256; ++n)
            stereo[2 * n] = left[n];
        renderStereo(d, stereo.data(), stereo.data(), 256);

        // Each side must match a filter of its own fed only that side.
        Distortion alone = make({mode, 32, 70, 60});
        std::vector<float> leftAlone = left;
        std::vector<float> silence(256, 0.0f);
        renderMono(alone, leftAlone.data(), leftAlone.data(), 256);
        render(alone.filterRight, silence.data(), silence.data(), 256);
        for (int n = 0; n < 256; ++n) {
            ASSERT_EQ(stereo[2 * n], leftAlone[n]) << mode << " " << n;
            ASSERT_EQ(stereo[2 * n + 1], silence[n]) << mode << " " << n;
            ASSERT_LT(std::fabs(stereo[2 * n + 1]), 1e-4f) << mode << " " << n;
        }
        // Back in mono the filter reads consecutive samples again, and only count of them.
        Filter consecutive = d.filterLeft;
        consecutive.stride = 1;
        std::vector<float> expected(64);
        for (int n = 0; n < 64; ++n)
            expected[n] = 0.25f + 0.01f * static_cast<float>(n);
        std::vector<float> exact = expected;
        render(consecutive, expected.data(), expected.data(), 64);
        renderMono(d, exact.data(), exact.data(), 64);
        EXPECT_EQ(exact, expected) << mode;
    }
}

TEST_F(DistortionTest, ModesTwelveToFifteenUseTheKeptStateVariableCoefficients)
{
    // On a cleared record these modes take the ladder branch of the filter's set, so frequency
    // and damping stay 0: low drifts by -antiDenormal per sample, band stays 0, high is the
    // input plus antiDenormal minus that drift.
    const std::vector<float> input = sine(500, 64);
    for (float mode : {12.0f, 13.0f, 14.0f, 15.0f}) {
        Distortion d = make({mode, 32, 80, 50});
        EXPECT_EQ(d.filterLeft.mode, static_cast<int32_t>(mode) - 4);
        EXPECT_EQ(d.filterLeft.frequency, 0.0f);
        EXPECT_EQ(d.filterLeft.damping, 0.0f);
        std::vector<float> out(64);
        renderMono(d, input.data(), out.data(), 64);
        for (int n = 0; n < 64; ++n) {
            const float low = -static_cast<float>(n + 1) * antiDenormal;
            const float high = (input[n] + antiDenormal) - low;
            const float expected = mode == 12 ? input[n] : mode == 13 ? low : mode == 14 ? 0.0f : high;
            ASSERT_EQ(out[n], expected) << mode << " " << n;
        }
    }
    EXPECT_EQ(make({15, 32, 80, 50}).filterLeft.ladderGain, make({11, 32, 80, 50}).filterLeft.ladderGain);
}

TEST_F(DistortionTest, OffPassesTheSignal)
{
    Distortion d = make({0, 100, 100, 100});
    std::vector<float> signal = sine(300, 128);
    const std::vector<float> before = signal;
    renderMono(d, signal.data(), signal.data(), 128);
    EXPECT_EQ(signal, before);
    std::vector<float> copy(128, 3.0f);
    renderMono(d, signal.data(), copy.data(), 128);
    EXPECT_EQ(copy, before);
}

} // namespace
