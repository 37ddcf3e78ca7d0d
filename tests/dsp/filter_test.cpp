#include "synth/dsp/filter.h"

#include "synth/dsp/helpers.h"
#include "measure.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// mode, cutoff, resonance
using FilterParameters = std::array<float, filterParameterCount>;

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override { initialiseConstants(44100); }

    static Filter make(const FilterParameters& parameters)
    {
        Filter f{};
        initialise(f);
        set(f, parameters.data());
        return f;
    }
};

std::vector<float> sine(double hertz, int count, float amplitude = 0.5f)
{
    std::vector<float> out(count);
    for (int n = 0; n < count; ++n)
        out[n] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * n / 44100.0));
    return out;
}

bool denormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

TEST_F(FilterTest, CutoffFollowsTheSampleRate)
{
    struct Case {
        int32_t rate;
        float cutoff, frequency;
    };
    for (Case c : {Case{44100, 64, 0.03125f}, {88200, 64, 0.015625f}, {44100, 0, 0x1p-10f}, {44100, 128, 1.0f},
                   {88200, 128, 0.5f}}) {
        initialiseConstants(c.rate);
        const Filter f = make({1, c.cutoff, 32});
        EXPECT_EQ(f.frequency, c.frequency) << c.rate << " " << c.cutoff;
        EXPECT_EQ(f.damping, 0.75f);
    }
    initialiseConstants(44100);
    EXPECT_NEAR(make({1, 127, 0}).frequency, 0.9473f, 1e-4f);
}

TEST_F(FilterTest, LadderCoefficientsAndKindsKeepTheirOwn)
{
    // Cutoff 128: k = 1/4, t = 3/4, p = 1/4 + 0.8 * 3/16 = 0.4.
    Filter f = make({1, 64, 64});
    const FilterParameters ladder{6, 128, 0};
    set(f, ladder.data());
    EXPECT_NEAR(f.ladderGain, 0.4f, 1e-7f);
    EXPECT_NEAR(f.ladderFeedback, 0.2f, 1e-7f);
    EXPECT_EQ(f.ladderResonance, 0.0f);
    EXPECT_EQ(f.frequency, 0.03125f) << "ladder set leaves the state-variable coefficients";
    EXPECT_EQ(f.damping, 0.5f);
    const FilterParameters resonant{7, 128, 64};
    set(f, resonant.data());
    // 4 * 0.5 * (1 + 0.375 * (0.25 + 5.6 * 0.5625))
    EXPECT_NEAR(f.ladderResonance, 2.0f * (1.0f + 0.375f * (0.25f + 5.6f * 0.5625f)), 1e-5f);
    const FilterParameters svf{3, 0, 0};
    set(f, svf.data());
    EXPECT_NEAR(f.ladderGain, 0.4f, 1e-7f) << "state-variable set leaves the ladder coefficients";
    EXPECT_EQ(f.frequency, 0x1p-10f);
    // The kind is chosen on the mode as a signed byte: 255 is -1, a state-variable mode.
    set(f, FilterParameters{255, 64, 0}.data());
    EXPECT_EQ(f.frequency, 0.03125f);
}

TEST_F(FilterTest, BypassCopiesExactlyOrLeavesInPlace)
{
    Filter f = make({0, 64, 0});
    std::vector<float> source = sine(1000, 64);
    std::vector<float> destination(65, 7.0f);
    render(f, source.data(), destination.data(), 64);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(destination[n], source[n]);
    EXPECT_EQ(destination[64], 7.0f);
    const std::vector<float> before = source;
    render(f, source.data(), source.data(), 64);
    EXPECT_EQ(source, before);
}

TEST_F(FilterTest, PassAndStopBands)
{
    // Cutoff 64 puts the corners of both kinds at a few hundred hertz: well below them the
    // low-pass passes and the high-pass stops, well above it is the other way round.
    struct Case {
        float mode;
        double hertz;
        double low, high; // accepted gain range
    };
    const Case cases[] = {
        {1, 50, 0.95, 1.05},   {1, 8000, 0.0, 0.05}, {3, 50, 0.0, 0.05}, {3, 8000, 0.95, 1.1},
        {6, 50, 0.9, 1.05},    {6, 8000, 0.0, 0.05}, {7, 8000, 0.9, 1.1},
        {4, 50, 0.95, 1.05},   {4, 8000, 0.95, 1.1},
    };
    for (const Case& c : cases) {
        Filter f = make({c.mode, 64, 0});
        std::vector<float> signal = sine(c.hertz, 44100, 0.05f); // small enough to keep the ladder's clip linear
        const double in = measure::rms(signal.data() + 22050, 22050);
        render(f, signal.data(), signal.data(), 44100);
        const double gain = measure::rms(signal.data() + 22050, 22050) / in;
        EXPECT_GE(gain, c.low) << "mode " << c.mode << " at " << c.hertz;
        EXPECT_LE(gain, c.high) << "mode " << c.mode << " at " << c.hertz;
    }
}

