// glimmer-play as an author meets it: run in a terminal under tmux with the silent "null" PCM,
// driven by keys, read back from the screen; and its refusals on the command line.
#include "song/compile/song_compiler.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Each wait below polls every 100 ms for at most this long, and then gives up.
constexpr auto patience = std::chrono::seconds(30);

// The tool is looked for next to the running test binary, found through /proc/self/exe, which only
// Linux provides.
fs::path toolPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "glimmer-play"; }

// Returns everything the command writes to standard output, or an empty string where popen fails.
// The command's exit status is dropped.
std::string commandOutput(const std::string& command)
{
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.append(chunk, n);
    pclose(pipe);
    return result;
}

// 40 bars of 4/4 at 120 beats per minute (2 s a bar): MIDI channel 1 strikes a saw at every
// bar, channel 3 at every other bar; the other channels stay empty.
std::vector<uint8_t> fortyBars()
{
    // Program 0 names the patch "tone": four voices, with its first oscillator a saw.
    const std::string description = "[programs]\n0 = \"tone\"\n[patch.tone]\npolyphony = 4\n"
                                    "[patch.tone.osc1]\nmode = \"saw\"\n";
    MidiFile midi{};
    // At 96 ticks a quarter note, one 4/4 bar is 384 ticks. A note with velocity 0 ends the note.
    // Channel index 0 holds key 60 for 300 ticks, and channel index 2 (MIDI channel 3) holds key
    // 48 for 700 ticks, past the end of its bar.
    midi.timeDivision = 96;
    for (uint32_t bar = 0; bar < 40; ++bar) {
        const uint32_t tick = bar * 384;
        midi.events.push_back({tick, 0, 0, MidiEventKind::note, 60, 100});
        midi.events.push_back({tick + 300, 0, 0, MidiEventKind::note, 60, 0});
        if (bar % 2 == 0) {
            midi.events.push_back({tick, 0, 2, MidiEventKind::note, 48, 100});
            midi.events.push_back({tick + 700, 0, 2, MidiEventKind::note, 48, 0});
        }
    }
    DescriptionData data;
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<uint8_t> image;
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value. After a failure, whatever image was built is still returned.
    EXPECT_TRUE(readDescription(description, "tone.toml", data, warnings, error)) << error;
    EXPECT_TRUE(compileSong(data, midi, "forty.mid", song, warnings, error)) << error;
    EXPECT_TRUE(writeSongImage(song, image, error)) << error;
    return image;
}

struct PlayToolTest : ::testing::Test {
    fs::path directory;

