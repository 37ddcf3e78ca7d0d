// The LV2 plugin, loaded from build/plugins by lilv as a host loads it, plays the fixture song's
// events at their sample frames and must give exactly the samples glimmer-render gives for the
// compiled song; its state, hot reload, parameters and sample-rate refusal are tried the same way.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

#include "lv2_host.h"
#include "synth/dsp/parameter_layout.h"

namespace {

constexpr uint32_t songFrames(int32_t rate) { return static_cast<uint32_t>(rate) * 3; } // events end near 1.2 s

struct BlockCase {
    const char* name;
    int32_t rate;
    std::vector<uint32_t> blocks; // cycled through
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name << " at " << c.rate << " Hz"; }

const BlockCase blockCases[] = {
    {"uneven", 44100, {std::begin(unevenBlocks), std::end(unevenBlocks)}},
    {"uneven", 48000, {std::begin(unevenBlocks), std::end(unevenBlocks)}},
    {"single frames", 44100, {1}},
    {"8192 frames", 48000, {8192}},
    {"uneven", 22050, {std::begin(unevenBlocks), std::end(unevenBlocks)}},
};

struct Lv2Song : ::testing::TestWithParam<BlockCase> {};

TEST_P(Lv2Song, PlaysTheCompiledSongBitForBit)
{
    const BlockCase& c = GetParam();
    ScratchDirectory scratch("lv2-song");
    SongRun song;
    std::string error;
    ASSERT_TRUE(prepareSong(fixturePath("instrument.toml"), fixtureEvents(), c.rate, songFrames(c.rate), scratch.path,
                            song, error))
        << error;
    Lv2World world;
    ASSERT_NE(world.plugin, nullptr) << "no LV2 plugin in " << pluginDirectory();
    Lv2Instance host(world, c.rate);
    ASSERT_TRUE(host.ok());
    host.setDescription(fixturePath("instrument.toml").string());
    std::vector<float> ignored;
    host.run(0, {}, ignored); // the bank is taken over before the song starts

    const std::vector<float> played = host.play(song, c.blocks.data(), c.blocks.size());
    EXPECT_EQ(firstDifference(played, song.expected), -1)
        << "largest difference " << largestDifference(played, song.expected);
    EXPECT_GT(largestDifference(song.expected, std::vector<float>(song.expected.size())), 0.01f) << "silent song";
}

INSTANTIATE_TEST_SUITE_P(Blocks, Lv2Song, ::testing::ValuesIn(blockCases));

} // namespace
