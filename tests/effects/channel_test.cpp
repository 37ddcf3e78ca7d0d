#include "synth/engine/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/dsp/fast_math.h"

namespace {

constexpr int frames = 128;

using Slots = std::array<float, channelParameterCount>;

// Volume 128 and every effect off: distortion mode 0, modulating delay amount 64, compressor
// detection 0, boost 0.
Slots plainSlots()
{
    Slots slots{};
    slots[0] = 128;
    slots[13] = 64;
    slots[14] = 64;
    slots[19] = 64;
    return slots;
}

const SampleRateConstants rate44100 = sampleRateConstantsAt(44100);

// A channel with its chorus rings, as the synthesizer instance holds it.
struct Strip {
    Channel channel{};
    std::vector<float> left = std::vector<float>(2048, 0.0f);
    std::vector<float> right = std::vector<float>(2048, 0.0f);

    explicit Strip(const Slots& slots)
    {
        attachLines(channel.modDelay, left.data(), right.data(), 2047);
        initialise(channel);
        set(channel, slots.data(), rate44100);
    }
};

class ChannelTest : public ::testing::Test {
protected:
    ChannelBuses buses()
    {
        return {channelBuffer.data(), reverbBus.data(), delayBus.data(), aux1.data(),
                aux2.data(),          mainMix.data(),   scratch.data()};
    }

    void fill(float (*signal)(int, int))
    {
        for (int i = 0; i < frames; ++i)
            for (int side = 0; side < 2; ++side)
                channelBuffer[2 * i + side] = signal(i, side);
    }

    // What a fresh strip with every effect off makes of a block: its two DC filters in turn.
    static std::vector<float> dcFiltered(std::vector<float> block)
    {
        for (int stage = 0; stage < 2; ++stage) {
            DcFilter filter;
            initialise(filter);
            renderStereo(filter, block.data(), block.data(), frames, rate44100);
        }
        return block;
    }

