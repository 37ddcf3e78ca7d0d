/*
 * Tests the byte form of a song's patch map: buildPatchMap writes a table of little-endian 32-bit
 * offsets, one per program, followed by each program's 59 voice bytes, 29 channel bytes, a
 * polyphony byte, a modulation count byte and three bytes per modulation entry. readPatchMap reads
 * that form back and checks every offset and list against the map's size before accepting it. The
 * tests pin the exact layout, a round trip that includes a full 255-entry list, the refusal of a
 * 256th entry, and the exact error text for each kind of corrupt map.
 */
#include "song/patch_map.h"

#include <gtest/gtest.h>

namespace {

// Voice bytes count up from seed and channel bytes from seed * 3, so a byte stored in the wrong
// place shows up. The uint8_t cast wraps: with seed 200, voice byte 58 is 258, stored as 2.
PatchData makePatch(uint8_t seed, std::vector<ModulationEntry> modulation)
{
    PatchData p{};
    // 59 voice bytes and 29 channel bytes are the sizes these tests assume for the two arrays.
    for (int i = 0; i < 59; ++i)
        p.voice[i] = static_cast<uint8_t>(seed + i);
    for (int i = 0; i < 29; ++i)
        p.channel[i] = static_cast<uint8_t>(seed * 3 + i);
    p.polyphony = seed;
    p.modulation = std::move(modulation);
    return p;
}

TEST(PatchMap, OffsetTableThenPatchesInProgramOrder)
{
    // Program 0 has one modulation entry and program 1 has none, so their patches are 93 and 90
    // bytes long.
    std::vector<uint8_t> map = buildPatchMap({makePatch(1, {{7, 127, 59}}), makePatch(2, {})});
    // An offset table of 8 bytes for two programs, then 90 patch bytes plus 3 for the single
    // entry, then the bare 90-byte second patch.
    ASSERT_EQ(map.size(), 8u + 93 + 90);
    EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + 8), (std::vector<uint8_t>{8, 0, 0, 0, 101, 0, 0, 0}));
    EXPECT_EQ(map[8], 1);      // voice byte 0 of program 0
    // Program 0's channel bytes start at seed * 3 = 3.
    EXPECT_EQ(map[8 + 59], 3); // channel byte 0
    EXPECT_EQ(map[8 + 88], 1); // polyphony
    EXPECT_EQ(map[8 + 89], 1); // one modulation entry
    // The entry's three bytes follow the count byte at 8 + 90, in the order the entry was written.
    EXPECT_EQ(std::vector<uint8_t>(map.begin() + 98, map.begin() + 101), (std::vector<uint8_t>{7, 127, 59}));
    // Program 1's count byte sits at its own offset, 101, plus 89.
    EXPECT_EQ(map[101 + 89], 0);
}

TEST(PatchMap, RoundTrip)
{
    // The third program fills the count byte's whole range with 255 entries, and its seed of 200
    // makes the channel bytes wrap.
    std::vector<PatchData> programs = {makePatch(5, {{0, 127, 37}, {12, 0, 2}}), makePatch(9, {}),
                                       makePatch(200, std::vector<ModulationEntry>(255, {1, 2, 3}))};
    std::vector<uint8_t> map = buildPatchMap(programs);
    std::vector<PatchData> back;
    std::string error;
    ASSERT_TRUE(readPatchMap(map.data(), static_cast<uint32_t>(map.size()), back, error)) << error;
    ASSERT_EQ(back.size(), programs.size());
    for (size_t p = 0; p < programs.size(); ++p) {
        EXPECT_EQ(std::vector<uint8_t>(back[p].voice, back[p].voice + 59),
                  std::vector<uint8_t>(programs[p].voice, programs[p].voice + 59));
        EXPECT_EQ(std::vector<uint8_t>(back[p].channel, back[p].channel + 29),
                  std::vector<uint8_t>(programs[p].channel, programs[p].channel + 29));
        EXPECT_EQ(back[p].polyphony, programs[p].polyphony);
        ASSERT_EQ(back[p].modulation.size(), programs[p].modulation.size());
        for (size_t e = 0; e < programs[p].modulation.size(); ++e) {
            EXPECT_EQ(back[p].modulation[e].source, programs[p].modulation[e].source);
            EXPECT_EQ(back[p].modulation[e].amount, programs[p].modulation[e].amount);
            EXPECT_EQ(back[p].modulation[e].destination, programs[p].modulation[e].destination);
        }
    }
}

// The count byte cannot hold 256, so the builder gives back an empty map rather than a cut-down
// list.
TEST(PatchMap, TooManyModulationEntriesGiveAnEmptyMap)
{
    EXPECT_TRUE(buildPatchMap({makePatch(1, std::vector<ModulationEntry>(256, {0, 64, 0}))}).empty());
}

TEST(PatchMap, RejectsOffsetsAndListsOutsideTheMap)
{
    std::vector<uint8_t> good = buildPatchMap({makePatch(1, {{7, 127, 59}}), makePatch(2, {})});
    struct Case {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        const char* message;
    };
    // Worked numbers against the 191-byte map: m[1] = 1 makes the first offset 8 + 256 = 264, a
    // table of 264 / 4 = 66 programs. An offset of 102 plus 90 patch bytes needs byte 191. A count
    // of 1 at byte 190 needs three more bytes.
    const Case cases[] = {
        {"too short", [](std::vector<uint8_t>& m) { m.resize(3); },
         "patch map of 3 bytes is too short for its first offset"},
        {"first offset 0", [](std::vector<uint8_t>& m) { m[0] = 0; },
         "patch map's first offset 0 leaves no room for its offset table"},
        {"table larger than the map", [](std::vector<uint8_t>& m) { m[1] = 1; },
         "patch map offset table of 66 programs is larger than the map (191 bytes)"},
        {"patch past the end", [](std::vector<uint8_t>& m) { m[4] = 102; },
         "program 1 patch at offset 102 reaches past the end of the patch map (191 bytes)"},
        {"modulation list past the end", [](std::vector<uint8_t>& m) { m[101 + 89] = 1; },
         "program 1 modulation list of 1 entries reaches past the end of the patch map (191 bytes)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> map = good;
        c.change(map);
        std::vector<PatchData> programs;
        std::string error;
        EXPECT_FALSE(readPatchMap(map.data(), static_cast<uint32_t>(map.size()), programs, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        // Even where program 0 reads cleanly before a later program fails, nothing is handed back.
        EXPECT_TRUE(programs.empty()) << c.name;
    }
}

} // namespace
