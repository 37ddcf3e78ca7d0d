// The LV2 plugin, loaded from build/plugins by lilv as a host loads it, plays the fixture song's
// events at their sample frames and must give exactly the samples glimmer-render gives for the
// compiled song; its state, hot reload, parameters and sample-rate refusal are tried the same way.
#include <algorithm>
#include <chrono>
#include <cstring>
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
    addDroppedChannel(song);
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

// The program's own song, composed as data/song.toml and data/song.mid: its first twenty seconds
// from the plugin are glimmer-render's, bit for bit.
TEST(Lv2EmbeddedSong, FirstTwentySecondsBitForBit)
{
    ScratchDirectory scratch("lv2-embedded");
    SongRun song;
    std::string error;
    ASSERT_TRUE(prepareSongFiles(sourceDirectory() / "data/song.toml", sourceDirectory() / "data/song.mid", 44100,
                                 20 * 44100, scratch.path, song, error))
        << error;
    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance host(world, 44100);
    ASSERT_TRUE(host.ok());
    host.setDescription((sourceDirectory() / "data/song.toml").string());
    std::vector<float> ignored;
    host.run(0, {}, ignored);
    const std::vector<float> played = host.play(song, unevenBlocks, std::size(unevenBlocks));
    EXPECT_EQ(firstDifference(played, song.expected), -1)
        << "largest difference " << largestDifference(played, song.expected);
}

} // namespace

