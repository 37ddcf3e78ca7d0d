// glimmer-render run on small song images: the length and sample format of the WAV it writes,
// the tail after the song's last event, and a clean refusal of a truncated image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <chrono>
#include <unistd.h>
#include <vector>

#include "engine_fixture.h"
#include "song/song_image.h"
#include "song/song_writer.h"

namespace {

namespace fs = std::filesystem;

// The tool is built into the same directory as this test program.
fs::path toolPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "glimmer-render"; }

struct ToolTest : ::testing::Test {
    fs::path directory;

    void SetUp() override
    {
        if (!fs::exists(toolPath()))
            GTEST_SKIP() << "glimmer-render is not built next to " << fs::read_symlink("/proc/self/exe");
        directory = fs::temp_directory_path() / ("glimmer-render-test-" + std::to_string(getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override
    {
        if (!directory.empty())
            fs::remove_all(directory);
    }

    // Exit status of the tool with the given arguments; its messages go to errors.txt.
    int run(const std::string& arguments)
    {
        const std::string command =
            toolPath().string() + " " + arguments + " 2> " + (directory / "errors.txt").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string errors()
    {
        std::ifstream file(directory / "errors.txt");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::path path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
};

// One note from tick 0 to tick 96 at 96 ticks per quarter and the default 120 beats per
// minute: the last batch falls on sample frame 22050 at 44100 Hz.
std::vector<uint8_t> oneNoteSong()
{
    SongDescription song{};
    song.timeDivision = 96;
    song.maxTime = 96;
    song.channels[0].notes = {{0, 69, 100}, {96, 69, 0}};
    song.globalParameters = openGlobals();
    song.patchMap = buildPatchMap({sawPatch(4)});
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(writeSongImage(song, image, error)) << error;
    return image;
}

struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0;
    uint32_t formatBytes = 0;    // size of the fmt chunk
    int32_t extensionBytes = -1; // its extension size field, -1 if the chunk has none
    int64_t factFrames = -1;     // the fact chunk's frame count, -1 without one
    uint32_t riffBytes = 0;      // the RIFF size field
    size_t fileBytes = 0;
};

uint32_t littleEndian(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | b[at + i];
    return value;
}

// Walks the RIFF chunks for the format and the size of the sample data.
WavFormat readWav(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WavFormat wav;
    wav.fileBytes = b.size();
    wav.riffBytes = b.size() >= 8 ? littleEndian(b, 4, 4) : 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const uint32_t size = littleEndian(b, at + 4, 4);
        if (id == "fmt ") {
            wav.formatTag = static_cast<uint16_t>(littleEndian(b, at + 8, 2));
            wav.channels = static_cast<uint16_t>(littleEndian(b, at + 10, 2));
            wav.rate = littleEndian(b, at + 12, 4);
            wav.bitsPerSample = static_cast<uint16_t>(littleEndian(b, at + 22, 2));
            wav.formatBytes = size;
            if (size >= 18)
                wav.extensionBytes = static_cast<int32_t>(littleEndian(b, at + 24, 2));
        } else if (id == "fact") {
            wav.factFrames = littleEndian(b, at + 8, 4);
        } else if (id == "data") {
            wav.dataBytes = size;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

TEST_F(ToolTest, SongThenThreeSecondsOfTail)
{
    const fs::path song = writeFile("song.img", oneNoteSong());
    const fs::path out = directory / "out.wav";
    ASSERT_EQ(run(song.string() + " " + out.string()), 0) << errors();
    const WavFormat wav = readWav(out);
    EXPECT_EQ(wav.formatTag, 3); // IEEE float
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bitsPerSample, 32);
    EXPECT_EQ(wav.dataBytes, (22050u + 3u * 44100u) * 8u);
    EXPECT_NE(errors().find("peak"), std::string::npos) << errors();
}

// Readers expect a non-PCM format chunk to carry its extension size and a fact chunk with the
// frame count; without them sox warns on every file. Both formats are checked against sox
// itself where it is installed.
TEST_F(ToolTest, WavHeadersAreCompleteForTheCommonReaders)
{
    const fs::path song = writeFile("song.img", oneNoteSong());
    struct Case {
        const char* format;
        uint16_t formatTag;
        int32_t extensionBytes;
        bool fact;
    };
    for (const Case& c : {Case{"f32", 3, 0, true}, Case{"s16", 1, -1, false}}) {
        const fs::path out = directory / (std::string(c.format) + ".wav");
        ASSERT_EQ(run("--frames 1001 --format " + std::string(c.format) + " " + song.string() + " " + out.string()), 0)
            << errors();
        const WavFormat wav = readWav(out);
        EXPECT_EQ(wav.formatTag, c.formatTag) << c.format;
        EXPECT_EQ(wav.extensionBytes, c.extensionBytes) << c.format;
        if (c.fact) {
            EXPECT_EQ(wav.factFrames, 1001) << c.format;
        }
        EXPECT_EQ(wav.dataBytes, 1001u * wav.bitsPerSample / 4) << c.format;
        EXPECT_EQ(wav.riffBytes + 8u, wav.fileBytes) << c.format;
        if (std::system("command -v sox >/dev/null 2>&1") != 0)
            continue;
        const fs::path said = directory / "sox.txt";
        const int status = std::system(("sox --i -s " + out.string() + " > " + said.string() + " 2>&1").c_str());
        std::ifstream file(said);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << c.format;
        EXPECT_EQ(text, "1001\n") << c.format << ": sox said " << text;
        fs::remove(said);
    }
}

TEST_F(ToolTest, FramesRateAndSixteenBitFormat)
{
    const fs::path song = writeFile("song.img", oneNoteSong());
    const fs::path out = directory / "out.wav";
    ASSERT_EQ(run("--rate 48000 --frames 1000 --format s16 " + song.string() + " " + out.string()), 0) << errors();
    const WavFormat wav = readWav(out);
    EXPECT_EQ(wav.formatTag, 1); // PCM
    EXPECT_EQ(wav.rate, 48000u);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.dataBytes, 1000u * 4u);
}

TEST_F(ToolTest, TruncatedSongIsRefusedAndNothingIsWritten)
{
    std::vector<uint8_t> image = oneNoteSong();
    image.resize(image.size() / 2);
    const fs::path song = writeFile("truncated.img", image);
    const fs::path out = directory / "out.wav";
    EXPECT_EQ(run(song.string() + " " + out.string()), 1);
    EXPECT_NE(errors().find("truncated.img"), std::string::npos) << errors();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 2) // song, errors
        << "a partial output was left behind";
}

TEST_F(ToolTest, BadCommandLine)
{
    const fs::path out = directory / "out.wav";
    for (const char* arguments : {"--format f64 a.img", "--rate fast a.img", "", "--frames"}) {
        EXPECT_EQ(run(std::string(arguments) + " " + out.string()), 2) << arguments;
        EXPECT_NE(errors().find("usage"), std::string::npos) << arguments;
    }
    EXPECT_FALSE(fs::exists(out));
}

// Inputs and outputs a user can get wrong: each is refused with a message naming the path and
// what is wrong, and nothing is written.
TEST_F(ToolTest, HostileInputsAreRefusedCleanly)
{
    const fs::path good = writeFile("good.img", oneNoteSong());
    // A note far beyond an hour into the song, with a short position table.
    SongDescription longSong{};
    longSong.timeDivision = 96;
    longSong.maxTime = 96;
    longSong.channels[0].notes = {{0, 69, 100}, {96, 69, 0}, {10000000, 69, 0}};
    longSong.globalParameters = openGlobals();
    longSong.patchMap = buildPatchMap({sawPatch(4)});
    std::vector<uint8_t> longImage;
    std::string error;
    ASSERT_TRUE(writeSongImage(longSong, longImage, error)) << error;
    const fs::path endless = writeFile("endless.img", longImage);
    std::vector<uint8_t> badNote = oneNoteSong();
    SongInfo info;
    ASSERT_TRUE(parseSongImage(badNote.data(), static_cast<uint32_t>(badNote.size()), info));
    badNote[info.channels[0].notes - badNote.data() + 3 * 2 + 1] += 128; // running note 197
    const fs::path hostileNote = writeFile("note.img", badNote);
    const fs::path out = directory / "out.wav";
    fs::create_directories(directory / "folder");

    struct Case {
        std::string arguments;
        std::string complaint;
    };
    const Case cases[] = {
        {directory.string() + " " + out.string(), directory.string() + ": is a directory"},
        {"/dev/zero " + out.string(), "/dev/zero: not a regular file"},
        {(directory / "missing.img").string() + " " + out.string(), "missing.img: cannot open"},
        {endless.string() + " " + out.string(), "more than the 3600 s a render takes without --frames"},
        {"--start 97400000 " + good.string() + " " + out.string(), "--start 97400000 ms lies beyond"},
        {hostileNote.string() + " " + out.string(), "note.img: channel 0 note event 1"},
        {good.string() + " " + (directory / "folder").string(), "folder: is a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 1) << c.arguments;
        EXPECT_NE(errors().find(c.complaint), std::string::npos) << c.arguments << ": " << errors();
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    // An explicit length makes the long song renderable.
    EXPECT_EQ(run("--frames 100 " + endless.string() + " " + out.string()), 0) << errors();
}

// A path that names a pipe is written in place, never replaced by a renamed file. WAV cannot
// be written to a pipe, so the tool fails, and the pipe must still be there.
TEST_F(ToolTest, PipeOutputIsNeverReplaced)
{
    const fs::path song = writeFile("good.img", oneNoteSong());
    const fs::path pipe = directory / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader held open on the pipe lets the tool open it for writing without blocking.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int status = run("--frames 100 " + song.string() + " " + pipe.string());
    close(reader);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors().find("pipe"), std::string::npos) << errors();
    EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe was replaced";
}

// A render ended by SIGINT or SIGTERM removes its temporary file and leaves no output.
TEST_F(ToolTest, InterruptedRenderLeavesNothingBehind)
{
    const fs::path song = writeFile("good.img", oneNoteSong());
    for (int signal : {SIGINT, SIGTERM}) {
        const fs::path out = directory / ("out" + std::to_string(signal) + ".wav");
        const std::string tool = toolPath().string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            execl(tool.c_str(), tool.c_str(), "--frames", "4000000000", song.c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the temporary file, then interrupt.
        bool started = false;
        for (int i = 0; i < 6000 && !started; ++i) {
            for (const auto& entry : fs::directory_iterator(directory))
                started = started || entry.path().filename().string().find(".partial") != std::string::npos;
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started) << "no temporary file appeared";
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        for (const auto& entry : fs::directory_iterator(directory))
            EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
                << entry.path() << " left behind after signal " << signal;
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
