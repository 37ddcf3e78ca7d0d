#include "synth/dsp/parameter_layout.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

// The one scaling must give the bits every earlier spelling gave: x / 128, x * (1 / 128) and
// x * 0.0078125, subnormal results and signed zeros included.
TEST(ParameterLayout, SlotFractionIsTheExactDivisionBy128)
{
    for (float x : {0.0f, -0.0f, 1.0f, 64.0f, 127.0f, 127.5f, 128.0f, -64.0f, 0.1f, 1e-38f, -3e-39f, FLT_MIN,
                    FLT_TRUE_MIN * 3.0f, FLT_MAX, 200.25f}) {
        const uint32_t bits = std::bit_cast<uint32_t>(slotFraction(x));
        EXPECT_EQ(bits, std::bit_cast<uint32_t>(x / 128.0f)) << x;
        EXPECT_EQ(bits, std::bit_cast<uint32_t>(x * 0.0078125f)) << x;
    }
}

// The patch bytes follow the voice and channel rows in order.
TEST(ParameterLayout, PatchBytesFollowTheRows)
{
    EXPECT_EQ(patchByte::channel, voiceParameterCount);
    EXPECT_EQ(patchByte::polyphony, voiceParameterCount + channelParameterCount);
    EXPECT_EQ(patchByte::modulationCount, 89);
    EXPECT_EQ(patchByte::modulation, 90);
    for (int i = 0; i < patchParameterCount; ++i) {
        const ParameterInfo& expected =
            i < voiceParameterCount ? voiceParameters[i] : channelParameters[i - voiceParameterCount];
        EXPECT_EQ(&patchParameterInfo(i), &expected) << i;
    }
}

} // namespace