    void SetUp() override
    {
        if (!fs::exists(toolPath()))
            GTEST_SKIP() << "glimmer-play is not built next to " << fs::read_symlink("/proc/self/exe");
        // The directory is named after the process id, so parallel test processes each get their
        // own out.txt.
        directory = fs::temp_directory_path() / ("glimmer-play-test-" + std::to_string(getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp; directory is still empty then, and nothing is
        // removed.
        if (!directory.empty())
            fs::remove_all(directory);
    }

    // Exit status with the given arguments; standard output and errors go to out.txt.
    int run(const std::string& arguments)
    {
        // Each run overwrites out.txt with both output streams. Standard input comes from
        // /dev/null, so the tool gets no keys.
        const std::string command = "GLIMMER_ALSA_DEVICE=null " + toolPath().string() + " " + arguments + " > " +
                                    (directory / "out.txt").string() + " 2>&1 < /dev/null";
        const int status = std::system(command.c_str());
        // -1 where the shell did not exit normally, for example when a signal killed it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output()
    {
        std::ifstream file(directory / "out.txt");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

TEST_F(PlayToolTest, HelpAndVersionAnswerWithSuccess)
{
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(output().find("--embedded"), std::string::npos) << output();
    EXPECT_EQ(run("--version"), 0);
    EXPECT_NE(output().find("glimmer-play"), std::string::npos) << output();
}

TEST_F(PlayToolTest, RefusesWhatItCannotPlayWithAMessage)
{
    const fs::path truncated = directory / "truncated.img";
    // Five bytes, too short for the tool to accept as a song image.
    std::ofstream(truncated, std::ios::binary).write("\x80\x00\x00\x00\x10", 5);
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 1 for a file it cannot read as a song, status 2 for a command line it refuses: no
    // song at all, both a song and --embedded, or a bar the embedded song does not reach.
    for (const Case& c :
         {Case{truncated.string(), 1, truncated.string() + ": not a song image the player accepts"},
          Case{(directory / "missing.img").string(), 1, "missing.img"}, Case{"", 2, "give SONG.img or --embedded"},
          Case{"--embedded " + truncated.string(), 2, "give SONG.img or --embedded"},
          Case{"--embedded --bar 100000", 2, "--bar 100000: the song has"}}) {
        EXPECT_EQ(run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(output().find(c.message), std::string::npos) << c.arguments << "\n" << output();
    }
}

// A tmux server of its own, so that nothing here touches a user's sessions.
struct PlayUnderTmuxTest : PlayToolTest {
    std::string socket;
    fs::path song;

    void SetUp() override
    {
        PlayToolTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so this check stops SetUp
        // from going on.
        if (IsSkipped())
            return;
        if (std::system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        // TearDown reads socket: after a skip above it stays empty, and no server is killed.
        socket = "glimmer-play-test-" + std::to_string(getpid());
        const std::vector<uint8_t> image = fortyBars();
        song = directory / "forty.img";
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    void TearDown() override
    {
        if (!socket.empty())
            tmux("kill-server");
        PlayToolTest::TearDown();
    }

    std::string tmux(const std::string& arguments)
    {
        // -L selects the test's own server. Errors are folded into the returned text, which
        // sessionEnded searches.
        return commandOutput("tmux -L " + socket + " " + arguments + " 2>&1");
    }

    // Prints the visible text of the pane in session "play".
    std::string screen() { return tmux("capture-pane -p -t play"); }

    // The screen once it shows wanted, or the last screen seen when the patience runs out.
    std::string waitForScreen(const std::string& wanted)
    {
        std::string seen;
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            seen = screen();
            if (seen.find(wanted) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
    }

    // True once has-session answers "can't find" (the session is gone) or "no server" (the server
    // quit with its last session). False once the patience runs out. A round may run has-session
    // twice.
    bool sessionEnded()
    {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            if (tmux("has-session -t play").find("can't find") != std::string::npos ||
                tmux("has-session -t play").find("no server") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(PlayUnderTmuxTest, ShowsWhereTheSongIsAndObeysItsKeys)
{
    // The tool is the session's only command, so the session ends when the tool quits. The 120 by
    // 30 pane gives the screen its size.
    tmux("new-session -d -s play -x 120 -y 30 \"GLIMMER_ALSA_DEVICE=null " + toolPath().string() + " " + song.string() +
         " --bar 3\"");
    // Started at bar 3, playing, with the meters of the song's channels moving.
    std::string seen = waitForScreen("playing");
    EXPECT_NE(seen.find("bar 3:"), std::string::npos) << seen;
    // 4/4 shows as 32 steps per bar.
    EXPECT_NE(seen.find("of 40 (32 steps per bar)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/ 1:19."), std::string::npos) << seen; // 40 bars of 2 s, less the last note's rest
    EXPECT_NE(seen.find("ch  1  L"), std::string::npos) << seen;
    EXPECT_NE(seen.find("ch  3  L"), std::string::npos) << seen;
    // MIDI channel 2 has no events in fortyBars.
    EXPECT_NE(seen.find("ch  2  (no notes)"), std::string::npos) << seen;
    // The meters only fill once audio plays, so this is a separate wait.
    seen = waitForScreen("#");
    EXPECT_NE(seen.find('#'), std::string::npos) << "no meter moved:\n" << seen;

    // Paused, the time stands still.
    tmux("send-keys -t play ' '");
    seen = waitForScreen("paused");
    ASSERT_NE(seen.find("paused"), std::string::npos) << seen;
    // The 20 characters from "time " hold the clock, which shows tenths, so 400 ms of running
    // would change them. The check below takes two captures.
    const std::string timeLine = seen.substr(seen.find("time "), 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(screen().substr(screen().find("time "), 20), timeLine);

    // Seeking while paused moves to the start of the next bar, and on from there.
    tmux("send-keys -t play Right");
    // From bar 3, Right goes to the start of bar 4.
    seen = waitForScreen("bar 4:01");
    EXPECT_NE(seen.find("bar 4:01"), std::string::npos) << seen;
    tmux("send-keys -t play Up");
    // Up moves on eight bars, from bar 4 to bar 12.
    seen = waitForScreen("bar 12:01");
    EXPECT_NE(seen.find("bar 12:01"), std::string::npos) << seen;
    tmux("send-keys -t play Home");
    // Home goes back to the first bar.
    seen = waitForScreen("bar 1:01");
    EXPECT_NE(seen.find("bar 1:01"), std::string::npos) << seen;

    // Resumed and faded out: after the fade the song rests, paused.
    tmux("send-keys -t play ' '");
    EXPECT_NE(waitForScreen("playing").find("playing"), std::string::npos);
    tmux("send-keys -t play f");
    // The wait for "paused" below follows the fade to its end.
    seen = waitForScreen("fading out");
    EXPECT_NE(seen.find("fading out"), std::string::npos) << seen;
    seen = waitForScreen("paused");
    EXPECT_NE(seen.find("paused"), std::string::npos) << seen;

    // q quits the tool, and the session ends with it.
    tmux("send-keys -t play q");
    EXPECT_TRUE(sessionEnded());
}

TEST_F(PlayUnderTmuxTest, CtrlCQuitsCleanly)
{
    // Here a shell runs the tool in the pane. The shell outlives the tool and echoes its exit
    // status, so "ended 0" proves Ctrl-C ended it with status 0.
    tmux("new-session -d -s play -x 120 -y 30");
    tmux("send-keys -t play \"GLIMMER_ALSA_DEVICE=null " + toolPath().string() + " " + song.string() +
         "; echo ended $?\" Enter");
    ASSERT_NE(waitForScreen("playing").find("playing"), std::string::npos);
    tmux("send-keys -t play C-c");
    const std::string seen = waitForScreen("ended 0");
    EXPECT_NE(seen.find("ended 0"), std::string::npos) << seen;
}

} // namespace
