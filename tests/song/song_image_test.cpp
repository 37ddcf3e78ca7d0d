/*
 * Tests parseSongImage on images built by the song writer. It checks the counts and sizes recorded
 * and the pointers into the image itself: one per stream, one per block and one per speech text.
 * It also checks what fills the speech text slots after a parse, the largest blocks accepted, and
 * that every truncated prefix and each corrupted count, size or offset is rejected with a message
 * naming the section. Corrupt images come from rewriting one four-byte word of the fixture at an
 * offset from the layout below.
 */
#include "song/song_image.h"
#include "song_fixtures.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Layout of the fixture image, in bytes from its start:
//   0 header, 12 one global event, 22 channel 0 (notes 26, programs 40, bends 48, lane 7 at 81),
//   85..100 channels 1-4, 101 channel 5 (notes 105), 146..185 channels 6-15,
//   186 global parameter size, 190 block, 193 patch map size, 197 map, 199 speech size,
//   203 speech block (count, offsets 12 and 15, "ab", "c"), 220 end.
std::vector<uint8_t> fixtureImage()
{
    SongDescription song = emptySong(128, 1000);
    song.globalEvents = {{0, 373333, 4, 4, 8}};
    SongChannel& c = song.channels[0];
    c.notes = {{0, 60, 100}, {0, 64, 100}};
    c.programs = {{0, 3}};
    c.bends = {{1, 0, 64}};
    c.controllers[6] = {{1, 100}};
    song.channels[5].notes = {{2, 60, 1}};
    song.globalParameters = {1, 2, 3};
    song.patchMap = {4, 5};
    song.speechTexts = {"ab", "c"};
    return buildImage(song);
}

