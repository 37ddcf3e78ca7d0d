// The stored renders: small fixture songs and the first 30 s of the embedded song, compiled
// and rendered by glimmer-compile and glimmer-render exactly as a user would, must give the
// same float samples bit for bit. A deliberate change to the sound rewrites the expected data
// with `make update-renders` (which runs this program with GLIMMER_UPDATE_RENDERS=1).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RenderCase {
    const char* name; // fixture stem in tests/renders/fixtures, or "embedded" for the built-in song
    int32_t rate;     // sample frames per second
    uint32_t frames;  // length of the render
    bool keepSamples; // store the float samples themselves, not only their hashes
};

// Short renders keep the stored samples small (8 bytes per frame); the fixtures start all their
// notes within the first tenth of a second. The stress song and the embedded song keep hashes.
const RenderCase renderCases[] = {
    {"oscillators", 44100, 13230, true},     {"filters", 44100, 11025, true},
    {"filters", 48000, 12000, true},         {"distortion", 44100, 11025, true},
    {"channel-effects", 44100, 17640, true}, {"global-effects", 44100, 17640, true},
    {"global-effects", 48000, 19200, true},  {"speech", 44100, 30870, true},
    {"stress", 44100, 44100, false},         {"embedded", 44100, 30 * 44100, false},
};

// Test names and failure messages show a case by its stored name.
void PrintTo(const RenderCase& c, std::ostream* out)
{
    *out << c.name << " at " << c.rate << " Hz, " << c.frames << " frames";
}

const fs::path sourceDirectory = GLIMMER_SOURCE_DIR;
const fs::path fixtureDirectory = sourceDirectory / "tests/renders/fixtures";
const fs::path expectedDirectory = sourceDirectory / "tests/renders/expected";

bool updating()
{
    const char* value = std::getenv("GLIMMER_UPDATE_RENDERS");
    return value && *value && std::string(value) != "0";
}

// The tools are built into the same directory as this test program.
fs::path toolPath(const char* tool) { return fs::read_symlink("/proc/self/exe").parent_path() / tool; }

// FNV-1a over the samples as little-endian bytes: 64 bits, simple to recompute anywhere.
uint64_t fnv1a(const float* samples, size_t count)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(samples[i]);
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (bits >> (8 * byte)) & 0xFFu;
            hash *= 0x100000001b3u;
        }
    }
    return hash;
}

// The stored form of a render besides its samples: the frame count, the hash of the whole
// render and the hash of every second of it, so that a failure of a long render is placed.
struct Hashes {
    uint64_t frames = 0;
    uint64_t whole = 0;
    std::vector<uint64_t> seconds;
};

Hashes hashesOf(const std::vector<float>& samples, int32_t rate)
{
    Hashes h;
    h.frames = samples.size() / 2;
    h.whole = fnv1a(samples.data(), samples.size());
    const size_t step = 2 * static_cast<size_t>(rate);
    for (size_t at = 0; at < samples.size(); at += step)
        h.seconds.push_back(fnv1a(samples.data() + at, std::min(step, samples.size() - at)));
    return h;
}

std::string hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string formatHashes(const Hashes& h)
{
    std::string text = "# FNV-1a 64 of the little-endian float samples (left, right interleaved)\n";
    text += "frames " + std::to_string(h.frames) + "\nwhole " + hex(h.whole) + "\n";
    for (size_t s = 0; s < h.seconds.size(); ++s)
        text += "second " + std::to_string(s) + " " + hex(h.seconds[s]) + "\n";
    return text;
}

bool parseHashes(const std::string& text, Hashes& h)
{
    std::istringstream in(text);
    std::string line;
    bool haveFrames = false, haveWhole = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string key, value;
        fields >> key;
        if (key == "second") {
            size_t index = 0;
            fields >> index >> value;
            if (index != h.seconds.size())
                return false;
            h.seconds.push_back(std::stoull(value, nullptr, 16));
        } else if (key == "frames") {
            fields >> h.frames;
            haveFrames = true;
        } else if (key == "whole") {
            fields >> value;
            h.whole = std::stoull(value, nullptr, 16);
            haveWhole = true;
        } else {
            return false;
        }
    }
    return haveFrames && haveWhole;
}

bool readFile(const fs::path& path, std::vector<char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Written beside the target and renamed over it, so an interrupted update leaves the old file.
void writeFileWhole(const fs::path& path, const char* data, size_t size)
{
    const fs::path temporary = path.string() + ".partial-" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(data, static_cast<std::streamsize>(size));
        file.close();
        ASSERT_TRUE(file) << temporary << ": cannot write";
    }
    fs::rename(temporary, path);
}

std::vector<float> floatsFromLittleEndian(const char* bytes, size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = bits << 8 | static_cast<uint8_t>(bytes[4 * i + b]);
        samples[i] = std::bit_cast<float>(bits);
    }
    return samples;
}

