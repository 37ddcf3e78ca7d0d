/*
 * Checks the constants that initialiseConstants writes into the shared sampleRateConstants, and
 * the math helpers reached through helpers.h. Every constants test calls initialiseConstants
 * before reading, so none depends on the rate another test left behind.
 */
#include "synth/dsp/helpers.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

struct RateCase {
    int32_t rate;
    int32_t frameLength;
};

TEST(SampleRateConstants, FrameLengthRoundsHalfToEven)
{
    // Frame length grows with the rate, from 128 at 44100 to 256 at 88200. frameLengthInverse must
    // be exactly the float reciprocal of the integer length.
    for (RateCase c : {RateCase{44100, 128}, {22050, 64}, {48000, 140}, {88200, 256}, {96000, 279}}) {
        initialiseConstants(c.rate);
        EXPECT_EQ(sampleRateConstants.frameLength, c.frameLength) << c.rate;
        EXPECT_EQ(sampleRateConstants.frameLengthInverse, 1.0f / c.frameLength) << c.rate;
    }
}

TEST(SampleRateConstants, ValuesAt44100)
{
    initialiseConstants(44100);
    const SampleRateConstants& c = sampleRateConstants;
    // At 44100, rateScale is 1 and the inverse is 1/128. dcCoefficient must equal 1 - 126/44100
    // computed in double and rounded to float.
    EXPECT_EQ(c.frameLengthInverse, 0.0078125f);
    EXPECT_EQ(c.rateScale, 1.0f);
    EXPECT_EQ(c.middleCIncrement, 12740060.0f);
    EXPECT_EQ(c.dcCoefficient, static_cast<float>(1.0 - 126.0 / 44100.0));
    // boostSine and boostCosine are the sine and cosine of one small angle of about 0.02137,
    // checked to 1e-7.
    EXPECT_NEAR(c.boostSine, 0.0213698f, 1e-7f);
    EXPECT_NEAR(c.boostCosine, 0.9997716f, 1e-7f);
}

TEST(MathHelpers, Exponentials)
{
    // These are the same exponential checks as for fast_math.h, here compiled through helpers.h:
    // exact powers of two, sqrt 2 and a square root through power.
    EXPECT_EQ(dsp::exp2Span10(0.0f), 0.0009765625f);
    EXPECT_EQ(dsp::exp2Span10(1.0f), 1.0f);
    EXPECT_EQ(dsp::exp2Span11(0.0f), 0.00048828125f);
    EXPECT_EQ(dsp::exp2(-3.0f), 0.125f);
    EXPECT_EQ(dsp::exp2(0.5f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(dsp::power(9.0f, 0.5f), 3.0f);
}

TEST(MathHelpers, ArctangentValuesAndFoldBack)
{
    struct Case {
        float x, expected;
    };
    // The arctangent tracks the true curve only up to 2 and falls beyond it; odd symmetry must
    // hold exactly.
    for (Case c : {Case{0.0f, 0.0f}, {1.0f, 0.7853946f}, {1.5f, 0.9827961f}, {2.0f, 1.0925230f}, {10.0f, 0.6684143f},
                   {5.0f, 1.04220f}, {19.8f, 0.36376f}, {100.0f, 0.07392f}}) {
        EXPECT_NEAR(dsp::atanFast(c.x), c.expected, 2e-5f) << c.x;
        EXPECT_EQ(dsp::atanFast(-c.x), -dsp::atanFast(c.x)) << c.x;
    }
    // The curve steps down where set B hands back to set A.
    EXPECT_NEAR(dsp::atanFast(std::nextafter(2.0f, 0.0f)), 1.10714f, 2e-5f);
}

TEST(MathHelpers, SineValuesAndUnfoldedNegativeRemainder)
{
    const float pi = static_cast<float>(std::numbers::pi);
    // Negative remainders are not folded, hence the large values at -3pi/2 and just above -2pi.
    EXPECT_NEAR(dsp::sineFast(pi / 2), 0.9999935f, 1e-7f);
    EXPECT_EQ(dsp::sineFast(pi), 0.0f);
    EXPECT_NEAR(dsp::sineFast(-pi / 4), -0.7071f, 1e-4f);
    EXPECT_NEAR(dsp::sineFast(-3 * pi / 2), 2.98f, 0.01f);
    EXPECT_NEAR(dsp::sineFast(-2 * pi + 1e-3f), 25.3f, 0.1f);
    for (float a = 0.0f; a < 2 * pi; a += 0.37f)
        EXPECT_NEAR(dsp::sineFast(2 * pi + a), dsp::sineFast(a), 2e-6f) << a;
}

TEST(MathHelpers, PhaseAndNoiseConversions)
{
    EXPECT_EQ(dsp::phaseToUnit(0), 0.0f);
    EXPECT_EQ(dsp::phaseToUnit(0x80000000u), 0.5f);
    EXPECT_EQ(dsp::phaseToUnit(0xFFFFFFFFu), 1.0f - 0x1p-23f);
    EXPECT_EQ(dsp::noiseValue(0), -1.0f);
    EXPECT_EQ(dsp::noiseValue(0xFFFFFFFFu), 1.0f - 0x1p-22f);
    EXPECT_EQ(dsp::lcgNext(0), 907633515u);
}

TEST(MathHelpers, RoundingIsNearestEvenWithOutOfRangeSentinel)
{
    struct Case {
        double x;
        int32_t expected;
    };
    // A shorter set of rounding cases: ties go to even, and out-of-range values, NaN and infinity
    // give INT32_MIN.
    for (Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {128.5, 128}, {0.4999, 0}, {-2.6, -3},
                   {2147483647.0, 2147483647}, {2147483648.0, INT32_MIN}, {-2147483648.0, INT32_MIN},
                   {-2147483649.0, INT32_MIN}, {NAN, INT32_MIN}, {INFINITY, INT32_MIN}})
        EXPECT_EQ(dsp::roundToInt(c.x), c.expected) << c.x;
    EXPECT_EQ(dsp::roundToInt(0.5f), 0);
    EXPECT_EQ(dsp::roundToInt(3.5f), 4);
}

} // namespace