// Overwrites four existing bytes, least significant first; the image does not grow.
void putWord(std::vector<uint8_t>& image, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool parse(const std::vector<uint8_t>& image, SongInfo& info)
{
    return parseSongImage(image.data(), static_cast<uint32_t>(image.size()), info);
}

TEST(SongImage, RecordsWhereEveryStreamStarts)
{
    std::vector<uint8_t> image = fixtureImage();
    ASSERT_EQ(image.size(), 220u);
    SongInfo info;
    info.channels[3].programCount = 77; // an empty channel keeps all but its note count
    info.channels[3].noteCount = 5;
    ASSERT_TRUE(parse(image, info)) << info.error;
    const uint8_t* base = image.data();
    EXPECT_EQ(info.timeDivision, 128u);
    // The tick divisor is the time division times 10000: 128 × 10000 = 1280000.
    EXPECT_EQ(info.tickDivisor, 1280000u);
    EXPECT_EQ(info.maxTime, 1000u);
    EXPECT_EQ(info.globalEventCount, 1u);
    EXPECT_EQ(info.globalEvents, base + 12);

    const ChannelStreams& c = info.channels[0];
    EXPECT_EQ(c.noteCount, 2u);
    EXPECT_EQ(c.notes, base + 26);
    EXPECT_EQ(c.programCount, 1u);
    EXPECT_EQ(c.programs, base + 40);
    EXPECT_EQ(c.bendCount, 1u);
    EXPECT_EQ(c.bends, base + 48);
    // Empty lanes are just a count word, so each pointer lies right after its count: 57, 61, up to
    // 77, and lane 6's count at 77 puts its one event at 81.
    for (int lane = 0; lane < 6; ++lane) {
        EXPECT_EQ(c.controllerCount[lane], 0u);
        EXPECT_EQ(c.controllers[lane], base + 57 + 4 * lane);
    }
    EXPECT_EQ(c.controllerCount[6], 1u);
    EXPECT_EQ(c.controllers[6], base + 81);
    EXPECT_EQ(info.channels[5].noteCount, 1u);
    EXPECT_EQ(info.channels[5].notes, base + 105);
    // Channel 5 has no controllers, so its seventh lane points just past its count word at 142,
    // which is where channel 6 begins.
    EXPECT_EQ(info.channels[5].controllers[6], base + 146);

    EXPECT_EQ(info.channels[3].noteCount, 0u);
    EXPECT_EQ(info.channels[3].programCount, 77u);

    EXPECT_EQ(info.globalParameterSize, 3u);
    EXPECT_EQ(info.globalParameters, base + 190);
    EXPECT_EQ(info.patchMapSize, 2u);
    EXPECT_EQ(info.patchMap, base + 197);
    EXPECT_EQ(info.speechSize, 17u);
    EXPECT_EQ(info.speechTextCount, 2u);
    // A text points into the image at the block start plus its offset, 203 + 12 for "ab"; slots
    // past the text count hold noSpeechText.
    EXPECT_EQ(info.speechTexts[0], reinterpret_cast<const char*>(base + 203 + 12));
    EXPECT_STREQ(info.speechTexts[1], "c");
    EXPECT_EQ(info.speechTexts[2], noSpeechText);
    EXPECT_EQ(info.speechTexts[255], noSpeechText);
    EXPECT_STREQ(info.error, "");
}

// Before any parse every slot is the empty text; only an image without a speech block puts
// the single-space text in. A first image with T texts leaves slots T.. empty, so that an
// absent text plays as nothing rather than as a space.
TEST(SongImage, FirstParseLeavesSlotsAboveTheTextsEmpty)
{
    struct Case {
        const char* name;
        std::vector<std::string> texts; // the speech block's texts
        uint32_t speechSize;            // without texts: the speech size word (4: a block of count 0)
        const char* expectedFrom;       // what slots texts.size().. hold
    };
    const Case cases[] = {
        {"two texts", {"ab", "c"}, 0, noSpeechText},
        {"a block with no texts", {}, 4, noSpeechText},
        {"no speech block", {}, 0, singleSpaceText},
        {"speech size 8192", {}, 8192, singleSpaceText},
    };
    for (const Case& c : cases) {
        SongDescription song = emptySong(128, 1000);
        song.channels[0].notes = {{0, 60, 100}};
        song.patchMap = {4, 5};
        song.speechTexts = c.texts;
        std::vector<uint8_t> image = buildImage(song);
        if (c.texts.empty()) {
            // Without texts the image ends with its speech size word.
            putWord(image, image.size() - 4, c.speechSize);
            if (c.speechSize == 4)
                image.insert(image.end(), {0, 0, 0, 0});
        }
        SongInfo info;
        ASSERT_TRUE(parse(image, info)) << c.name << ": " << info.error;
        for (size_t slot = c.texts.size(); slot < speechTextSlots; ++slot)
            ASSERT_EQ(info.speechTexts[slot], c.expectedFrom) << c.name << ", slot " << slot;
    }
}

TEST(SongImage, SpeechSlotsAboveTheTextCountKeepWhatTheyHeld)
{
    std::vector<uint8_t> image = fixtureImage();
    SongInfo info;
    const char* earlier = "earlier";
    info.speechTexts[1] = earlier;
    info.speechTexts[2] = earlier;
    // The block stays 17 bytes with the second offset word in place, yet slot 1 is not rewritten.
    putWord(image, 203, 1); // one text
    ASSERT_TRUE(parse(image, info)) << info.error;
    EXPECT_STREQ(info.speechTexts[0], "ab");
    EXPECT_EQ(info.speechTexts[1], earlier);
    EXPECT_EQ(info.speechTexts[2], earlier);
}

TEST(SongImage, SpeechSizeOutside1To8191SelectsTheSingleSpaceText)
{
    // Each size lies outside 1..8191, and parsing succeeds even though 8192 bytes do not follow
    // offset 199. Every slot becomes singleSpaceText, including the one set beforehand, and the
    // count is 0.
    for (uint32_t size : {0u, 8192u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> image = fixtureImage();
        putWord(image, 199, size);
        SongInfo info;
        info.speechTexts[7] = "earlier";
        ASSERT_TRUE(parse(image, info)) << size << ": " << info.error;
        for (const char* text : info.speechTexts)
            ASSERT_EQ(text, singleSpaceText) << size;
        EXPECT_EQ(info.speechTextCount, 0u);
    }
}

TEST(SongImage, LargestBlocksAreAccepted)
{
    SongDescription song = emptySong();
    // 16384 and 1048576 are the largest sizes accepted; one more of each is rejected among the
    // corrupted cases.
    song.globalParameters.resize(16384);
    song.patchMap.resize(1048576);
    song.speechTexts = {std::string(8182, 'a')}; // speech block of 4 + 4 + 8183 = 8191 bytes
    std::vector<uint8_t> image = buildImage(song);
    SongInfo info;
    ASSERT_TRUE(parse(image, info)) << info.error;
    EXPECT_EQ(info.globalParameterSize, 16384u);
    EXPECT_EQ(info.patchMapSize, 1048576u);
    EXPECT_EQ(info.speechSize, 8191u);
    EXPECT_EQ(std::strlen(info.speechTexts[0]), 8182u);
}

// Each prefix is copied into a block of exactly its size, so that any read past the end is a
// heap overflow the address sanitizer reports.
TEST(SongImage, EveryTruncationIsRejected)
{
    std::vector<uint8_t> image = fixtureImage();
    for (size_t length = 0; length < image.size(); ++length) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + length);
        SongInfo info;
        EXPECT_FALSE(parse(prefix, info)) << length;
        EXPECT_NE(info.error[0], 0) << length;
    }
    SongInfo info;
    // A null pointer with a nonzero size is rejected as well.
    EXPECT_FALSE(parseSongImage(nullptr, 100, info));
}