    std::vector<float> channelBuffer = std::vector<float>(2 * frames, 0.0f);
    std::vector<float> reverbBus = std::vector<float>(frames, 0.0f);
    std::vector<float> delayBus = std::vector<float>(frames, 0.0f);
    std::vector<float> aux1 = std::vector<float>(2 * frames, 0.0f);
    std::vector<float> aux2 = std::vector<float>(2 * frames, 0.0f);
    std::vector<float> mainMix = std::vector<float>(2 * frames, 0.0f);
    std::vector<float> scratch = std::vector<float>(2 * maxFrameLength, 0.0f);
};

float tone(int i, int side) { return std::sin(0.1f * static_cast<float>(i) + static_cast<float>(side)) * 0.5f; }

TEST_F(ChannelTest, SlotConversions)
{
    Slots slots = plainSlots();
    slots[0] = 64;
    slots[1] = 32;
    slots[3] = 128;
    slots[5] = 128;
    slots[6] = 64;
    const Strip strip(slots);
    const Channel& c = strip.channel;
    EXPECT_EQ(c.volume, 0.5f * 0.6f);
    EXPECT_EQ(c.aux1Receive, 0.25f);
    EXPECT_EQ(c.aux1Send, 0.6f);                   // not scaled by the volume
    EXPECT_EQ(c.reverbSend, 0.6f * (0.5f * 0.6f)); // post-fader
    EXPECT_EQ(c.delaySend, 0.5f * 0.6f * (0.5f * 0.6f));
    EXPECT_EQ(std::bit_cast<uint32_t>(c.aux2Receive), 0u);
}

TEST_F(ChannelTest, EffectOrderRoundsToNearestEven)
{
    struct Case {
        float slot;
        int32_t order;
    };
    for (const Case& c : {Case{0.4f, 0}, Case{0.5f, 0}, Case{0.6f, 1}, Case{1.5f, 2}, Case{2.5f, 2}}) {
        Slots slots = plainSlots();
        slots[7] = c.slot;
        EXPECT_EQ(Strip(slots).channel.effectOrder, c.order) << c.slot;
    }
}

// With the sends off and volume 128 the main mix gets 0.6 times the strip output, which stays
// in the channel buffer for the meter.
TEST_F(ChannelTest, MainMixGetsTheStripOutputTimesTheVolume)
{
    Strip strip(plainSlots());
    fill(tone);
    const std::vector<float> expected = dcFiltered(channelBuffer);
    std::fill(mainMix.begin(), mainMix.end(), 0.25f);
    render(strip.channel, buses(), frames, rate44100);
    for (int i = 0; i < 2 * frames; ++i) {
        ASSERT_EQ(channelBuffer[i], expected[i]) << i;
        ASSERT_EQ(mainMix[i], 0.25f + expected[i] * 0.6f) << i;
    }
    EXPECT_TRUE(std::all_of(reverbBus.begin(), reverbBus.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(aux1.begin(), aux1.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(ChannelTest, VolumeZeroStillFeedsTheAuxBuses)
{
    Slots slots = plainSlots();
    slots[0] = 0;
    slots[3] = 128;
    slots[4] = 64;
    slots[5] = 128;
    slots[6] = 128;
    Strip strip(slots);
    fill(tone);
    render(strip.channel, buses(), frames, rate44100);
    for (int i = 0; i < 2 * frames; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(mainMix[i]), 0u) << i;
        ASSERT_EQ(aux1[i], channelBuffer[i] * 0.6f) << i;
        ASSERT_EQ(aux2[i], channelBuffer[i] * (0.5f * 0.6f)) << i;
    }
    EXPECT_TRUE(
        std::all_of(reverbBus.begin(), reverbBus.end(), [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }));
    EXPECT_TRUE(
        std::all_of(delayBus.begin(), delayBus.end(), [](float v) { return std::bit_cast<uint32_t>(v) == 0u; }));
}

// The reverb and delay sends take the sum of both sides: a hard-left signal sends what the
// same signal split over both sides sends, and opposite sides send nothing.
TEST_F(ChannelTest, ReverbAndDelaySendsAreMono)
{
    Slots slots = plainSlots();
    slots[5] = 128;
    slots[6] = 64;
    auto sends = [&](float (*signal)(int, int)) {
        Strip strip(slots);
        std::fill(reverbBus.begin(), reverbBus.end(), 0.0f);
        std::fill(delayBus.begin(), delayBus.end(), 0.0f);
        fill(signal);
        render(strip.channel, buses(), frames, rate44100);
        for (int i = 0; i < frames; ++i) {
            const float sum = channelBuffer[2 * i] + channelBuffer[2 * i + 1];
            EXPECT_EQ(reverbBus[i], sum * strip.channel.reverbSend) << i;
            EXPECT_EQ(delayBus[i], sum * strip.channel.delaySend) << i;
        }
        return reverbBus;
    };
    const std::vector<float> left = sends([](int i, int side) { return side ? 0.0f : tone(i, 0); });
    const std::vector<float> centred = sends([](int i, int) { return 0.5f * tone(i, 0); });
    const std::vector<float> opposite = sends([](int i, int side) { return side ? -tone(i, 0) : tone(i, 0); });
    for (int i = 0; i < frames; ++i) {
        EXPECT_NEAR(left[i], centred[i], 1e-6f) << i;
        EXPECT_NEAR(opposite[i], 0.0f, 1e-6f) << i;
    }
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.1f);
}

// Channels run in index order over shared buses: a channel hears what lower channels have
// sent, and its own send only reaches the bus after its receive.
TEST_F(ChannelTest, AuxReceivesHearOnlyEarlierChannels)
{
    Slots sender = plainSlots();
    sender[1] = 128; // receives too, but nothing is on the bus yet
    sender[3] = 128;
    Slots listener = plainSlots();
    listener[2] = 64;
    Strip first(sender);
    Strip second(listener);

    fill(tone);
    const std::vector<float> alone = dcFiltered(channelBuffer);
    render(first.channel, buses(), frames, rate44100);
    EXPECT_EQ(channelBuffer, alone);
    for (int i = 0; i < 2 * frames; ++i)
        ASSERT_EQ(aux1[i], alone[i] * 0.6f) << i;
    // The earlier channel's send on aux 2 as well, to hear it at receive gain 0.5.
    for (int i = 0; i < 2 * frames; ++i)
        aux2[i] = aux1[i];

    std::fill(channelBuffer.begin(), channelBuffer.end(), 0.0f);
    std::vector<float> heard(2 * frames);
    for (int i = 0; i < 2 * frames; ++i)
        heard[i] = 0.0f + aux2[i] * 0.5f;
    render(second.channel, buses(), frames, rate44100);
    EXPECT_EQ(channelBuffer, dcFiltered(heard));
}

// Only the pattern of +0.0 skips a pass: a gain of -0.0 runs it, which turns a -0.0 on the
// bus into +0.0 when the strip output is negative.
TEST_F(ChannelTest, NegativeZeroGainStillRuns)
{
    Slots slots = plainSlots();
    slots[3] = -0.0f;
    slots[4] = 0.0f;
    Strip strip(slots);
    fill([](int, int) { return -0.5f; });
    std::fill(aux1.begin(), aux1.end(), -0.0f);
    std::fill(aux2.begin(), aux2.end(), -0.0f);
    render(strip.channel, buses(), frames, rate44100);
    EXPECT_EQ(std::bit_cast<uint32_t>(aux1[0]), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(aux2[0]), 0x80000000u);
}

// Distortion first at effect order 0, the modulating delay first otherwise: with a clipping
// distortion and an inverting delay the two orders differ.
TEST_F(ChannelTest, EffectOrderSwapsDistortionAndDelay)
{
    auto output = [&](float order) {
        Slots slots = plainSlots();
        slots[7] = order;
        slots[9] = 2;   // clip
        slots[10] = 32; // input gain 1
        slots[11] = 64; // output level 0.5
        slots[12] = 96; // bias 0.5
        slots[13] = 0;  // wet only, inverted
        slots[15] = 1;
        slots[16] = 1;
        Strip strip(slots);
        fill(tone);
        render(strip.channel, buses(), frames, rate44100);
        return channelBuffer;
    };
    const std::vector<float> distortionFirst = output(0.5f);
    const std::vector<float> delayFirst = output(0.6f);
    EXPECT_NE(distortionFirst, delayFirst);
    EXPECT_EQ(distortionFirst, output(0.0f));
    EXPECT_EQ(delayFirst, output(1.0f));
}

} // namespace

namespace {

// The strip must equal its components run one after the other: DC filter 1, compressor, boost,
// then distortion and DC filter 2 before or after the modulating delay. The strip runs the
// second DC filter and the chorus in one loop, and the first DC filter in it too when nothing
// stands between the two filters; with only the compressor between them, the compressor and
// both filters share a loop; so do a chorus first with only the first filter before it and the
// second filter after it, with no distortion or the decimator between. So every compressor
// detector is taken with the chorus on and off, in both effect orders, with boost and distortion
// on and off, and the chorus with the decimator and with another distortion after it.
TEST_F(ChannelTest, RenderRunsTheEffectsInOrder)
{
    struct Case {
        const char* name;
        float detection; // 0 switches the compressor off
        float stereoLink;
        float lookahead;
        float chorusAmount; // 64 switches the chorus off
        float boost;
        float distortionMode;
    };
    const Case cases[] = {
        {"peak linked, everything on", 1, 0, 0, 40, 64, 2},
        {"rms linked with look-ahead", 2, 0, 3, 40, 64, 2},
        {"peak separate, chorus off", 1, 1, 1, 64, 64, 2},
        {"rms separate, boost and distortion off", 2, 1, 2, 90, 0, 0},
        {"compressor off", 0, 0, 0, 40, 64, 2},
        {"compressor and chorus off", 0, 1, 0, 64, 0, 0},
        {"only the filters and the chorus", 0, 0, 0, 40, 0, 0},
        {"only the filters, the chorus and the decimator", 0, 0, 0, 40, 0, 4},
        {"only the filters, the chorus and the clip", 0, 0, 0, 40, 0, 2},
        {"only the filters and the boost", 0, 0, 0, 64, 64, 0},
        {"only the filters and the distortion", 0, 0, 0, 64, 0, 1},
        {"rms linked, chorus off, distortion off", 2, 0, 0, 64, 64, 0},
        {"only the filters and the peak compressor", 1, 0, 0, 64, 0, 0},
        {"only the filters and the rms separate compressor", 2, 1, 2, 64, 0, 0},
    };
    for (const Case& k : cases) {
        for (float order : {0.0f, 1.0f}) {
            Slots slots = plainSlots();
            slots[channelSlot::effectOrder] = order;
            slots[channelSlot::boost] = k.boost;
            const float distortion[4] = {k.distortionMode, 40, 100, 80};        // clip with bias
            const float modDelay[7] = {k.chorusAmount, 70, 10, 20, 30, 20, 64}; // with feedback
            const float compressor[9] = {k.detection, k.stereoLink, 0, k.lookahead, 30, 100, 10, 30, 64};
            std::copy(std::begin(distortion), std::end(distortion), slots.begin() + channelSlot::distortion);
            std::copy(std::begin(modDelay), std::end(modDelay), slots.begin() + channelSlot::modDelay);
            std::copy(std::begin(compressor), std::end(compressor), slots.begin() + channelSlot::compressor);
            auto strip = std::make_unique<Strip>(slots);
            auto parts = std::make_unique<Strip>(slots);
            std::vector<float> partsScratch(2 * maxFrameLength, 0.0f);
            for (int block = 0; block < 4; ++block) {
                fill([](int i, int side) {
                    return std::sin(0.05f * static_cast<float>(i) + static_cast<float>(side)) * 1.5f;
                });
                std::vector<float> expected = channelBuffer;
                std::fill(mainMix.begin(), mainMix.end(), 0.0f);
                render(strip->channel, buses(), frames, rate44100);

                Channel& c = parts->channel;
                renderStereo(c.dcFilter1, expected.data(), expected.data(), frames, rate44100);
                render(c.compressor, expected.data(), frames, partsScratch.data());
                render(c.boost, expected.data(), frames);
                if (order == 0.0f) {
                    renderStereo(c.distortion, expected.data(), expected.data(), frames);
                    renderStereo(c.dcFilter2, expected.data(), expected.data(), frames, rate44100);
                    renderChannel(c.modDelay, expected.data(), frames);
                } else {
                    renderChannel(c.modDelay, expected.data(), frames);
                    renderStereo(c.distortion, expected.data(), expected.data(), frames);
                    renderStereo(c.dcFilter2, expected.data(), expected.data(), frames, rate44100);
                }
                for (int i = 0; i < 2 * frames; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(channelBuffer[i]), std::bit_cast<uint32_t>(expected[i]))
                        << k.name << ", order " << order << ", block " << block << ", sample " << i;
                    ASSERT_EQ(mainMix[i], 0.0f + expected[i] * c.volume) << k.name << " " << order << " " << block;
                }
            }
            // The states the next block starts from agree as well.
            const Channel& a = strip->channel;
            const Channel& b = parts->channel;
            EXPECT_EQ(a.compressor.gain[0], b.compressor.gain[0]) << k.name;
            EXPECT_EQ(a.compressor.gain[1], b.compressor.gain[1]) << k.name;
            EXPECT_EQ(a.compressor.lookaheadPosition, b.compressor.lookaheadPosition) << k.name;
            EXPECT_EQ(a.compressor.rmsPosition, b.compressor.rmsPosition) << k.name;
            EXPECT_EQ(a.modDelay.writePosition, b.modDelay.writePosition) << k.name;
            EXPECT_EQ(a.modDelay.phase, b.modDelay.phase) << k.name;
            EXPECT_EQ(a.dcFilter1.lastOutputLeft, b.dcFilter1.lastOutputLeft) << k.name;
            EXPECT_EQ(a.dcFilter2.lastOutputRight, b.dcFilter2.lastOutputRight) << k.name;
            EXPECT_EQ(a.distortion.decimatorCounter, b.distortion.decimatorCounter) << k.name;
            EXPECT_EQ(a.distortion.holdRight, b.distortion.holdRight) << k.name;
        }
    }
}

} // namespace
