/*
 * Tests the modulation stage: clampSlot on float bit patterns, voicePass over a voice's slots, and
 * channelPass over a channel's slots. Each pass case builds a patch with a modulation list and
 * starts a note. It then overwrites the voice's note or velocity and calls the pass directly,
 * comparing slot values exactly. The expected numbers follow slot + source × (amount − 64)/64,
 * clamped to [0, 128] after each entry.
 */
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine_fixture.h"
#include "synth/engine/modulation.h"

namespace {

TEST(Modulation, ClampOnBitPatterns)
{
    struct Case {
        uint32_t in;
        uint32_t out;
    };
    const Case cases[] = {
        {0x80000000u, 0x00000000u}, // -0.0 becomes +0.0
        {0xBF800000u, 0x00000000u}, // -1
        {0xFFC00000u, 0x00000000u}, // a NaN with the sign bit
        {0x00000001u, 0x00000001u}, // smallest subnormal stays
        {0x42810000u, 0x42810000u}, // 64.5
        {0x43000000u, 0x43000000u}, // 128 itself
        {0x43000001u, 0x43000000u}, // just above 128
        {0x7F800000u, 0x43000000u}, // +infinity
        {0x7FC00000u, 0x43000000u}, // a NaN without the sign bit
    };
    // Bitwise comparison, so the sign of zero and the handling of NaN are checked too. A NaN with
    // the sign bit goes to +0, and one without goes to 128.
    for (Case c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(clampSlot(std::bit_cast<float>(c.in))), c.out) << std::hex << c.in;
}

struct PassCase {
    const char* name;
    uint8_t slotByte;
    std::vector<ModulationEntry> entries; // all aimed at voice slot 5 (or as given)
    int note;
    float velocity;
    float expected; // voice slot 5 after the pass
};

TEST(Modulation, VoicePass)
{
    // Worked values: 100 + 100 × 0.5 = 150, clamped to 128, then 128 − 50 = 78. For velocity 127
    // at amount 127, 127 × 0.984375 = 125.015625. The key cases read as twice the distance from
    // note 48: 64 + 24 × 0.984375 = 87.625 for note 60, and 40.375 for note 36.
    const std::vector<PassCase> cases = {
        {"intermediate result clamped", 100, {{1, 96, 5}, {2, 32, 5}}, 60, 0.0f, 78.0f},
        {"amount 64 still clamps", 200, {{0, 64, 5}}, 60, 100.0f, 128.0f},
        {"untouched byte stays as it is", 200, {}, 60, 100.0f, 200.0f},
        {"velocity 127, amount 127", 0, {{0, 127, 5}}, 60, 127.0f, 125.015625f},
        {"velocity 100, amount 0", 120, {{0, 0, 5}}, 60, 100.0f, 20.0f},
        {"velocity 100, amount 0, below 0", 50, {{0, 0, 5}}, 60, 100.0f, 0.0f},
        {"key at note 48", 64, {{12, 127, 5}}, 48, 0.0f, 64.0f},
        {"key at note 60", 64, {{255, 127, 5}}, 60, 0.0f, 87.625f},
        {"key below note 48", 64, {{100, 127, 5}}, 36, 0.0f, 40.375f},
        {"no destination", 64, {{0, 127, 88}, {0, 127, 255}}, 60, 100.0f, 64.0f},
        {"channel destination", 64, {{0, 127, 59}, {0, 127, 87}}, 60, 100.0f, 64.0f},
    };
    for (const PassCase& c : cases) {
        PatchData patch = sawPatch(4);
        patch.voice[5] = c.slotByte;
        patch.modulation = c.entries;
        EngineFixture f({patch});
        // Controllers 1 and 2 are set to 100 before the note, as sources for the first case.
        f.midi({0xB0, 1, 100, 2, 100, 0x90, 60, 100});
        // Note and velocity are overwritten after allocation, so voicePass reads the case's
        // values.
        f.synth->voices[0].note = c.note;
        f.synth->voices[0].velocity = c.velocity;
        voicePass(*f.synth, 0);
        EXPECT_EQ(f.synth->voiceParams[0][5], c.expected) << c.name;
        // No entry aims at slot 7, so it must keep 100 in every case.
        EXPECT_EQ(f.synth->voiceParams[0][7], 100.0f) << c.name;
    }
}

TEST(Modulation, NoteOnPassUsesThePreviousNote)
{
    PatchData patch = sawPatch(1);
    patch.modulation = {{0, 127, 5}};
    patch.voice[5] = 0;
    EngineFixture f({patch});
    // The pass at note-on reads the voice's previous velocity, 64 × 0.984375 = 63. Only afterwards
    // does the voice store the new velocity of 100.
    f.synth->voices[0].velocity = 64.0f;
    f.midi({0x90, 60, 100});
    EXPECT_EQ(f.synth->voiceParams[0][5], 63.0f);
    EXPECT_EQ(f.synth->voices[0].velocity, 100.0f);
}

TEST(Modulation, ChannelPassFollowsTheLastAllocatedVoice)
{
    PatchData patch = sawPatch(4);
    patch.channel[0] = 10;
    patch.channel[5] = 30;
    // Destination 59 lands on channel slot 0 and 64 on channel slot 5. Destination 6 is a voice
    // slot, and 88 reaches no slot.
    patch.modulation = {{0, 127, 59}, {7, 127, 64}, {0, 127, 6}, {0, 127, 88}};
    EngineFixture f({patch});
    f.midi({0x91, 60, 100, 0x90, 61, 100, 0xB0, 7, 64});
    f.synth->voices[0].velocity = 10.0f; // channel 1's voice
    f.synth->voices[1].velocity = 80.0f; // channel 0's last voice
    f.synth->voiceChannel[1] = 5;        // taken over by another channel: still followed
    channelPass(*f.synth, 0);
    const float* slots = f.synth->channelParams[0];
    // Velocity 80 comes from voice 1, channel 0's last allocated voice, not from channel 1's voice
    // 0.
    EXPECT_EQ(slots[0], 10.0f + 80.0f * 0.984375f);
    EXPECT_EQ(slots[5], 30.0f + 64.0f * 0.984375f);
    EXPECT_EQ(slots[6], 0.0f); // a voice destination does nothing here
    channelPass(*f.synth, 2);  // no voice ever: voice 0's values
    EXPECT_EQ(f.synth->channelParams[2][0], 10.0f + 10.0f * 0.984375f);
    EXPECT_EQ(f.synth->channelParams[2][5], 128.0f); // 30 + 125.015625, clamped
}

} // namespace
