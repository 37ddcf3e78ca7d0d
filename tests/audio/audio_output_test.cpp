/*
 * Drives the audio output against the simulated device, with a shared plan that the test callback
 * fills from and records into on the streaming thread. Each fixture test resets the simulation and
 * opens a fresh output in SetUp, then moves the simulated play cursor either with simulatedStep,
 * which lets the thread refill, or with simulatedAdvance under the output lock, which holds
 * refills off. The tests check the float-to-16-bit conversion, refills in whole groups of eight
 * frames that wrap across the ring's end, the silent first lap, the played-byte count, lost-buffer
 * recovery, cleanup after every failed open, and the floating-point state the thread starts with.
 */
#include "audio/audio_output.h"
#include "audio/simulated_device.h"
#include "simulated_step.h"

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// What the test callback writes: a constant, a repeating pattern, or a ramp of whole
// 16-bit steps that continues across calls.
struct CallbackPlan {
    // Read cyclically, indexed by sample, so the two channels of a frame take consecutive entries.
    const float* pattern;
    uint32_t patternLength;
    bool ramp;
    // Running sample counter for the ramp; wrapping at 30000 keeps every value below the 32600
    // clipping limit.
    uint32_t rampNext;
    // Atomic because the test thread polls it while the streaming thread increments it.
    std::atomic<uint32_t> calls;
    uint32_t lastCount;
    uint32_t largestCount;
    // The enabled floating-point traps and rounding mode seen inside the callback, to compare
    // against those of the thread that opened the output.
    int threadExceptions;
    int threadRounding;
};

// Global so the plain callback can reach it; it is also passed as the context, and the callback
// checks that pointer.
CallbackPlan plan;

void testCallback(void* context, float* buffer, uint32_t count)
{
    EXPECT_EQ(context, &plan);
    plan.lastCount = count;
    if (count > plan.largestCount)
        plan.largestCount = count;
    plan.threadExceptions = fegetexcept();
    plan.threadRounding = fegetround();
    for (uint32_t i = 0; i < count * 2; ++i) {
        if (plan.ramp)
            buffer[i] = static_cast<float>(plan.rampNext++ % 30000) / 32768.0f;
        else
            buffer[i] = plan.pattern[i % plan.patternLength];
    }
    plan.calls.fetch_add(1);
}

// 0.25 converts to 8192 at full volume, the value the tests look for in refilled bytes.
const float quarter[] = {0.25f};

class AudioOutputTest : public testing::Test {
protected:
    SimulatedDevice& device = simulatedDevice();
    // Each fixture test gets its own output on the heap, opened in SetUp and closed in TearDown.
    std::unique_ptr<AudioOutput> fresh = std::make_unique<AudioOutput>();
    AudioOutput& output = *fresh;

    void SetUp() override
    {
        simulatedReset();
        plan.pattern = quarter;
        plan.patternLength = 1;
        plan.ramp = false;
        plan.rampNext = 0;
        plan.calls.store(0);
        plan.lastCount = 0;
        plan.largestCount = 0;
        ASSERT_TRUE(audioOutputOpen(output, testCallback, &plan, nullptr, simulatedBackEnd));
    }

    void TearDown() override { audioOutputClose(output); }

    int16_t bufferSample(uint32_t byteOffset)
    {
        int16_t sample;
        // Copies two bytes from the ring at any byte offset, with no alignment requirement.
        std::memcpy(&sample, device.buffer + byteOffset, 2);
        return sample;
    }
};

