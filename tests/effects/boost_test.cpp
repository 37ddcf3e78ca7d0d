#include "synth/effects/boost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/dsp/fast_math.h"

namespace {

class BoostTest : public ::testing::Test {
protected:
    SampleRateConstants constants = sampleRateConstantsAt(44100);

    void renderBlocks(std::vector<float>& samples)
    {
        const int frames = static_cast<int>(samples.size() / 2);
        for (int start = 0; start < frames; start += 128)
            render(boost, samples.data() + 2 * start, std::min(128, frames - start));
    }

    Boost boost{};
};

// Amounts that round to 0 (0.5 included, ties to even) pass the block bit-identically and
// keep the coefficients and state of the last time the boost was on.
TEST_F(BoostTest, BelowOneHalfIsBypassed)
{
    set(boost, 64.0f, constants);
    std::vector<float> warmUp(2 * 100, 0.3f);
    renderBlocks(warmUp);
    const Boost before = boost;
    for (float amount : {0.0f, 0.3f, 0.5f}) {
        set(boost, amount, constants);
        EXPECT_EQ(boost.boostAmount, 0) << amount;
        std::vector<float> samples(2 * 200);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(0.05f * static_cast<float>(i));
        const std::vector<float> input = samples;
        renderBlocks(samples);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(samples[i]), std::bit_cast<uint32_t>(input[i])) << amount << " " << i;
        // Bit for bit on purpose: an unchanged state, not merely an equal one.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        EXPECT_EQ(std::memcmp(&boost.a1, &before.a1, sizeof(Boost) - sizeof(int32_t)), 0) << amount;
    }
}

// The shelf gain at 0 Hz is A^2 = 2^(amount/64), applied to the input and its 2^-18 bias.
TEST_F(BoostTest, SteadyInputGainsByTheShelf)
{
    struct Case {
        float amount;
        float gain;
    };
    for (const Case& c : {Case{64, 2.0f}, Case{128, 4.0f}, Case{32, std::sqrt(2.0f)}}) {
        boost = {};
        set(boost, c.amount, constants);
        std::vector<float> samples(2 * 20000, 0.25f);
        renderBlocks(samples);
        const float expected = c.gain * (0.25f + antiDenormal);
        // The 32-bit coefficients of a corner this low hold the shelf to about 1e-4.
        EXPECT_NEAR(samples[samples.size() - 2], expected, expected * 3e-4f) << c.amount;
        EXPECT_NEAR(samples.back(), expected, expected * 3e-4f) << c.amount;
    }
}

TEST_F(BoostTest, HalfTheSampleRatePassesAtUnity)
{
    for (int rate : {44100, 22050, 96000}) {
        constants = sampleRateConstantsAt(rate);
        for (float amount : {16.0f, 64.0f, 127.0f}) {
            boost = {};
            set(boost, amount, constants);
            std::vector<float> samples(2 * 4000);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (i / 2) % 2 ? -0.5f : 0.5f;
            renderBlocks(samples);
            // Half the difference of neighbours removes the boosted bias offset.
            const size_t last = samples.size() - 2;
            EXPECT_NEAR(std::fabs(samples[last] - samples[last - 2]) * 0.5f, 0.5f, 1e-4f) << rate << " " << amount;
        }
    }
}

// The corner follows the sample rate: a 150 Hz tone is raised by the same amount at 22.05
// and 88.2 kHz.
TEST_F(BoostTest, CornerStaysAtOneHundredFiftyHertz)
{
    auto gainAt150 = [&](int rate) {
        constants = sampleRateConstantsAt(rate);
        boost = {};
        set(boost, 128.0f, constants);
        const int frames = rate; // one second
        std::vector<float> samples(2 * frames);
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = 0.1f * static_cast<float>(std::sin(2.0 * M_PI * 150.0 * i / rate));
        renderBlocks(samples);
        float peak = 0.0f;
        for (int i = frames / 2; i < frames; ++i)
            peak = std::max(peak, std::fabs(samples[2 * i]));
        return peak / 0.1f;
    };
    const float low = gainAt150(22050);
    EXPECT_NEAR(low, gainAt150(88200), 0.01f);
    EXPECT_NEAR(low, 2.0f, 0.1f); // halfway up the 12 dB shelf
}

} // namespace