std::vector<char> littleEndianFromFloats(const std::vector<float>& samples)
{
    std::vector<char> bytes(4 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(samples[i]);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFFu);
    }
    return bytes;
}

uint32_t wordAt(const std::vector<char>& b, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}

// The float samples of a 32-bit float stereo WAV file, found by walking its RIFF chunks.
bool readFloatWav(const fs::path& path, std::vector<float>& samples, std::string& error)
{
    std::vector<char> b;
    if (!readFile(path, b) || b.size() < 12 || std::string(b.data(), 4) != "RIFF") {
        error = path.string() + ": not a RIFF file";
        return false;
    }
    bool floatStereo = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.data() + at, 4);
        const uint32_t size = wordAt(b, at + 4, 4);
        if (at + 8 + size > b.size()) {
            error = path.string() + ": chunk " + id + " runs past the end";
            return false;
        }
        if (id == "fmt ")
            floatStereo = wordAt(b, at + 8, 2) == 3 && wordAt(b, at + 10, 2) == 2 && wordAt(b, at + 22, 2) == 32;
        if (id == "data") {
            if (!floatStereo) {
                error = path.string() + ": not 32-bit float stereo";
                return false;
            }
            samples = floatsFromLittleEndian(b.data() + at + 8, size / 4);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = path.string() + ": no data chunk";
    return false;
}

struct RenderGuard : ::testing::TestWithParam<RenderCase> {
    fs::path directory;

    void SetUp() override
    {
        for (const char* tool : {"glimmer-compile", "glimmer-render"})
            ASSERT_TRUE(fs::exists(toolPath(tool))) << tool << " is not built next to this test program";
        directory = fs::temp_directory_path() / ("glimmer-render-guard-" + std::to_string(getpid()) + "-" +
                                                 GetParam().name + "-" + std::to_string(GetParam().rate));
        fs::create_directories(directory);
    }
    void TearDown() override
    {
        if (!directory.empty())
            fs::remove_all(directory);
    }

    // Runs a tool; its messages go to a file that the failure message quotes.
    void run(const char* tool, const std::string& arguments)
    {
        const fs::path messages = directory / "messages.txt";
        const std::string command = toolPath(tool).string() + " " + arguments + " 2> " + messages.string();
        const int status = std::system(command.c_str());
        std::vector<char> text;
        readFile(messages, text);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n"
                                                                   << std::string(text.begin(), text.end());
    }

    std::vector<float> render(const RenderCase& c)
    {
        std::string song = "--embedded";
        if (std::string(c.name) != "embedded") {
            const fs::path image = directory / "song.img";
            run("glimmer-compile", (fixtureDirectory / (std::string(c.name) + ".toml")).string() + " " +
                                       (fixtureDirectory / (std::string(c.name) + ".mid")).string() + " -o " +
                                       image.string());
            if (HasFatalFailure())
                return {};
            song = image.string();
        }
        const fs::path wav = directory / "render.wav";
        run("glimmer-render", "--lfo-seed 1 --format f32 --rate " + std::to_string(c.rate) + " --frames " +
                                  std::to_string(c.frames) + " " + song + " " + wav.string());
        std::vector<float> samples;
        if (HasFatalFailure())
            return samples;
        std::string error;
        EXPECT_TRUE(readFloatWav(wav, samples, error)) << error;
        return samples;
    }
};

std::string stem(const RenderCase& c) { return std::string(c.name) + "-" + std::to_string(c.rate); }

// Where the first difference lies and how large the differences are.
std::string describeDifference(const std::vector<float>& expected, const std::vector<float>& actual, int32_t rate)
{
    size_t first = expected.size(), count = 0;
    double largest = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::bit_cast<uint32_t>(expected[i]) == std::bit_cast<uint32_t>(actual[i]))
            continue;
        first = std::min(first, i);
        ++count;
        const double d = std::fabs(static_cast<double>(actual[i]) - expected[i]);
        largest = std::isnan(d) ? d : std::max(largest, d);
    }
    const size_t frame = first / 2; // stereo: two samples a frame
    char text[320];
    std::snprintf(text, sizeof text,
                  "first difference at frame %zu (%.4f s), %s: expected %.9g (%a), got %.9g (%a), off by %.3g; "
                  "%zu of %zu samples differ, the largest by %.3g",
                  frame, static_cast<double>(frame) / static_cast<double>(rate), first % 2 ? "right" : "left",
                  static_cast<double>(expected[first]), static_cast<double>(expected[first]),
                  static_cast<double>(actual[first]), static_cast<double>(actual[first]),
                  static_cast<double>(actual[first]) - expected[first], count, expected.size(), largest);
    return text;
}

