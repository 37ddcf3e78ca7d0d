/*
 * Tests buildPositionTable, which gives one entry per step of a parsed song, each with a time and
 * a word packing bar, step and steps per bar. Each test describes a song and passes it through
 * build, which runs the writer, parseSongImage and the table builder. It then compares chosen
 * entries with worked values. A step is an eighth of a quarter note, so at 500000 us per quarter
 * it lasts 62.5 ms, stored truncated.
 */
#include "song/position_table.h"
#include "song/song_image.h"
#include "song_fixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Owns the array that buildPositionTable hands back through its out-parameter and releases it with
// std::free when the test ends.
struct Table {
    PositionEntry* entries = nullptr;
    uint32_t count = 0;
    ~Table() { std::free(entries); }
};

void build(const SongDescription& song, Table& table, int32_t timeUnit = 1000)
{
    std::vector<uint8_t> image = buildImage(song);
    SongInfo info;
    ASSERT_TRUE(parseSongImage(image.data(), static_cast<uint32_t>(image.size()), info)) << info.error;
    table.count = buildPositionTable(info, timeUnit, &table.entries);
    ASSERT_NE(table.entries, nullptr);
}

// Bar goes from bit 16 up, step into bits 8 to 15, steps per bar into the low byte; word(1, 1, 32)
// is 65536 + 256 + 32 = 65824.
uint32_t word(uint32_t bar, uint32_t step, uint32_t stepsPerBar) { return bar << 16 | step << 8 | stepsPerBar; }

struct EntryCase {
    uint32_t index;
    int32_t time;
    uint32_t position;
};

void expectEntries(const Table& table, std::initializer_list<EntryCase> cases)
{
    for (EntryCase c : cases) {
        ASSERT_LT(c.index, table.count);
        EXPECT_EQ(table.entries[c.index].time, c.time) << c.index;
        EXPECT_EQ(table.entries[c.index].position, c.position) << c.index;
    }
}

// 373333 us per quarter: a thirty-second note lasts 46.666625 ms.
TEST(PositionTable, SongAtTempo373333)
{
    SongDescription song = emptySong(128, 52310);
    song.globalEvents = {{0, 373333, 4, 4, 8}};
    Table table;
    build(song, table);
    // 128 ticks per quarter over 8 steps per quarter gives 16 ticks per step; 52310 / 16 is 3269
    // whole steps, plus step 0, makes 3270 entries.
    EXPECT_EQ(table.count, 3270u);
    expectEntries(table, {{0, 0, word(0, 0, 32)},
                          {1, 46, word(0, 1, 32)},
                          {2, 93, word(0, 2, 32)},
                          {3, 139, word(0, 3, 32)},
                          {32, 1493, word(1, 0, 32)},
                          {33, 1539, 65824},
                          {3269, 152553, word(102, 5, 32)}});
}

TEST(PositionTable, WithoutGlobalEventsStepsAre62AndAHalfMilliseconds)
{
    Table table;
    build(emptySong(96, 96 * 4), table);
    EXPECT_EQ(table.count, 33u);
    expectEntries(table, {{1, 62, word(0, 1, 32)}, {2, 125, word(0, 2, 32)}, {32, 2000, word(1, 0, 32)}});
}

TEST(PositionTable, TimeSignaturesSetStepsPerBar)
{
    struct Case {
        uint8_t numerator, denominator;
        uint32_t stepsPerBar;
    };
    // Steps per bar are 32 × numerator / denominator: 3/4 and 6/8 give 24, 7/8 gives 28, 2/2 gives
    // 32.
    for (Case c : {Case{3, 4, 24}, {6, 8, 24}, {7, 8, 28}, {2, 2, 32}}) {
        SongDescription song = emptySong(128, 128 * 12);
        song.globalEvents = {{0, 500000, c.numerator, c.denominator, 8}};
        Table table;
        build(song, table);
        expectEntries(table, {{c.stepsPerBar - 1, static_cast<int32_t>((c.stepsPerBar - 1) * 62.5),
                               word(0, c.stepsPerBar - 1, c.stepsPerBar)},
                              {c.stepsPerBar, static_cast<int32_t>(c.stepsPerBar * 62.5), word(1, 0, c.stepsPerBar)}});
    }
}

TEST(PositionTable, CrowdedEventsTakeEffectOnConsecutiveSteps)
{
    SongDescription song = emptySong(128, 128);
    // The events sit on ticks 0, 0 and 1, yet each takes effect one step after the last. Step 0
    // lasts 62.5 ms in 4/4, step 1 lasts 31.25 ms in 3/4, and step 2 lasts 125 ms in 6/8. That
    // gives 93.75 and 218.75, truncated to 93 and 218.
    song.globalEvents = {{0, 500000, 4, 4, 8}, {0, 250000, 3, 4, 8}, {1, 1000000, 6, 8, 8}};
    Table table;
    build(song, table);
    EXPECT_EQ(table.count, 8u); // 8 * 1 / 128 + 8 * 127 / 128 + 1: each gap is truncated on its own
    // Each step lasts tempo / 8 microseconds of the tempo in force at that step.
    expectEntries(table,
                  {{0, 0, word(0, 0, 32)}, {1, 62, word(0, 1, 24)}, {2, 93, word(0, 2, 24)}, {3, 218, word(0, 3, 24)}});
}

TEST(PositionTable, ShrinkingBarLetsTheStepRunPastIt)
{
    SongDescription song = emptySong(8, 40);
    // At 8 ticks per quarter each tick is a step; from step 30 the bar holds 24 steps, yet the
    // step count keeps rising inside bar 0.
    song.globalEvents = {{0, 500000, 4, 4, 8}, {30, 500000, 3, 4, 8}};
    Table table;
    build(song, table);
    expectEntries(table, {{29, 1812, word(0, 29, 32)}, {30, 1875, word(0, 30, 24)}, {33, 2062, word(0, 33, 24)}});
}

TEST(PositionTable, DurationUnitScalesTimes)
{
    Table table;
    // Step 1 lasts 62.5 ms: 62 at timeUnit 1000, but 500 at 8000.
    build(emptySong(128, 256), table, 8000);
    expectEntries(table, {{1, 500, word(0, 1, 32)}, {16, 8000, word(0, 16, 32)}});
}

} // namespace