TEST(SongImage, TruncationMessagesNameTheSection)
{
    struct Case {
        size_t length;
        const char* message;
    };
    // Each message gives the bytes the section needs, its offset, and the length left after it;
    // for the global events that is 15 − 12 = 3.
    const Case cases[] = {
        {2, "time division truncated: 4 bytes needed at offset 0, 2 left"},
        {15, "global event stream truncated: 10 bytes needed at offset 12, 3 left"},
        {30, "channel 0 note stream truncated: 10 bytes needed at offset 26, 4 left"},
        {42, "channel 0 program stream truncated: 4 bytes needed at offset 40, 2 left"},
        {46, "channel 0 pitch-bend count truncated: 4 bytes needed at offset 44, 2 left"},
        {83, "channel 0 controller 7 stream truncated: 4 bytes needed at offset 81, 2 left"},
        {100, "channel 4 note count truncated: 4 bytes needed at offset 97, 3 left"},
        {188, "global parameter block size truncated: 4 bytes needed at offset 186, 2 left"},
        {191, "global parameter block truncated: 3 bytes needed at offset 190, 1 left"},
        {198, "patch map truncated: 2 bytes needed at offset 197, 1 left"},
        {201, "speech size truncated: 4 bytes needed at offset 199, 2 left"},
        {210, "speech block truncated: 17 bytes needed at offset 203, 7 left"},
    };
    std::vector<uint8_t> image = fixtureImage();
    for (const Case& c : cases) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + c.length);
        SongInfo info;
        EXPECT_FALSE(parse(prefix, info)) << c.length;
        EXPECT_STREQ(info.error, c.message) << c.length;
    }
}

TEST(SongImage, CorruptedCountsAndBlocksAreRejected)
{
    // 2^28 × 10000 is 625 × 2^32, so the tick divisor wraps to 0. A patch map of 1048576 passes
    // the bound, but only 23 bytes follow 197. A count of 4 texts needs 4 + 4 × 4 = 20 bytes of
    // the 17-byte block. The word at 211 is text 1's offset, and 17 is one past the block's last
    // byte. The word at 216 overwrites the terminators of both "ab" and "c".
    struct Case {
        const char* name;
        size_t offset;
        uint32_t word;
        const char* message;
    };
    // Counts whose byte length is 2^32 + 4 would look like 4 bytes in 32-bit arithmetic.
    const Case cases[] = {
        {"time division 0", 0, 0, "time division 0 gives no tick length"},
        {"tick divisor wrapping to 0", 0, 1u << 28, "time division 268435456 gives no tick length"},
        {"global events", 8, 0x1999999A,
         "global event stream truncated: 4294967300 bytes needed at offset 12, 208 left"},
        {"note count", 101, 0x33333334,
         "channel 5 note stream truncated: 4294967300 bytes needed at offset 105, 115 left"},
        {"controller count", 77, 0x40000001,
         "channel 0 controller 7 stream truncated: 4294967300 bytes needed at offset 81, 139 left"},
        {"global parameters", 186, 16385, "global parameter block of 16385 bytes exceeds 16384"},
        {"patch map bound", 193, 1048577, "patch map of 1048577 bytes exceeds 1048576"},
        {"patch map", 193, 1048576, "patch map truncated: 1048576 bytes needed at offset 197, 23 left"},
        {"speech block too small", 199, 3, "speech text count truncated: the speech block holds 3 bytes"},
        {"text count", 203, 257, "speech text count 257 exceeds 256"},
        {"text offsets", 203, 4, "speech text offsets truncated: 4 texts need 20 bytes, the speech block holds 17"},
        {"text offset", 211, 17, "speech text 1 offset 17 outside the speech block of 17 bytes"},
        {"unterminated text", 216, 0x78787878, "speech text 0 not terminated inside the speech block"},
    };
    // The messages show the byte length at full width, 4294967300, and 208, 115 and 139 are 220
    // minus each stream's offset.
    for (const Case& c : cases) {
        std::vector<uint8_t> image = fixtureImage();
        putWord(image, c.offset, c.word);
        SongInfo info;
        EXPECT_FALSE(parse(image, info)) << c.name;
        EXPECT_STREQ(info.error, c.message) << c.name;
    }
}

} // namespace
