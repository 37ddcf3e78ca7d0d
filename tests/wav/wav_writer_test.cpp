// glimmer-render's own WAV writer (used where libsndfile is not available) must give the same
// 16-bit files as libsndfile, and float files with our own header around the very sample bytes
// libsndfile writes: the same sound has to make the same file on every platform.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "float_wav_header.h"
#include "wav_writer.h"

namespace {

namespace fs = std::filesystem;

struct WavCase {
    const char* name;
    int32_t rate;
    bool pcm16;
    std::vector<uint32_t> writes; // sample frames per write call
};

// Sample values that cover the conversion's corners: full scale both ways, beyond it, tiny
// values, a tie to even, negative zero and a NaN.
float sampleAt(size_t i)
{
    static const float values[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.5f,
                                   0.99f,
                                   1.5f,
                                   -7.25f,
                                   1e-30f,
                                   -3.0517578e-05f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   0.25f / 32768.0f * 2.0f};
    return values[i % std::size(values)] * (i % 3 == 2 ? -1.0f : 1.0f);
}

std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class WavWriterTest : public ::testing::TestWithParam<WavCase> {
protected:
    fs::path directory = fs::temp_directory_path() / ("glimmer-wav-test-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(directory); }
    void TearDown() override { fs::remove_all(directory); }

    std::vector<uint8_t> write(const WavBackEnd& backEnd, const std::string& name)
    {
        const WavCase& c = GetParam();
        const fs::path path = directory / name;
        WavWriter writer(backEnd);
        std::string error;
        EXPECT_TRUE(writer.open(path.string(), c.rate, c.pcm16, error)) << error;
        size_t next = 0;
        for (uint32_t frames : c.writes) {
            std::vector<float> samples(2 * static_cast<size_t>(frames));
            for (float& sample : samples)
                sample = sampleAt(next++);
            EXPECT_TRUE(writer.write(samples.data(), frames, error)) << error;
        }
        EXPECT_TRUE(writer.commit(path.string(), error)) << error;
        return readAll(path);
    }

    // The file libsndfile itself makes of the case's samples, written without our writer.
    std::vector<uint8_t> libsndfileFile()
    {
        const WavCase& c = GetParam();
        const fs::path path = directory / "direct.wav";
        std::string error;
        WavFile* file = sndfileWavBackEnd.create(path.string(), c.rate, false, error);
        EXPECT_NE(file, nullptr) << error;
        size_t next = 0;
        for (uint32_t frames : c.writes) {
            std::vector<float> samples(2 * static_cast<size_t>(frames));
            for (float& sample : samples)
                sample = sampleAt(next++);
            EXPECT_TRUE(sndfileWavBackEnd.writeFloat(file, samples.data(), frames, error)) << error;
        }
        EXPECT_TRUE(sndfileWavBackEnd.close(file, error)) << error;
        return readAll(path);
    }
};

TEST_P(WavWriterTest, PlainWriterGivesLibsndfilesBytes)
{
    size_t frames = 0;
    for (uint32_t n : GetParam().writes)
        frames += n;
    std::vector<uint8_t> expected;
    if (GetParam().pcm16) {
        expected = write(sndfileWavBackEnd, "sndfile.wav");
        ASSERT_EQ(expected.size(), 44 + frames * 2 * 2);
    } else {
        // Float files: our header, then the sample bytes exactly as libsndfile stores them.
        const std::vector<uint8_t> reference = libsndfileFile();
        const size_t dataBytes = frames * 2 * 4;
        ASSERT_GE(reference.size(), dataBytes);
        const auto header = floatWavHeader(static_cast<uint32_t>(GetParam().rate), static_cast<uint32_t>(frames));
        expected.assign(header.begin(), header.end());
        expected.insert(expected.end(), reference.end() - static_cast<std::ptrdiff_t>(dataBytes), reference.end());
    }
    const std::vector<uint8_t> actual = write(plainWavBackEnd, "plain.wav");
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "first difference at byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, WavWriterTest,
                         ::testing::Values(WavCase{"f32Empty", 44100, false, {}}, WavCase{"s16Empty", 44100, true, {}},
                                           WavCase{"f32OneFrame", 44100, false, {1}},
                                           WavCase{"s16OneFrame", 44100, true, {1}},
                                           WavCase{"f32Blocks", 48000, false, {4096, 1, 0, 4097}},
                                           WavCase{"s16Blocks", 22050, true, {4096, 1, 0, 4097}},
                                           WavCase{"s16HighRate", 192000, true, {300}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Committing over an older file replaces it; a file that cannot be created is refused with
// its name, and leaves nothing behind.
TEST(WavWriter, CommitReplacesAnOlderFileAndRefusesAnUncreatableOne)
{
    const fs::path directory = fs::temp_directory_path() / ("glimmer-wav-commit-" + std::to_string(getpid()));
    fs::create_directories(directory);
    const fs::path path = directory / "out.wav";
    std::ofstream(path) << "an older file, longer than the header of an empty WAV file ...";
    std::string error;
    {
        WavWriter writer(plainWavBackEnd);
        ASSERT_TRUE(writer.open(path.string(), 44100, true, error)) << error;
        ASSERT_TRUE(writer.commit(path.string(), error)) << error;
    }
    EXPECT_EQ(fs::file_size(path), 44u);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    WavWriter writer(plainWavBackEnd);
    const fs::path missing = directory / "no such folder" / "out.wav";
    EXPECT_FALSE(writer.open(missing.string(), 44100, false, error));
    EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    fs::remove_all(directory);
}

} // namespace