namespace {

std::string statusOf(Lv2Instance& host)
{
    LilvState* state = host.saveState();
    const std::string text = host.stateText(state);
    lilv_state_free(state);
    const size_t at = text.find("status>");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

struct StateCase {
    const char* name;
    bool moveFileBeforeRestore;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase stateCases[] = {{"file in place", false}, {"file moved away", true}};

struct Lv2State : ::testing::TestWithParam<StateCase> {};

// The state keeps the path and the text: a session restored elsewhere sounds the same, even when
// the description file is no longer where it was.
TEST_P(Lv2State, RestoredInstancePlaysTheSongAsSaved)
{
    ScratchDirectory scratch("lv2-state");
    const fs::path description = scratch.path / "bank.toml";
    fs::copy_file(fixturePath("instrument.toml"), description);
    SongRun song;
    std::string error;
    ASSERT_TRUE(prepareSong(description, fixtureEvents(), 44100, 3 * 44100, scratch.path, song, error)) << error;

    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    LilvState* saved = nullptr;
    {
        Lv2Instance first(world, 44100);
        ASSERT_TRUE(first.ok());
        first.setDescription(description.string());
        std::vector<float> ignored;
        first.run(0, {}, ignored);
        saved = first.saveState();
        ASSERT_NE(saved, nullptr);
        const std::string text = first.stateText(saved);
        EXPECT_NE(text.find("bank.toml"), std::string::npos) << text;
        EXPECT_NE(text.find("descriptionText"), std::string::npos) << text;
    }
    if (GetParam().moveFileBeforeRestore)
        fs::rename(description, scratch.path / "elsewhere.toml");

    Lv2Instance second(world, 44100);
    ASSERT_TRUE(second.ok());
    second.restoreState(saved);
    lilv_state_free(saved);
    const std::vector<float> played = second.play(song, unevenBlocks, std::size(unevenBlocks));
    EXPECT_EQ(firstDifference(played, song.expected), -1);
    const std::string status = statusOf(second);
    EXPECT_NE(status.find(GetParam().moveFileBeforeRestore ? "saved copy" : "playing"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Sessions, Lv2State, ::testing::ValuesIn(stateCases));

struct Lv2HotReload : ::testing::TestWithParam<DescriptionEdit> {};

// While playing, the watched file is edited and saved. A good edit is taken over without a
// reset, and from then on the instrument plays exactly as one started on the edited file; a
// broken edit leaves the old patches playing and reports the file and line.
TEST_P(Lv2HotReload, EditWhilePlaying)
{
    const DescriptionEdit& c = GetParam();
    ScratchDirectory scratch("lv2-reload");
    const fs::path description = scratch.path / "bank.toml";
    const std::string original = readText(fixturePath("instrument.toml"));
    const std::string edited = applyEdit(original, c);
    ASSERT_NE(edited, original) << c.from;
    writeText(description, original);

    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance playing(world, 44100);
    ASSERT_TRUE(playing.ok());
    playing.setDescription(description.string());
    std::vector<float> silence;
    playing.run(64, {}, silence);
    const float banksBefore = playing.control("banksLoaded");

    writeText(description, edited);
    // The watcher looks at the file a few times a second; wait for its verdict, rendering
    // silence meanwhile as a host would.
    const uint32_t silentBlocks = awaitReload(
        playing, c, original, banksBefore, [&] { return playing.control("banksLoaded"); },
        [&] { return statusOf(playing); });
    ASSERT_NE(silentBlocks, 0u) << "no reload seen; status " << statusOf(playing);
    EXPECT_EQ(playing.control("banksLoaded"), banksBefore + (c.takesEffect ? 1.0f : 0.0f));
    const std::vector<float> heard = probe(playing, 0);

    // The same history on instruments started on each version of the file.
    const fs::path originalFile = scratch.path / "original.toml";
    const fs::path editedFile = scratch.path / "edited.toml";
    writeText(originalFile, original);
    writeText(editedFile, c.takesEffect ? edited : original);
    Lv2Instance fromOriginal(world, 44100);
    Lv2Instance fromEdit(world, 44100);
    fromOriginal.setDescription(originalFile.string());
    fromEdit.setDescription(editedFile.string());
    const std::vector<float> originalSound = probe(fromOriginal, silentBlocks);
    const std::vector<float> editedSound = probe(fromEdit, silentBlocks);

    EXPECT_EQ(firstDifference(heard, c.takesEffect ? editedSound : originalSound), -1);
    if (c.takesEffect) {
        EXPECT_NE(firstDifference(editedSound, originalSound), -1) << "the edit changes nothing audible";
    } else {
        EXPECT_NE(statusOf(playing).find("previous patches keep playing"), std::string::npos) << statusOf(playing);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, Lv2HotReload, ::testing::ValuesIn(descriptionEdits));

// The global effect block's parameters carry the description's names, in its order.
TEST(Lv2Parameters, NamedAsInTheDescription)
{
    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance host(world, 44100);
    ASSERT_TRUE(host.ok());
    uint32_t previous = 0;
    for (int i = 0; i < globalParameterCount; ++i) {
        const uint32_t port = host.port(globalParameters[i].name);
        ASSERT_NE(port, UINT32_MAX) << globalParameters[i].name;
        if (i > 0) {
            EXPECT_EQ(port, previous + 1) << globalParameters[i].name;
        }
        previous = port;
    }
}

struct ParameterCase {
    const char* name;
    const char* parameter;
    float value;
    bool sameAsCompiled;
};

void PrintTo(const ParameterCase& c, std::ostream* out) { *out << c.name; }

const ParameterCase parameterCases[] = {
    {"following the description", "reverbVolume", -1.0f, true},
    {"set to the description's own value", "reverbVolume", 90.0f, true},
    {"reverb turned down", "reverbVolume", 0.0f, false},
    {"master compressor off", "detection", 0.0f, false},
    {"echo feedback changed", "feedback", 20.0f, false},
};

struct Lv2Parameter : ::testing::TestWithParam<ParameterCase> {};

TEST_P(Lv2Parameter, OverridesTheDescription)
{
    const ParameterCase& c = GetParam();
    ScratchDirectory scratch("lv2-parameter");
    SongRun song;
    std::string error;
    ASSERT_TRUE(
        prepareSong(fixturePath("instrument.toml"), fixtureEvents(), 44100, 2 * 44100, scratch.path, song, error))
        << error;
    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance host(world, 44100);
    ASSERT_TRUE(host.ok());
    host.control(c.parameter) = c.value;
    host.setDescription(fixturePath("instrument.toml").string());
    const std::vector<float> played = host.play(song, unevenBlocks, std::size(unevenBlocks));
    EXPECT_EQ(firstDifference(played, song.expected) == -1, c.sameAsCompiled);
}

INSTANTIATE_TEST_SUITE_P(Globals, Lv2Parameter, ::testing::ValuesIn(parameterCases));

const int32_t unsupportedRates[] = {4000, 7999, 192001, 384000};

struct Lv2Rate : ::testing::TestWithParam<int32_t> {};

// A rate the synthesizer does not support is refused when the host activates the plugin: the
// status says so, and the instrument stays silent instead of playing wrongly or crashing.
TEST_P(Lv2Rate, UnsupportedRateIsRefusedAtActivation)
{
    Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance host(world, GetParam());
    ASSERT_TRUE(host.ok());
    std::vector<float> out;
    host.run(4000, {{0, {0x90, 60, 127}, 3}, {0, {0x91, 48, 127}, 3}}, out);
    EXPECT_EQ(largestDifference(out, std::vector<float>(out.size())), 0.0f);
    const std::string status = statusOf(host);
    EXPECT_NE(status.find(std::to_string(GetParam()) + " Hz is not supported"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Rates, Lv2Rate, ::testing::ValuesIn(unsupportedRates));

} // namespace
