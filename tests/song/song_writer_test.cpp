/*
 * Tests the byte image the song writer produces. One small song is compared byte for byte, which
 * shows the layout: a header, the global events, sixteen channels and three trailing blocks that
 * each begin with a size word. Ticks and small values are delta-coded and split into byte planes.
 * A round trip through readSongImage shows that events are sorted by tick and keep their given
 * order within a tick. A table of broken songs fixes each rejection message, and one song at every
 * limit shows that the limits are inclusive.
 */
#include "song/song_image.h"
#include "song/song_writer.h"
#include "song_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Appends value as four bytes, least significant first. Every count, size, offset and tempo takes
// this form: 300 becomes 44, 1, 0, 0.
void appendWord(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

TEST(SongWriter, DeltaCodesTicksAndValuesIntoBytePlanes)
{
    // Going by the round-trip test, the two arguments are the time division and the maximum tick,
    // which open the image as its first two words.
    SongDescription song = emptySong(128, 300);
    song.globalEvents = {{0, 373333, 4, 4, 8}, {300, 500000, 3, 4, 8}};
    // Given out of order across ticks: the writer sorts by tick.
    song.channels[0].notes = {{300, 60, 0}, {0, 60, 100}, {0, 64, 90}};

    std::vector<uint8_t> expected;
    appendWord(expected, 128);
    appendWord(expected, 300);
    // After the global event count come the tick deltas as three planes: the low bytes of every
    // event, then the middle bytes, then the high bytes. Delta 300 is 0x12C, giving low 44, middle
    // 1 and high 0.
    appendWord(expected, 2);
    for (uint8_t b : {0, 44, 0, 1, 0, 0}) // tick delta planes: 0 and 300
        expected.push_back(b);
    appendWord(expected, 373333);
    appendWord(expected, 500000);
    // There is one plane each for numerators (4, 3), denominators (4, 4) and the last field (8,
    // 8), stored as given rather than as deltas.
    for (uint8_t b : {4, 3, 4, 4, 8, 8})
        expected.push_back(b);
    // Sorted, channel 0's notes fall at ticks 0, 0 and 300, and the two tick-0 notes keep their
    // given order.
    appendWord(expected, 3);
    // The note and velocity planes store each value minus the previous one, modulo 256, starting
    // from 0: 90 after 100 gives 246, and 0 after 90 gives 166.
    for (uint8_t b : {0, 0, 44, 0, 0, 1, 0, 0, 0, // tick deltas 0, 0, 300
                      60, 4, 252,                 // note 60, 64, 60: 252 is -4 modulo 256
                      100, 246, 166})             // velocity 100, 90, 0
        expected.push_back(b);
    for (int stream = 0; stream < 9; ++stream) // programs, bends, seven controller lanes
        appendWord(expected, 0);
    // A channel without notes is written as its zero note count alone, with none of its other
    // streams.
    for (int channel = 1; channel < 16; ++channel)
        appendWord(expected, 0);
    for (int block = 0; block < 3; ++block) // global parameters, patch map, speech
        appendWord(expected, 0);

    EXPECT_EQ(buildImage(song), expected);
}

TEST(SongWriter, SpeechBlockHoldsCountOffsetsAndTerminatedTexts)
{
    SongDescription song = emptySong();
    song.globalParameters = {7, 8};
    song.patchMap = {9};
    song.speechTexts = {"ab", ""};
    std::vector<uint8_t> image = buildImage(song);

    std::vector<uint8_t> tail;
    appendWord(tail, 2);
    tail.insert(tail.end(), {7, 8});
    appendWord(tail, 1);
    tail.push_back(9);
    appendWord(tail, 16); // speech size: count, two offsets, "ab\0", "\0"
    appendWord(tail, 2);
    // Offsets count from the start of the block's contents, just after its size word: 4 for the
    // count plus 8 for two offsets puts "ab" at 12 and the empty text at 15.
    appendWord(tail, 12);
    appendWord(tail, 15);
    tail.insert(tail.end(), {'a', 'b', 0, 0});
    // The speech block ends the image, so the tail is compared against the image's last bytes.
    ASSERT_GE(image.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(image.end() - tail.size(), image.end()), tail);
}

TEST(SongWriter, RoundTripKeepsOrderWithinATick)
{
    SongDescription song = emptySong(96, 5000);
    song.globalEvents = {{0, 500000, 4, 4, 8}, {960, 400000, 6, 8, 8}, {960, 300000, 3, 4, 0}};
    SongChannel& c = song.channels[2];
    // The last note comes 16000000 ticks after its predecessor, which is within the 24-bit limit
    // of 16777215.
    c.notes = {{10, 60, 127}, {0, 48, 1}, {10, 62, 5}, {20, 60, 0}, {16000020, 127, 0}};
    c.programs = {{0, 3}, {0, 1}};
    c.bends = {{5, 0, 64}, {5, 127, 127}};
    c.controllers[0] = {{1, 12}};
    // Ticks 4, 3, 3 sort to 3, 3, 4: the values 90 and 80 keep their order and 100 moves last.
    c.controllers[6] = {{4, 100}, {3, 90}, {3, 80}};
    // Even a note whose tick, note and velocity are all 0 makes channel 15 a stored channel.
    song.channels[15].notes = {{0, 0, 0}};
    song.globalParameters = {1, 2, 3};
    song.patchMap = {4, 5};
    song.speechTexts = {"hello", "!"};
    std::vector<uint8_t> image = buildImage(song);

    SongDescription back;
    std::string error;
    ASSERT_TRUE(readSongImage(image.data(), static_cast<uint32_t>(image.size()), back, error)) << error;

    EXPECT_EQ(back.timeDivision, 96u);
    EXPECT_EQ(back.maxTime, 5000u);
    ASSERT_EQ(back.globalEvents.size(), 3u);
    EXPECT_EQ(back.globalEvents[1].tempo, 400000u);
    EXPECT_EQ(back.globalEvents[2].tempo, 300000u);
    EXPECT_EQ(back.globalEvents[2].numerator, 3);
    EXPECT_EQ(back.globalEvents[1].denominator, 8);
    EXPECT_EQ(back.globalEvents[2].extra, 0);
    const SongChannel& b = back.channels[2];
    std::vector<std::tuple<uint32_t, int, int>> notes;
    for (const SongNote& n : b.notes)
        notes.push_back({n.tick, n.note, n.velocity});
    EXPECT_EQ(notes, (std::vector<std::tuple<uint32_t, int, int>>{
                         {0, 48, 1}, {10, 60, 127}, {10, 62, 5}, {20, 60, 0}, {16000020, 127, 0}}));
    ASSERT_EQ(b.programs.size(), 2u);
    EXPECT_EQ(b.programs[0].program, 3);
    EXPECT_EQ(b.programs[1].program, 1);
    ASSERT_EQ(b.bends.size(), 2u);
    EXPECT_EQ(b.bends[1].low, 127);
    EXPECT_EQ(b.bends[1].high, 127);
    ASSERT_EQ(b.controllers[6].size(), 3u);
    EXPECT_EQ(b.controllers[6][0].value, 90);
    EXPECT_EQ(b.controllers[6][1].value, 80);
    EXPECT_EQ(b.controllers[6][2].value, 100);
    ASSERT_EQ(b.controllers[0].size(), 1u);
    EXPECT_EQ(b.controllers[0][0].tick, 1u);
    EXPECT_EQ(b.controllers[0][0].value, 12);
    for (int lane = 1; lane < 6; ++lane)
        EXPECT_TRUE(b.controllers[lane].empty());
    EXPECT_EQ(back.channels[15].notes.size(), 1u);
    EXPECT_EQ(back.globalParameters, song.globalParameters);
    EXPECT_EQ(back.patchMap, song.patchMap);
    EXPECT_EQ(back.speechTexts, song.speechTexts);
}

// Describes one invalid song: change breaks a fresh emptySong, and message is the exact error text
// writeSongImage must report.
struct RejectCase {
    const char* name;
    void (*change)(SongDescription&);
    const char* message;
};

TEST(SongWriter, RejectsWhatTheImageCannotHold)
{
    // Each size limit here is one past what AcceptsTheLargestValues writes; a single text of 8183
    // characters makes 4 + 4 + 8184 = 8192 bytes.
    const RejectCase cases[] = {
        {"note above 127",
         [](SongDescription& s) {
             s.channels[3].notes = {{0, 128, 1}};
         },
         "channel 3 notes: event 0 at tick 0 has note 128, above 127"},
        {"velocity above 127",
         [](SongDescription& s) {
             s.channels[0].notes = {{0, 1, 200}};
         },
         "channel 0 notes: event 0 at tick 0 has velocity 200, above 127"},
        {"program above 127",
         [](SongDescription& s) {
             s.channels[1].notes = {{0, 1, 1}};
             // Event indices in messages follow the sorted order, so the program at tick 2 is
             // reported as event 0.
             s.channels[1].programs = {{4, 1}, {2, 255}};
         },
         "channel 1 programs: event 0 at tick 2 has program 255, above 127"},
        {"bend byte above 127",
         [](SongDescription& s) {
             s.channels[1].notes = {{0, 1, 1}};
             s.channels[1].bends = {{0, 0, 128}};
         },
         "channel 1 pitch bends: event 0 at tick 0 has bend high byte 128, above 127"},
        {"controller above 127",
         [](SongDescription& s) {
             s.channels[9].notes = {{0, 1, 1}};
             // Lane index 6 is reported as controller 7.
             s.channels[9].controllers[6] = {{0, 1}, {7, 130}};
         },
         "channel 9 controller 7: event 1 at tick 7 has value 130, above 127"},
        {"tick delta beyond 24 bits",
         [](SongDescription& s) {
             // The first event's predecessor counts as tick 0, so its delta is its whole tick,
             // 2^24, which is one past the limit.
             s.channels[4].notes = {{0x1000000, 1, 1}};
         },
         "channel 4 notes: event 0 at tick 16777216 is 16777216 ticks after its predecessor, more than a 24-bit "
         "delta holds"},
        {"global tick delta beyond 24 bits",
         [](SongDescription& s) {
             // The limit applies to gaps between ticks, not to the ticks themselves, so only the
             // second event's gap fails.
             s.globalEvents = {{5, 500000, 4, 4, 8}, {5 + 0x1000000, 500000, 4, 4, 8}};
         },
         "global events: event 1 at tick 16777221 is 16777216 ticks after its predecessor, more than a 24-bit "
         "delta holds"},
        {"denominator 0",
         [](SongDescription& s) {
             s.globalEvents = {{0, 500000, 4, 0, 8}};
         },
         "global event 0 at tick 0 has time-signature denominator 0"},
        {"controllers without notes",
         [](SongDescription& s) {
             s.channels[12].controllers[2] = {{0, 5}};
         },
         "channel 12 has programs, pitch bends or controllers but no notes; a channel without notes stores "
         "nothing else, so they would be lost"},
        {"global parameters above 16384", [](SongDescription& s) { s.globalParameters.resize(16385); },
         "global parameter block of 16385 bytes exceeds 16384"},
        {"patch map above 1048576", [](SongDescription& s) { s.patchMap.resize(1048577); },
         "patch map of 1048577 bytes exceeds 1048576"},
        {"more than 256 texts", [](SongDescription& s) { s.speechTexts.resize(257); },
         "257 speech texts, more than the 256 the speech table holds"},
        {"speech block of 8192 bytes", [](SongDescription& s) { s.speechTexts = {std::string(8183, 'a')}; },
         "speech block of 8192 bytes; it must stay below 8192"},
        {"zero byte inside a text",
         [](SongDescription& s) {
             // Constructing the string with an explicit length keeps the embedded zero, which a
             // plain literal would cut short after "b".
             s.speechTexts = {"a", std::string("b\0c", 3)};
         },
         "speech text 1 contains a zero byte, which would end it early"},
    };
    for (const RejectCase& c : cases) {
        // Every case starts from a fresh emptySong, so only its own change is in force.
        SongDescription song = emptySong();
        c.change(song);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(writeSongImage(song, image, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
}

TEST(SongWriter, AcceptsTheLargestValues)
{
    SongDescription song = emptySong();
    // Both deltas are 0xFFFFFF, the largest a 24-bit plane holds, so the second note lands at
    // 0x1FFFFFE.
    song.channels[0].notes = {{0xFFFFFF, 127, 127}, {0xFFFFFF * 2, 0, 0}};
    song.globalParameters.resize(16384);
    song.patchMap.resize(1048576);
    song.speechTexts = {std::string(8182, 'a')}; // 4 + 4 + 8183 = 8191 bytes
    std::vector<uint8_t> image = buildImage(song);

    SongDescription back;
    std::string error;
    ASSERT_TRUE(readSongImage(image.data(), static_cast<uint32_t>(image.size()), back, error)) << error;
    ASSERT_EQ(back.channels[0].notes.size(), 2u);
    // The reader rebuilds the tick by summing deltas, so a tick itself may exceed 24 bits.
    EXPECT_EQ(back.channels[0].notes[1].tick, 0x1FFFFFEu);
    EXPECT_EQ(back.speechTexts, song.speechTexts);
    EXPECT_EQ(back.patchMap.size(), 1048576u);
}

} // namespace
