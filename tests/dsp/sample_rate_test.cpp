/*
 * Checks sampleRateConstantsAt: the frame length and its float reciprocal at several rates, then
 * each constant at 44100, where rateScale is exactly 1.
 */
#include "synth/dsp/sample_rate.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    int32_t rate;
    int32_t frameLength;
};

TEST(SampleRateConstants, FrameLengthRoundsHalfToEven)
{
    for (RateCase c : {RateCase{44100, 128}, {22050, 64}, {48000, 140}, {88200, 256}, {96000, 279}}) {
        const SampleRateConstants constants = sampleRateConstantsAt(c.rate);
        EXPECT_EQ(constants.frameLength, c.frameLength) << c.rate;
        EXPECT_EQ(constants.frameLengthInverse, 1.0f / c.frameLength) << c.rate;
    }
}

TEST(SampleRateConstants, ValuesAt44100)
{
    const SampleRateConstants c = sampleRateConstantsAt(44100);
    EXPECT_EQ(c.frameLengthInverse, 0.0078125f);
    EXPECT_EQ(c.rateScale, 1.0f);
    EXPECT_EQ(c.middleCIncrement, 12740060.0f);
    // The coefficient is formed in double and rounded once to float, so the value must match that
    // single rounding exactly.
    EXPECT_EQ(c.dcCoefficient, static_cast<float>(1.0 - 126.0 / 44100.0));
    EXPECT_NEAR(c.boostSine, 0.0213698f, 1e-7f);
    EXPECT_NEAR(c.boostCosine, 0.9997716f, 1e-7f);
}

} // namespace
