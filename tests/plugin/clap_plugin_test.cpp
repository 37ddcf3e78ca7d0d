// The CLAP plugin, opened from build/plugins with dlopen as a host opens it, plays the fixture
// song's events at their sample frames and must give exactly glimmer-render's samples; state,
// parameters and sample-rate refusal are tried the same way.
#include <algorithm>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "clap_host.h"

namespace {

// Each case pairs a sample rate with the block sizes that play splits the song into, so the same
// song is checked under different frame boundaries.
struct ClapBlockCase {
    const char* name;
    int32_t rate;
    std::vector<uint32_t> blocks; // cycled through
};

// Lets gtest name a failing case by its name and rate, for example "uneven at 48000 Hz", instead
// of printing the struct's raw bytes.
void PrintTo(const ClapBlockCase& c, std::ostream* out) { *out << c.name << " at " << c.rate << " Hz"; }

// The two uneven cases differ only in rate, so the same block sizes land on different song times;
// the other two cases use one-frame blocks and large 8192-frame blocks.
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
    // The length argument scales with the rate, for example 3 * 44100 = 132300 at 44100 Hz, so
    // every case covers the same span of song time.
    ASSERT_TRUE(
        prepareSong(fixturePath("instrument.toml"), fixtureEvents(), c.rate, 3 * c.rate, scratch.path, song, error))
        << error;
    addDroppedChannel(song);
    ClapLibrary library;
    // A null factory means no CLAP entry was found in the plugin directory, so the test stops
    // before any instance is created.
    ASSERT_NE(library.factory, nullptr) << "no CLAP plugin in " << pluginDirectory();
    ClapInstance host(library, c.rate);
    // ok() needs both a created plugin and a successful activation.
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.setDescription(fixturePath("instrument.toml").string()));

    const std::vector<float> played = host.play(song, c.blocks.data(), c.blocks.size());
    // firstDifference gives -1 only when the two sample vectors are identical, so the played
    // samples must match the reference bit for bit; on failure the largest difference is reported.
    EXPECT_EQ(firstDifference(played, song.expected), -1)
        << "largest difference " << largestDifference(played, song.expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClapSong, ::testing::ValuesIn(clapBlockCases));

} // namespace

namespace {

// A state saved by one instance and loaded by a fresh one brings the same bank and the same
// parameter values: the restored instance plays the song exactly as compiled.
TEST(ClapState, RoundTripPlaysTheSameSong)
{
    ScratchDirectory scratch("clap-state");
    SongRun song;
    std::string error;
    ASSERT_TRUE(
        prepareSong(fixturePath("instrument.toml"), fixtureEvents(), 48000, 2 * 48000, scratch.path, song, error))
        << error;
    ClapLibrary library;
    ASSERT_NE(library.factory, nullptr);
    std::vector<uint8_t> saved;
    {
        // The first instance is scoped so that it is destroyed before the second one exists; only
        // the saved bytes outlive it.
        ClapInstance first(library, 48000);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(first.setDescription(fixturePath("instrument.toml").string()));
        saved = first.saveState();
    }
    // The state bytes are read as text: they must name the description file and also hold its
    // contents, shown here by the [patch.lead] section header.
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("instrument.toml"), std::string::npos);
    EXPECT_NE(text.find("[patch.lead]"), std::string::npos) << "the description's text is not in the state";

    // setDescription is never called on this instance, so its bank and parameters can come only
    // from the loaded state.
    ClapInstance second(library, 48000);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.loadState(saved));
    const std::vector<float> played = second.play(song, unevenBlocks, std::size(unevenBlocks));
    EXPECT_EQ(firstDifference(played, song.expected), -1);
}

// sameAsCompiled tells whether the parameter change should leave the output equal to the compiled
// song; in the cases below, only threshold set to 80 does.
struct ClapParameterCase {
    const char* name;
    const char* parameter;
    double value;
    bool sameAsCompiled;
};

void PrintTo(const ClapParameterCase& c, std::ostream* out) { *out << c.name; }

const ClapParameterCase clapParameterCases[] = {
    {"set to the description's own value", "threshold", 80.0, true},
    {"threshold lowered", "threshold", 20.0, false},
    {"master high cut opened", "masterHighCut", 127.0, false},
};

struct ClapParameter : ::testing::TestWithParam<ClapParameterCase> {};