TEST_P(RenderGuard, MatchesTheStoredRender)
{
    const RenderCase& c = GetParam();
    const std::vector<float> samples = render(c);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(samples.size(), 2u * c.frames) << "glimmer-render wrote another length than asked for";

    // A fixture that went silent or blew up would guard nothing.
    float peak = 0.0f;
    for (float s : samples) {
        ASSERT_TRUE(std::isfinite(s)) << "the render holds a NaN or an infinity";
        peak = std::max(peak, std::fabs(s));
    }
    ASSERT_GT(peak, 1e-3f) << stem(c) << " renders (nearly) silence";

    const Hashes actual = hashesOf(samples, c.rate);
    const fs::path hashPath = expectedDirectory / (stem(c) + ".hash");
    const fs::path samplePath = expectedDirectory / (stem(c) + ".f32");

    if (updating()) {
        fs::create_directories(expectedDirectory);
        const std::string text = formatHashes(actual);
        writeFileWhole(hashPath, text.data(), text.size());
        if (c.keepSamples) {
            const std::vector<char> bytes = littleEndianFromFloats(samples);
            writeFileWhole(samplePath, bytes.data(), bytes.size());
        }
        return;
    }

    std::vector<char> text;
    ASSERT_TRUE(readFile(hashPath, text)) << hashPath << " is missing: run `make update-renders`";
    Hashes expected;
    ASSERT_TRUE(parseHashes(std::string(text.begin(), text.end()), expected)) << hashPath << ": unreadable";
    ASSERT_EQ(expected.frames, actual.frames) << hashPath << " was stored for another length";

    if (c.keepSamples) {
        std::vector<char> bytes;
        ASSERT_TRUE(readFile(samplePath, bytes)) << samplePath << " is missing: run `make update-renders`";
        ASSERT_EQ(bytes.size(), 4 * samples.size()) << samplePath << " was stored for another length";
        const std::vector<float> stored = floatsFromLittleEndian(bytes.data(), samples.size());
        EXPECT_EQ(fnv1a(stored.data(), stored.size()), expected.whole)
            << samplePath << " and " << hashPath << " disagree: run `make update-renders`";
        EXPECT_TRUE(std::memcmp(stored.data(), samples.data(), 4 * samples.size()) == 0)
            << stem(c) << ": " << describeDifference(stored, samples, c.rate);
    }

    if (actual.whole != expected.whole) {
        size_t second = 0;
        while (second < actual.seconds.size() && second < expected.seconds.size() &&
               actual.seconds[second] == expected.seconds[second])
            ++second;
        ADD_FAILURE() << stem(c) << ": the render changed (hash " << hex(actual.whole) << ", stored "
                      << hex(expected.whole) << "), first in second " << second << " (frames from "
                      << second * static_cast<uint64_t>(c.rate) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderGuard, ::testing::ValuesIn(renderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             std::string name = stem(info.param);
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// The comparison itself: a change of one bit anywhere is seen and placed, and the hash text
// survives its round trip.
TEST(RenderGuardHelpers, OneBitAnywhereChangesTheHashAndIsPlaced)
{
    std::vector<float> samples(2 * 100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.01f * static_cast<float>(i));
    const uint64_t reference = fnv1a(samples.data(), samples.size());
    struct Flip {
        size_t index;
        int bit;
        const char* where;
    };
    const Flip flips[] = {
        {0, 0, "frame 0 (0.0000 s), left"},
        {7, 31, "frame 3 (0.0300 s), right"},
        {199, 12, "frame 99 (0.9900 s), right"},
    };
    for (const Flip& f : flips) {
        std::vector<float> changed = samples;
        changed[f.index] = std::bit_cast<float>(std::bit_cast<uint32_t>(changed[f.index]) ^ (1u << f.bit));
        EXPECT_NE(fnv1a(changed.data(), changed.size()), reference) << f.where;
        const std::string description = describeDifference(samples, changed, 100);
        EXPECT_NE(description.find(std::string("first difference at ") + f.where), std::string::npos) << description;
        EXPECT_NE(description.find("1 of 200 samples differ"), std::string::npos) << description;
    }

    // Negative zero against zero is a difference in bits, and must count as one.
    std::vector<float> zeros(4, 0.0f), negative = zeros;
    negative[2] = -0.0f;
    EXPECT_NE(fnv1a(zeros.data(), 4), fnv1a(negative.data(), 4));

    const Hashes h = hashesOf(samples, 40); // 100 frames at 40 per second: three blocks
    Hashes back;
    ASSERT_TRUE(parseHashes(formatHashes(h), back));
    EXPECT_EQ(back.frames, 100u);
    EXPECT_EQ(back.whole, reference);
    EXPECT_EQ(back.seconds, h.seconds);
    EXPECT_EQ(h.seconds.size(), 3u);
    EXPECT_EQ(h.seconds[2], fnv1a(samples.data() + 160, 40));
}

} // namespace
