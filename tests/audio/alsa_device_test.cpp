/*
 * Checks the ALSA back end against the environment and the "null" device. It covers how the device
 * name is chosen and how the feeder sizes each hand-off so that it realigns to 256-frame
 * boundaries and never crosses the ring's end. It also checks that an output streams through and
 * can be opened again after closing, and that a missing device fails without rendering while
 * leaving the output usable.
 */
#include "audio/alsa_device.h"
#include "audio/audio_output.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Frames the silent callback has produced; atomic because the streaming thread adds to it while
// the test thread polls it.
std::atomic<uint32_t> renderedFrames;

void silence(void*, float* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count * 2; ++i)
        buffer[i] = 0.0f;
    renderedFrames.fetch_add(count);
}

class AlsaDeviceTest : public testing::Test {
protected:
    void TearDown() override { unsetenv("GLIMMER_ALSA_DEVICE"); }
};

TEST_F(AlsaDeviceTest, DeviceNameComesFromTheEnvironment)
{
    unsetenv("GLIMMER_ALSA_DEVICE");
    EXPECT_STREQ(alsaDeviceName(), "default");
    // An empty value counts as unset.
    setenv("GLIMMER_ALSA_DEVICE", "", 1);
    EXPECT_STREQ(alsaDeviceName(), "default");
    setenv("GLIMMER_ALSA_DEVICE", "null", 1);
    EXPECT_STREQ(alsaDeviceName(), "null");
}

TEST(AlsaFeeder, ChunksRealignAfterAShortWriteAndNeverPassTheRingsEnd)
{
    struct Case {
        uint64_t handed; // sample frames handed to ALSA so far
        uint32_t frames; // handed next
    };
    // Each chunk runs to the next multiple of 256 frames: 100 handed leaves 156, and 16384 * 9 +
    // 16200 is 72 past a boundary, so 184 follow, which also ends exactly at the ring's end. The
    // handed count is not cut to 32 bits: 2^32 + 3 still gives 253.
    for (Case c : {Case{0, 256},
                   {256, 256},
                   {100, 156},
                   {255, 1},
                   {16127, 1},
                   {16128, 256},
                   {16383, 1},
                   {16384, 256},
                   {16384 * 9 + 16200, 184},
                   {(uint64_t{1} << 32) + 3, 253}}) {
        EXPECT_EQ(alsaChunkFrames(c.handed), c.frames) << c.handed;
    }
    constexpr uint64_t ringFrames = AudioOutput::bufferFrames;
    // Every starting point over two full laps: each chunk has at least one frame and stays inside
    // the ring.
    for (uint64_t handed = 0; handed < 2 * ringFrames; ++handed) {
        const uint32_t frames = alsaChunkFrames(handed);
        ASSERT_GE(frames, 1u) << handed;
        ASSERT_LE(handed % ringFrames + frames, ringFrames) << handed;
    }
}

TEST_F(AlsaDeviceTest, StreamsToTheNullDevice)
{
    auto fresh = std::make_unique<AudioOutput>(); // a closed output of its own
    AudioOutput& output = *fresh;
    setenv("GLIMMER_ALSA_DEVICE", "null", 1);
    renderedFrames.store(0);
    ASSERT_TRUE(audioOutputOpen(output, silence, nullptr, nullptr, alsaBackEnd));
    // A tenth of a second of sound pulled through the device, however long that takes here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 4410 frames is a tenth of a second at 44100 Hz; the deadline only bounds a stalled thread.
    while (renderedFrames.load() < 4410 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int32_t played = audioOutputPlayedBytes(output);
    audioOutputClose(output);
    EXPECT_GE(renderedFrames.load(), 4410u);
    // -65536 is one full ring of bytes below zero, where the count stands before the silent lap
    // has played.
    EXPECT_GT(played, -65536);
    // A whole number of 4-byte frames, two 16-bit channels each.
    EXPECT_EQ(played % 4, 0);

    // Closing gave the device back: it opens again.
    ASSERT_TRUE(audioOutputOpen(output, silence, nullptr, nullptr, alsaBackEnd));
    audioOutputClose(output);
}

TEST_F(AlsaDeviceTest, MissingDeviceFailsCleanly)
{
    auto fresh = std::make_unique<AudioOutput>(); // a closed output of its own
    AudioOutput& output = *fresh;
    setenv("GLIMMER_ALSA_DEVICE", "glimmer_no_such_device", 1);
    renderedFrames.store(0);
    // A device that cannot be opened must fail before the thread renders anything.
    EXPECT_FALSE(audioOutputOpen(output, silence, nullptr, nullptr, alsaBackEnd));
    EXPECT_EQ(renderedFrames.load(), 0u);
    setenv("GLIMMER_ALSA_DEVICE", "null", 1);
    // The failed open left the same output reusable.
    EXPECT_TRUE(audioOutputOpen(output, silence, nullptr, nullptr, alsaBackEnd));
    audioOutputClose(output);
}

} // namespace
