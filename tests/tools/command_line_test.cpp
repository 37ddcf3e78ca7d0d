// The command lines of the tools: --help and --version answer on standard output with exit 0,
// a bad command line is refused with exit 2, a message naming the tool and the fault and the
// usage, and writes nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// status is the tool's exit code, or -1 when the shell did not exit normally. out and err are the
// captured files' contents.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Each test gets its own directory named from the process id, so parallel test processes do not
// collide. It is removed after every test.
class ToolCommandLineTest : public testing::Test {
protected:
    fs::path directory;

    void SetUp() override
    {
        directory = fs::temp_directory_path() / ("glimmer-tools-test-" + std::to_string(getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    static std::string read(const fs::path& path)
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Runs the tool, built next to this test program, in the test's own directory.
    Outcome run(const std::string& tool, const std::string& arguments)
    {
        // /proc/self/exe ties this lookup to Linux. The tools are expected in the test program's
        // own directory.
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / tool;
        // The tool runs in the test directory, so relative output paths such as out.wav land
        // there. The shell creates out.txt and err.txt even when the tool writes nothing.
        const std::string command =
            "cd " + directory.string() + " && " + program.string() + " " + arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, so WIFEXITED tells a normal exit from death by a
        // signal.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(directory / "out.txt"), read(directory / "err.txt")};
    }

    // What the tool left in its directory besides the captured output.
    size_t filesLeft() const
    {
        // The 2 subtracts out.txt and err.txt, which the redirection always creates. If a tool
        // also wrote out.wav, the directory holds 3 entries and this returns 1.
        return static_cast<size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator())) - 2;
    }
};

TEST_F(ToolCommandLineTest, HelpAndVersionAnswerOnStandardOutput)
{
    struct Case {
        const char* tool;
        const char* arguments;
        const char* shows; // on standard output
    };
    // Some cases mix --help or --version with other arguments. They answer even so: "--dump x.img
    // --version" succeeds although x.img does not exist.
    const Case cases[] = {
        {"glimmer-render", "--help", "--lfo-seed"},
        {"glimmer-render", "-h", "usage: glimmer-render"},
        {"glimmer-render", "--version", "glimmer-render 1."},
        {"glimmer-render", "--embedded --help out.wav", "--embedded"},
        {"glimmer-compile", "--help", "--emit-cpp"},
        {"glimmer-compile", "--help", "glimmer-compile --dump [--notes] SONG.img [DESCRIPTION.toml]"},
        {"glimmer-compile", "--version", "glimmer-compile 1."},
        {"glimmer-compile", "--dump x.img --version", "glimmer-compile 1."},
    };
    // All cases share one directory. A file one case leaves behind stays, and also fails every
    // later case's filesLeft check.
    for (const Case& c : cases) {
        const Outcome outcome = run(c.tool, c.arguments);
        const std::string label = std::string(c.tool) + " " + c.arguments;
        EXPECT_EQ(outcome.status, 0) << label;
        EXPECT_NE(outcome.out.find(c.shows), std::string::npos) << label << "\n" << outcome.out;
        EXPECT_EQ(outcome.err, "") << label;
        EXPECT_EQ(filesLeft(), 0u) << label;
    }
}

TEST_F(ToolCommandLineTest, BadCommandLineIsRefusedWithTheUsage)
{
    struct Case {
        const char* tool;
        const char* arguments;
        const char* fault; // in the message on standard error
    };
    // The numbers sit just past their limits: 7999 is one under 8000, 4294967296 is one past the
    // largest 32-bit unsigned value, and 2147483648 is one past the largest 32-bit signed value.
    const Case cases[] = {
        {"glimmer-render", "--bogus song.img out.wav", "--bogus"},
        {"glimmer-render", "--rate 7999 song.img out.wav", "--rate: must be a whole number of Hz from 8000"},
        {"glimmer-render", "--rate 44100.5 song.img out.wav", "--rate"},
        {"glimmer-render", "--frames -1 song.img out.wav", "--frames"},
        {"glimmer-render", "--frames 4294967296 song.img out.wav", "--frames: must be a whole number"},
        {"glimmer-render", "--start 2147483648 song.img out.wav", "--start"},
        {"glimmer-render", "--lfo-seed x song.img out.wav", "--lfo-seed"},
        {"glimmer-render", "--format wav song.img out.wav", "--format: must be f32 or s16"},
        {"glimmer-render", "out.wav", "give SONG.img and OUT.wav"},
        {"glimmer-render", "a.img b.img out.wav", "give SONG.img and OUT.wav"},
        {"glimmer-render", "--embedded song.img out.wav", "no song file with --embedded"},
        {"glimmer-render", "--embedded out.wav --start", "--start"},
        {"glimmer-compile", "", "give DESCRIPTION.toml and SONG.mid"},
        {"glimmer-compile", "song.toml song.mid", "give -o SONG.img or --emit-cpp"},
        {"glimmer-compile", "song.toml song.mid extra.mid -o out.img", "give DESCRIPTION.toml and SONG.mid"},
        {"glimmer-compile", "song.toml song.mid -o", "-o"},
        {"glimmer-compile", "song.toml song.mid -x out.img", "-x"},
        {"glimmer-compile", "--dump", "--dump"},
        {"glimmer-compile", "--dump a.img b.toml c.toml", "--dump takes the song image and"},
        {"glimmer-compile", "--dump a.img -o out.img", "--dump takes the song image and"},
        {"glimmer-compile", "--notes a.toml b.mid -o out.img", "--notes goes with --dump"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.tool, c.arguments);
        const std::string label = std::string(c.tool) + " " + c.arguments;
        EXPECT_EQ(outcome.status, 2) << label;
        // rfind at position 0 checks that the message begins with the tool name and ": ".
        EXPECT_EQ(outcome.err.rfind(std::string(c.tool) + ": ", 0), 0u) << label << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.fault), std::string::npos) << label << "\n" << outcome.err;
        // The usage must follow the fault on standard error.
        EXPECT_NE(outcome.err.find("usage: " + std::string(c.tool)), std::string::npos) << label;
        // A refused command line prints nothing on standard output and, below, leaves no files.
        EXPECT_EQ(outcome.out, "") << label;
        EXPECT_EQ(filesLeft(), 0u) << label;
    }
}

} // namespace
