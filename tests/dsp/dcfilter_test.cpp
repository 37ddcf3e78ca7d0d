#include "synth/dsp/dcfilter.h"

#include "synth/dsp/fast_math.h"
#include "measure.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

class DcFilterTest : public ::testing::Test {
protected:
    void SetUp() override { initialise(filter); }
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    DcFilter filter{};
};

TEST_F(DcFilterTest, ConstantInputDecaysGeometrically)
{
    std::vector<float> signal(2000, 0.5f);
    renderMono(filter, signal.data(), signal.data(), 2000, rate);
    const double r = rate.dcCoefficient;
    EXPECT_EQ(signal[0], 0.5f);
    for (int n : {1, 10, 100, 1999})
        EXPECT_NEAR(signal[n], 0.5 * std::pow(r, n), 1e-6) << n;
}

TEST_F(DcFilterTest, GainAcrossTheBand)
{
    struct Case {
        double hertz, gain, tolerance;
    };
    for (Case c : {Case{20, 0.707, 0.01}, {50, 0.93, 0.01}, {1000, 1.0012, 0.0003}}) {
        initialise(filter);
        const int count = 88200;
        std::vector<float> signal(count);
        for (int n = 0; n < count; ++n)
            signal[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * c.hertz * n / 44100.0));
        const double in = measure::rms(signal.data() + count / 2, count / 2);
        renderMono(filter, signal.data(), signal.data(), count, rate);
        EXPECT_NEAR(measure::rms(signal.data() + count / 2, count / 2) / in, c.gain, c.tolerance) << c.hertz;
    }
    // At half the sample rate the gain is 2 / (1 + R); float rounding in the feedback, amplified
    // by 1 / (1 - R), moves it by about 2e-5.
    std::vector<float> nyquist(20000);
    for (int n = 0; n < 20000; ++n)
        nyquist[n] = n % 2 ? -0.5f : 0.5f;
    initialise(filter);
    renderMono(filter, nyquist.data(), nyquist.data(), 20000, rate);
    EXPECT_NEAR(std::fabs(nyquist.back()) / 0.5, 2.0 / (1.0 + rate.dcCoefficient), 1e-4);
}

TEST_F(DcFilterTest, SilenceNeverLeavesDenormals)
{
    // Adding and removing 2^-18 rounds the output to multiples of 2^-41. Once R * y moves y by
    // less than half of that step the tail stops where it is (at most 175 steps, where
    // 175 * 126 / 44100 is just below one half), so silence settles on a tiny constant, never
    // on a denormal.
    std::vector<float> signal(200000, 0.0f);
    for (int n = 0; n < 1000; ++n)
        signal[n] = static_cast<float>(0.8 * std::sin(n * 0.05));
    renderMono(filter, signal.data(), signal.data(), 200000, rate);
    for (float s : signal)
        ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL);
    const double steps = signal.back() / 0x1p-41;
    EXPECT_EQ(steps, std::round(steps));
    EXPECT_LE(std::fabs(steps), 175.0);
    EXPECT_EQ(signal.back(), signal[signal.size() - 2]);

    // Far below 2^-42 an output becomes exactly 0.
    for (float x : {0x1p-43f, -0x1p-44f, 0x1p-60f}) {
        initialise(filter);
        float y = x;
        renderMono(filter, &y, &y, 1, rate);
        EXPECT_EQ(y, 0.0f) << x;
    }
}

TEST_F(DcFilterTest, StereoSidesAreSeparate)
{
    std::vector<float> stereo(512, 0.0f);
    std::vector<float> mono(256);
    for (int n = 0; n < 256; ++n)
        stereo[2 * n] = mono[n] = static_cast<float>(std::sin(n * 0.3)) + 0.25f;
    renderStereo(filter, stereo.data(), stereo.data(), 256, rate);
    DcFilter alone{};
    initialise(alone);
    renderMono(alone, mono.data(), mono.data(), 256, rate);
    for (int n = 0; n < 256; ++n) {
        ASSERT_EQ(stereo[2 * n], mono[n]) << n;
        ASSERT_EQ(stereo[2 * n + 1], 0.0f) << n;
    }
    EXPECT_EQ(filter.lastOutputLeft, alone.lastOutputLeft);
}

} // namespace