TEST(AudioOutputConversion, ScalesRoundsToEvenAndClips)
{
    struct Case {
        float sample, scale;
        int16_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The sample is scaled, rounded half to even (1.5 gives 2, -2.5 gives -2, 0.5 gives 0) and
    // clipped to ±32600, so 1.0 at 32768 gives 32600 while 1.0 at 16384 gives 16384; NaN, like
    // minus infinity, gives -32600.
    for (Case c : {Case{1.0f, 32768.0f, 32600},
                   {-1.0f, 32768.0f, -32600},
                   {0.5f, 32768.0f, 16384},
                   {0.99f, 32768.0f, 32440},
                   {0.0f, 32768.0f, 0},
                   {0.5f / 32768.0f, 32768.0f, 0},
                   {1.5f / 32768.0f, 32768.0f, 2},
                   {-2.5f / 32768.0f, 32768.0f, -2},
                   {0.9948f, 32768.0f, 32598},
                   {1.0f, 16384.0f, 16384},
                   {-1.0f, 16384.0f, -16384},
                   {0.99f, 16384.0f, 16220},
                   {2.0f, 16384.0f, 32600},
                   {1e6f, 32768.0f, 32600},
                   {-1e6f, 32768.0f, -32600},
                   {infinity, 32768.0f, 32600},
                   {-infinity, 32768.0f, -32600},
                   {nan, 32768.0f, -32600}}) {
        EXPECT_EQ(convertOutputSample(c.sample, c.scale), c.expected) << c.sample << " x " << c.scale;
    }
}

// Descriptor 0 is the write end of a pipe here: a wake before any open would write into it, a
// close would close it. In a process of its own, where the output has never been opened.
TEST(AudioOutputBeforeOpen, WakeAndCloseLeaveDescriptorZeroAlone)
{
    // The threadsafe style runs the test binary again for the child, so it starts as a fresh
    // process rather than a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 means a byte reached the pipe and 4 that descriptor 0 was closed; the pipe is
    // non-blocking, so a stray write cannot hang the child.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe2(ends, O_NONBLOCK) != 0 || dup2(ends[1], 0) != 0)
                std::_Exit(2);
            auto fresh = std::make_unique<AudioOutput>();
            AudioOutput& output = *fresh;
            audioOutputWake(output);
            audioOutputClose(output);
            char byte;
            const bool written = read(ends[0], &byte, 1) == 1;
            const bool closed = fcntl(0, F_GETFD) == -1;
            std::_Exit(written ? 3 : closed ? 4 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AudioOutputOpen, EveryFailureReleasesWhatWasCreated)
{
    auto fresh = std::make_unique<AudioOutput>(); // a closed output of its own
    AudioOutput& output = *fresh;
    // Each step of opening is failed in turn, and every one must leave no device, no buffer, no
    // playback and no callback behind.
    for (SimulatedFailure failure :
         {SimulatedFailure::create, SimulatedFailure::cooperativeLevel, SimulatedFailure::primaryBuffer,
          SimulatedFailure::streamBuffer, SimulatedFailure::clearLock, SimulatedFailure::clearUnlock,
          SimulatedFailure::play}) {
        simulatedReset();
        simulatedDevice().failure = failure;
        plan.calls.store(0);
        EXPECT_FALSE(audioOutputOpen(output, testCallback, &plan, nullptr, simulatedBackEnd))
            << static_cast<int>(failure);
        EXPECT_EQ(simulatedDevice().devicesAlive, 0) << static_cast<int>(failure);
        EXPECT_EQ(simulatedDevice().buffersAlive, 0) << static_cast<int>(failure);
        EXPECT_FALSE(simulatedDevice().playing) << static_cast<int>(failure);
        EXPECT_EQ(plan.calls.load(), 0u) << static_cast<int>(failure);
    }
}

TEST(AudioOutputOpen, ClearsTheBufferAndPlaysItLooping)
{
    auto fresh = std::make_unique<AudioOutput>(); // a closed output of its own
    AudioOutput& output = *fresh;
    simulatedReset();
    // The ring is filled with 0x55 first so that the clearing done by opening shows.
    std::memset(simulatedDevice().buffer, 0x55, sizeof simulatedDevice().buffer);
    ASSERT_TRUE(audioOutputOpen(output, testCallback, &plan, nullptr, simulatedBackEnd));
    EXPECT_TRUE(simulatedDevice().playing);
    EXPECT_EQ(simulatedDevice().devicesAlive, 1);
    EXPECT_EQ(simulatedDevice().buffersAlive, 2);
    uint32_t nonZero = 0;
    for (uint8_t byte : simulatedDevice().buffer)
        nonZero += byte != 0;
    EXPECT_EQ(nonZero, 0u);
    audioOutputClose(output);
    EXPECT_EQ(simulatedDevice().devicesAlive, 0);
    EXPECT_EQ(simulatedDevice().buffersAlive, 0);
}

TEST_F(AudioOutputTest, RefillsOnlyWholeGroupsOfEightFrames)
{
    struct Case {
        uint32_t advance;
        uint32_t calls;     // callbacks so far
        uint32_t lastCount; // sample frames asked for by the latest one
    };
    // The cursor moves 28, 32, 92, 96, 100 and 8292 bytes from the start.
    for (Case c : {Case{28, 0, 0}, {4, 1, 8}, {60, 2, 8}, {4, 3, 8}, {4, 3, 8}, {8192, 4, 2048}}) {
        // A group is eight frames, or 32 bytes. At 28 nothing is refilled, and at 92 only the
        // group up to 64 is, leaving 28 bytes over. The final move from 96 to 8292 is 8196 bytes,
        // rounded down to 8192, or 2048 frames.
        simulatedStep(output, c.advance);
        EXPECT_EQ(plan.calls.load(), c.calls) << c.advance;
        EXPECT_EQ(plan.lastCount, c.lastCount) << c.advance;
    }
}

TEST_F(AudioOutputTest, WrappingRefillArrivesAsTwoRegionsOfOneRun)
{
    // 65472 bytes is 16368 frames, leaving 64 bytes before the ring's end.
    simulatedStep(output, 65472);
    EXPECT_EQ(plan.lastCount, 16368u);
    plan.ramp = true;
    simulatedStep(output, 128); // the cursor wraps to 64
    // 32 frames cover the 64 bytes before the end and the 64 after the wrap, asked for in one
    // callback.
    EXPECT_EQ(plan.lastCount, 32u);
    EXPECT_EQ(device.lastLock.first, device.buffer + 65472);
    EXPECT_EQ(device.lastLock.firstBytes, 64u);
    EXPECT_EQ(device.lastLock.second, device.buffer);
    EXPECT_EQ(device.lastLock.secondBytes, 64u);
    // Each ramp sample's value equals its index, so the region before the end holds 0 to 31 and
    // the start of the ring continues with 32 to 63.
    for (int16_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bufferSample(65472 + 2 * i), i);
        EXPECT_EQ(bufferSample(2 * i), 32 + i);
    }
}

TEST_F(AudioOutputTest, ConvertsOnTheThreadAndHalvesAfterSetVolume)
{
    const float pattern[] = {1.0f, -1.0f, 0.5f, 0.99f, 0.0f, -0.5f, 2.0f, -0.99f};
    plan.pattern = pattern;
    plan.patternLength = 8;
    simulatedStep(output, 32);
    const int16_t full[] = {32600, -32600, 16384, 32440, 0, -16384, 32600, -32440};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bufferSample(2 * i), full[i]) << i;

    // Half volume halves the scale to 16384, as in the conversion cases, so 2.0 still clips at
    // 32600.
    audioOutputSetVolume(output, 0.5f);
    simulatedStep(output, 32);
    const int16_t half[] = {16384, -16384, 8192, 16220, 0, -8192, 32600, -16220};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bufferSample(32 + 2 * i), half[i]) << i;
}