// Parameter events reach the effects at the start of the block that carries them.
TEST_P(ClapParameter, EventOverridesTheDescription)
{
    const ClapParameterCase& c = GetParam();
    ScratchDirectory scratch("clap-parameter");
    SongRun song;
    std::string error;
    ASSERT_TRUE(
        prepareSong(fixturePath("instrument.toml"), fixtureEvents(), 44100, 2 * 44100, scratch.path, song, error))
        << error;
    ClapLibrary library;
    ASSERT_NE(library.factory, nullptr);
    ClapInstance host(library, 44100);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.setDescription(fixturePath("instrument.toml").string()));
    // UINT32_MAX marks a parameter name that the plugin does not expose.
    const uint32_t id = host.parameterId(c.parameter);
    ASSERT_NE(id, UINT32_MAX) << c.parameter;
    std::vector<float> played;
    // The first 333-frame block carries the parameter event at frame 0, so the new value holds
    // from the song's first sample; the later blocks carry no parameter events.
    host.run(333, messagesIn(song.messages, 0, 333), played, {{0, id, c.value}});
    for (uint32_t done = 333; done < song.frames; done += 333) {
        // The last block may be shorter: a song of 88200 frames ends with 88200 - 264 * 333 = 288
        // frames.
        const uint32_t count = std::min(333u, song.frames - done);
        host.run(count, messagesIn(song.messages, done, count), played);
    }
    // The result of the comparison must match the case: identical output for the description's own
    // value, and some difference for every other value.
    EXPECT_EQ(firstDifference(played, song.expected) == -1, c.sameAsCompiled);
}

INSTANTIATE_TEST_SUITE_P(Globals, ClapParameter, ::testing::ValuesIn(clapParameterCases));

struct ClapHotReload : ::testing::TestWithParam<DescriptionEdit> {};

// As in an LV2 host: a good edit is taken over and plays as an instrument started on it; a
// broken one leaves the old patches playing, with the file and line in the status.
TEST_P(ClapHotReload, EditWhilePlaying)
{
    const DescriptionEdit& c = GetParam();
    ScratchDirectory scratch("clap-reload");
    const fs::path description = scratch.path / "bank.toml";
    const std::string original = readText(fixturePath("instrument.toml"));
    const std::string edited = applyEdit(original, c);
    // An edit that leaves the text unchanged could not show a reload, so the edit must alter the
    // file.
    ASSERT_NE(edited, original);
    writeText(description, original);

    ClapLibrary library;
    ASSERT_NE(library.factory, nullptr);
    ClapInstance playing(library, 48000);
    ASSERT_TRUE(playing.ok());
    ASSERT_TRUE(playing.setDescription(description.string()));
    std::vector<float> silence;
    // One silent 64-frame block is run before the Banks loaded parameter is read; that parameter
    // must then report at least one bank.
    playing.run(64, {}, silence);
    const double banksBefore = playing.parameterValue("Banks loaded");
    ASSERT_GE(banksBefore, 1.0);

    writeText(description, edited);
    // awaitReload gets one reader for the bank count and one for the status; a return value of 0
    // means no reload was seen.
    const uint32_t silentBlocks = awaitReload(
        playing, c, original, banksBefore, [&] { return playing.parameterValue("Banks loaded"); },
        [&] { return playing.status(); });
    ASSERT_NE(silentBlocks, 0u) << "no reload seen; status " << playing.status();
    // A good edit raises the bank count by exactly one, while a broken edit leaves it unchanged.
    EXPECT_EQ(playing.parameterValue("Banks loaded"), banksBefore + (c.takesEffect ? 1.0 : 0.0));
    const std::vector<float> heard = probe(playing, 0);

    // The reference is a fresh instance started on the text that should now be playing: the edited
    // text if it took effect, and the original otherwise.
    const fs::path startFile = scratch.path / "start.toml";
    writeText(startFile, c.takesEffect ? edited : original);
    ClapInstance started(library, 48000);
    ASSERT_TRUE(started.setDescription(startFile.string()));
    EXPECT_EQ(firstDifference(heard, probe(started, silentBlocks)), -1);
}

INSTANTIATE_TEST_SUITE_P(Edits, ClapHotReload, ::testing::ValuesIn(descriptionEdits));

struct ClapRate : ::testing::TestWithParam<int32_t> {};

// At an unsupported rate the instance still activates, but it must stay silent and report the
// refusal in the text of its saved state.
TEST_P(ClapRate, UnsupportedRateStaysSilent)
{
    ClapLibrary library;
    ASSERT_NE(library.factory, nullptr);
    ClapInstance host(library, GetParam());
    ASSERT_TRUE(host.ok());
    std::vector<float> out;
    // The message is a note-on on MIDI channel 1 for key 60 at velocity 127, sent at frame 0.
    host.run(4000, {{0, {0x90, 60, 127}, 3}}, out);
    // Comparing against a zero vector of the same size checks that every sample is exactly 0.
    EXPECT_EQ(largestDifference(out, std::vector<float>(out.size())), 0.0f);
    const std::vector<uint8_t> state = host.saveState();
    EXPECT_NE(std::string(state.begin(), state.end()).find("is not supported"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rates, ClapRate, ::testing::Values(4000, 400000));

} // namespace