TEST_F(FilterTest, SilenceAfterSignalNeverLeavesDenormals)
{
    for (float mode = 1; mode <= 7; ++mode) {
        Filter f = make({mode, 90, 40});
        std::vector<float> signal = sine(440, 4410, 0.9f);
        signal.resize(441000, 0.0f);
        render(f, signal.data(), signal.data(), static_cast<int>(signal.size()));
        for (float s : signal)
            ASSERT_FALSE(denormal(s)) << mode;
        for (float state : {f.low, f.band, f.ladder0, f.ladder1, f.ladder2, f.ladder3, f.ladder4})
            EXPECT_FALSE(denormal(state)) << mode;
        EXPECT_LT(std::fabs(signal.back()), 1e-4f) << mode;
    }
}

TEST_F(FilterTest, StrideFiltersOneSideOfInterleavedStereo)
{
    for (float mode : {2.0f, 6.0f}) {
        Filter mono = make({mode, 70, 40});
        std::vector<float> signal = sine(300, 512);
        std::vector<float> stereo(1024);
        for (int n = 0; n < 512; ++n) {
            stereo[2 * n] = 9.0f;
            stereo[2 * n + 1] = signal[n];
        }
        Filter side = make({mode, 70, 40});
        side.stride = 2;
        render(side, stereo.data() + 1, stereo.data() + 1, 512);
        render(mono, signal.data(), signal.data(), 512);
        for (int n = 0; n < 512; ++n) {
            ASSERT_EQ(stereo[2 * n + 1], signal[n]) << n;
            ASSERT_EQ(stereo[2 * n], 9.0f) << n;
        }
    }
}

TEST_F(FilterTest, SwitchingToLadderStartsFromItsOwnState)
{
    Filter f = make({1, 64, 30});
    std::vector<float> signal = sine(200, 256);
    render(f, signal.data(), signal.data(), 256);
    set(f, FilterParameters{6, 64, 30}.data());
    Filter fresh = make({6, 64, 30});
    float a[4] = {0.5f, -0.25f, 0.125f, 0.0f};
    float b[4] = {0.5f, -0.25f, 0.125f, 0.0f};
    render(f, a, a, 4);
    render(fresh, b, b, 4);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(a[n], b[n]) << n;
}

TEST_F(FilterTest, LadderHighIsInputMinusLadderLow)
{
    Filter low = make({6, 80, 50});
    Filter high = make({7, 80, 50});
    const std::vector<float> input = sine(120, 1024);
    std::vector<float> lowOut(1024), highOut(1024);
    render(low, input.data(), lowOut.data(), 1024);
    render(high, input.data(), highOut.data(), 1024);
    for (int n = 0; n < 1024; ++n)
        ASSERT_EQ(highOut[n], input[n] - lowOut[n]) << n;
}

TEST_F(FilterTest, LadderSoftClipsItsLastStage)
{
    // Resonance 0 is a plain four-stage low-pass whose first three stages pass a held input at
    // unity. The last settles where the cubic of its own update balances:
    // y = u - u^3 / 6 with u = 2p * input + (1 - 2p) y.
    Filter f = make({6, 64, 0});
    std::vector<float> held(20000, 0.8f);
    render(f, held.data(), held.data(), 20000);
    const double p = f.ladderGain;
    auto balance = [p](double y) {
        const double u = 2.0 * p * 0.8 + (1.0 - 2.0 * p) * y;
        return u - u * u * u / 6.0 - y;
    };
    double lo = 0.0, hi = 0.8;
    for (int i = 0; i < 60; ++i)
        (balance((lo + hi) / 2) > 0.0 ? lo : hi) = (lo + hi) / 2;
    EXPECT_NEAR(held.back(), lo, 1e-4);
    EXPECT_LT(held.back(), 0.6f);
}

} // namespace