TEST_F(AudioOutputTest, PlaysOneLapOfSilenceBeforeTheFirstRenderedFrame)
{
    // 17 steps of 4096 bytes are 69632 bytes, or 34816 samples; the first 32768 samples, one whole
    // 65536-byte ring, come from the cleared buffer.
    for (int i = 0; i < 17; ++i)
        simulatedStep(output, 4096);
    ASSERT_EQ(device.heard.size(), 17u * 2048u);
    for (size_t i = 0; i < device.heard.size(); ++i) {
        ASSERT_EQ(device.heard[i], i < 32768 ? 0 : 8192) << i;
    }
}

TEST_F(AudioOutputTest, PlayedBytesFollowsTheHeardSound)
{
    struct Case {
        uint32_t advance;
        bool pass; // let the thread refill after the move; otherwise hold it off
        int32_t expected;
    };
    // Before anything plays, the count stands one full ring below zero: the silent lap.
    EXPECT_EQ(audioOutputPlayedBytes(output), -65536);
    bool holding = false;
    // The count tracks the cursor even while refills are held off, so 1000 bytes give -60440. Once
    // 16384 bytes or more have passed since the last refill (16380 plus 4 here), the value
    // freezes. When the thread runs again, it jumps to the true total: 4096 + 16380 + 4 + 40000 =
    // 60480.
    for (Case c : {Case{4096, true, -61440},
                   {1000, false, -60440},
                   {3096, true, -57344},
                   {57344, true, 0},
                   {4096, true, 4096},
                   {16380, false, 20476},
                   // Fallen behind by a quarter of the buffer or more: the last value holds.
                   {4, false, 20476},
                   {40000, false, 20476},
                   {0, true, 60480}}) {
        if (c.pass) {
            if (holding)
                audioOutputUnlock(output);
            holding = false;
            simulatedStep(output, c.advance);
        } else {
            if (!holding)
                audioOutputLock(output);
            holding = true;
            simulatedAdvance(c.advance);
        }
        audioOutputLock(output);
        EXPECT_EQ(audioOutputPlayedBytes(output), c.expected) << c.advance;
        audioOutputUnlock(output);
    }
}

