// The CLAP plugin, opened from build/plugins with dlopen as a host opens it, plays the fixture
// song's events at their sample frames and must give exactly glimmer-render's samples; state,
// parameters and sample-rate refusal are tried the same way.
#include <gtest/gtest.h>

#include "clap_host.h"

namespace {

struct ClapBlockCase {
    const char* name;
    int32_t rate;
    std::vector<uint32_t> blocks; // cycled through
};

void PrintTo(const ClapBlockCase& c, std::ostream* out) { *out << c.name << " at " << c.rate << " Hz"; }

const ClapBlockCase clapBlockCases[] = {
    {"uneven", 44100, {std::begin(unevenBlocks), std::end(unevenBlocks)}},
    {"uneven", 48000, {std::begin(unevenBlocks), std::end(unevenBlocks)}},
    {"single frames", 48000, {1}},
    {"8192 frames", 44100, {8192}},
};

struct ClapSong : ::testing::TestWithParam<ClapBlockCase> {};

TEST_P(ClapSong, PlaysTheCompiledSongBitForBit)
{
    const ClapBlockCase& c = GetParam();
    ScratchDirectory scratch("clap-song");
    SongRun song;
    std::string error;
    ASSERT_TRUE(
        prepareSong(fixturePath("instrument.toml"), fixtureEvents(), c.rate, 3 * c.rate, scratch.path, song, error))
        << error;
    ClapLibrary library;
    ASSERT_NE(library.factory, nullptr) << "no CLAP plugin in " << pluginDirectory();
    ClapInstance host(library, c.rate);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.setDescription(fixturePath("instrument.toml").string()));

    const std::vector<float> played = host.play(song, c.blocks.data(), c.blocks.size());
    EXPECT_EQ(firstDifference(played, song.expected), -1)
        << "largest difference " << largestDifference(played, song.expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClapSong, ::testing::ValuesIn(clapBlockCases));

} // namespace
