// The position display and bar seeking of glimmer-play, on a small hand-made position table.
#include "tools/glimmer-play/play_screen.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Two bars of 4/4 (32 steps of 50 ms) and then one bar of 3/4 (24 steps of 40 ms), as the
// player lays a tempo and signature change out.
std::vector<PositionEntry> twoSignatures()
{
    // Each entry pairs a start time in milliseconds with a packed place: the bar from bit 16 up,
    // the step in bits 8 to 15 and the steps per bar in the low byte, with bar and step counted
    // from zero.
    std::vector<PositionEntry> table;
    int32_t time = 0;
    for (uint32_t bar = 0; bar < 2; ++bar)
        for (uint32_t step = 0; step < 32; ++step, time += 50)
            table.push_back({time, bar << 16 | step << 8 | 32});
    // The 3/4 bar is bar 2 of the table and starts at 64 × 50 = 3200 ms; its steps last 40 ms, so
    // its last step starts at 3200 + 23 × 40 = 4120 ms.
    for (uint32_t step = 0; step < 24; ++step, time += 40)
        table.push_back({time, 2u << 16 | step << 8 | 24});
    return table;
}

// placeAt counts bars and steps from one, so the entry at 0 ms reads bar 1 step 1. A time between
// entries falls on the earlier one: 49 ms is still step 1, and 1599 ms is the 32nd step of bar 1,
// which starts at 1550 ms.
TEST(PlayScreenTest, TimesFallOnTheStepInForce)
{
    const std::vector<PositionEntry> table = twoSignatures();
    struct Case {
        int32_t time;
        uint32_t bar, step, stepsPerBar;
    };
    for (const Case& c :
         {Case{-5, 1, 1, 32}, // before the song: its first step
          Case{0, 1, 1, 32}, Case{49, 1, 1, 32}, Case{50, 1, 2, 32}, Case{1599, 1, 32, 32}, // the last step of bar 1
          Case{1600, 2, 1, 32},                                                             // bar 2 starts exactly here
          Case{3200, 3, 1, 24},                                                             // the change to 3/4
          Case{3200 + 23 * 40, 3, 24, 24}, Case{999999, 3, 24, 24}}) { // after the table: its last step
        const SongPlace place = placeAt(table.data(), static_cast<uint32_t>(table.size()), c.time);
        EXPECT_EQ(place.bar, c.bar) << c.time;
        EXPECT_EQ(place.step, c.step) << c.time;
        EXPECT_EQ(place.stepsPerBar, c.stepsPerBar) << c.time;
    }
}

TEST(PlayScreenTest, BarsStartWhereTheirFirstStepDoes)
{
    const std::vector<PositionEntry> table = twoSignatures();
    const uint32_t count = static_cast<uint32_t>(table.size());
    // Three bars, as the table holds bars 0, 1 and 2.
    EXPECT_EQ(barCount(table.data(), count), 3u);
    struct Case {
        uint32_t bar;
        bool exists;
        int32_t time;
    };
    // barStart also takes bars counted from one, so 0 and 4 are refused; bar 2 starts at 32 × 50 =
    // 1600 ms and bar 3 at 3200 ms.
    for (const Case& c :
         {Case{0, false, 0}, Case{1, true, 0}, Case{2, true, 1600}, Case{3, true, 3200}, Case{4, false, 0}}) {
        int32_t time = -1;
        EXPECT_EQ(barStart(table.data(), count, c.bar, time), c.exists) << c.bar;
        if (c.exists) {
            EXPECT_EQ(time, c.time) << c.bar;
        }
    }
    int32_t untouched = -1;
    // An empty table has no bars, so there is no start to find.
    EXPECT_FALSE(barStart(nullptr, 0, 1, untouched));
    EXPECT_EQ(barCount(nullptr, 0), 0u);
}

TEST(PlayScreenTest, ClockAndMeterTexts)
{
    struct ClockCase {
        int32_t time;
        const char* text;
    };
    // Minutes, seconds and one decimal, with the tenth cut off rather than rounded: 59999 ms shows
    // 0:59.9 and 152553 ms shows 2:32.5. A negative time shows as zero.
    for (const ClockCase& c : {ClockCase{0, "0:00.0"}, ClockCase{-20, "0:00.0"}, ClockCase{59999, "0:59.9"},
                               ClockCase{60000, "1:00.0"}, ClockCase{152553, "2:32.5"}})
        EXPECT_EQ(clockText(c.time), c.text) << c.time;

    struct MeterCase {
        float level;
        const char* text;
    };
    // Ten marks wide: 0.1 is -20 dB and fills 7 marks, 0.001 (-60 dB) fills none, and 0 reads
    // -inf. A level of 2 reads +6.0 dB, yet its bar stays at the full ten marks.
    for (const MeterCase& c : {MeterCase{1.0f, "##########   +0.0 dB"}, MeterCase{0.1f, "#######...  -20.0 dB"},
                               MeterCase{0.001f, "..........  -60.0 dB"}, MeterCase{0.0f, "..........   -inf dB"},
                               MeterCase{2.0f, "##########   +6.0 dB"}})
        EXPECT_EQ(meterText(c.level, 10), c.text) << c.level;
}

TEST(PlayScreenTest, TheScreenShowsPlaceTimeStateAndOnlyUsedChannelsMeters)
{
    ScreenState screen{};
    screen.songName = "song.img";
    screen.state = PlayState::paused;
    screen.time = 61500;
    screen.songLength = 152553;
    // Shown as "bar 13:05": the step gets two digits, and the bar count follows after "of".
    screen.place = {13, 5, 32};
    screen.bars = 102;
    // Only channel 1 is marked used, so channel 2 shows "(no notes)" and no meters. The meters of
    // a used channel are 24 marks wide.
    screen.used[0] = true;
    screen.left[0] = 0.5f;
    screen.right[0] = 0.25f;
    const std::string text = screenText(screen);
    EXPECT_NE(text.find("bar 13:05 of 102"), std::string::npos) << text;
    EXPECT_NE(text.find("time 1:01.5 / 2:32.5"), std::string::npos) << text;
    EXPECT_NE(text.find("paused"), std::string::npos) << text;
    EXPECT_NE(text.find("ch  1  L " + meterText(0.5f, 24) + "  R " + meterText(0.25f, 24)), std::string::npos) << text;
    EXPECT_NE(text.find("ch  2  (no notes)"), std::string::npos) << text;
}

} // namespace