TEST_F(AudioOutputTest, LostBufferIsRestoredAndTheRefillRetried)
{
    // The loss is set under the output lock, so the thread sees it only on its next pass.
    audioOutputLock(output);
    device.lost = true;
    audioOutputUnlock(output);
    simulatedStep(output, 4096);
    // One restore, then the same 4096 bytes are refilled in a single callback of 1024 frames.
    EXPECT_EQ(device.restores, 1);
    EXPECT_EQ(plan.calls.load(), 1u);
    EXPECT_EQ(plan.lastCount, 1024u);
    EXPECT_EQ(bufferSample(0), 8192);
    EXPECT_EQ(bufferSample(4094), 8192);
}

TEST_F(AudioOutputTest, RegionLostAtTheLockIsSkippedButCounted)
{
    audioOutputLock(output);
    device.loseOnNextLock = true;
    audioOutputUnlock(output);
    simulatedStep(output, 4096);
    EXPECT_EQ(device.restores, 1);
    // The lost region is not refilled and stays zero, yet it still counts as played; the next
    // refill starts after it, at 4096.
    EXPECT_EQ(plan.calls.load(), 0u);
    EXPECT_EQ(bufferSample(0), 0);
    audioOutputLock(output);
    EXPECT_EQ(audioOutputPlayedBytes(output), -61440);
    audioOutputUnlock(output);
    simulatedStep(output, 4096);
    EXPECT_EQ(plan.calls.load(), 1u);
    EXPECT_EQ(plan.lastCount, 1024u);
    EXPECT_EQ(bufferSample(0), 0);
    EXPECT_EQ(bufferSample(4096), 8192);
}

TEST_F(AudioOutputTest, LargestRefillStaysWithinTheStagingBuffer)
{
    // 65532 rounds down to 65504 bytes, or 16376 frames, the largest refill short of a full lap.
    simulatedStep(output, 65532);
    EXPECT_EQ(plan.lastCount, 16376u);
    EXPECT_EQ(plan.largestCount, 16376u);
}

TEST_F(AudioOutputTest, CloseEndsTheThreadAndReleasesTheDevice)
{
    simulatedStep(output, 64);
    audioOutputClose(output);
    EXPECT_FALSE(device.playing);
    EXPECT_EQ(device.devicesAlive, 0);
    EXPECT_EQ(device.buffersAlive, 0);
    const uint32_t reads = device.positionReads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // longer than two pass intervals
    // With no position reads after close, the thread has ended.
    EXPECT_EQ(device.positionReads.load(), reads);
}

TEST(AudioOutputThread, StartsWithQuietRoundToNearestArithmetic)
{
    auto fresh = std::make_unique<AudioOutput>(); // a closed output of its own
    AudioOutput& output = *fresh;
    simulatedReset();
    const float loud[] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN()};
    plan.pattern = loud;
    plan.patternLength = 2;
    plan.ramp = false;
    plan.calls.store(0);
    plan.threadExceptions = -1;
    plan.threadRounding = -1;
    // The creator traps as the program's main thread does.
    fesetround(FE_UPWARD);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    const bool opened = audioOutputOpen(output, testCallback, &plan, nullptr, simulatedBackEnd);
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
    ASSERT_TRUE(opened);
    audioOutputLock(output);
    // The cursor moves under the lock, so the thread sees the whole move at once.
    simulatedAdvance(32);
    audioOutputUnlock(output);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The first device unlock is the clearing done by opening; the second ends the refill.
    while (simulatedDevice().unlocks.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taking and dropping the output lock waits out any pass still holding it before the plan is
    // read.
    audioOutputLock(output);
    audioOutputUnlock(output);
    audioOutputClose(output);
    EXPECT_EQ(plan.calls.load(), 1u);
    EXPECT_EQ(plan.threadExceptions, 0);
    EXPECT_EQ(plan.threadRounding, FE_TONEAREST);
    int16_t converted[2];
    std::memcpy(converted, simulatedDevice().buffer, sizeof converted);
    // The largest float times 32768 overflows, which would have trapped had the creator's traps
    // carried over; it clips to 32600, and NaN gives -32600.
    EXPECT_EQ(converted[0], 32600);
    EXPECT_EQ(converted[1], -32600);
}

} // namespace
