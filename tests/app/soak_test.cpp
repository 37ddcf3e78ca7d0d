// Soak: the whole embedded song through the real streaming thread into the simulated device,
// whose clock runs as fast as the thread keeps up. Every sample frame the player renders must
// be heard exactly once and in order, and nothing may be allocated while the song streams.
#include "app/playback.h"
#include "app_fixture.h"
#include "data/embedded_song.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <atomic>
#include <memory>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// What the streaming thread rendered, as the 16-bit samples the device should receive.
struct Recorder {
    std::vector<int16_t> samples; // reserved up front: the callback must not allocate
    size_t used = 0;
    bool overflowed = false;
    Player* player = nullptr; // renders what the device is given
};

void recordingCallback(void* context, float* buffer, uint32_t count)
{
    Recorder& recorder = *static_cast<Recorder*>(context);
    renderCallback(recorder.player, buffer, count);
    if (recorder.used + 2 * count > recorder.samples.size()) {
        recorder.overflowed = true;
        return;
    }
    for (uint32_t i = 0; i < 2 * count; ++i)
        recorder.samples[recorder.used++] = convertOutputSample(buffer[i], 32768.0f);
}

} // namespace

// These replacements pair malloc with free themselves; GCC, seeing a replaced operator new
// inlined next to free, takes the pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Soak, WholeSongEveryFrameHeardOnceWithoutAllocation)
{
    constexpr uint32_t stepBytes = 16000; // a quarter buffer, not a divisor of it, so refills wrap
    constexpr uint32_t lapSamples = AudioOutput::bufferBytes / 2;
    constexpr uint32_t songFrames = 6720774 + 44100; // the last batch, then a second of tail
    constexpr size_t capacity = 2 * static_cast<size_t>(songFrames) + 2 * lapSamples + stepBytes;

    Recorder recorder;
    recorder.samples.resize(capacity);
    synthFixLfoSeed(programSynth(), 777);
    simulatedReset();
    SimulatedDevice& device = simulatedDevice();
    device.heard.reserve(capacity + lapSamples);
    auto player = std::make_unique<Player>();
    auto output = std::make_unique<AudioOutput>();
    playerInit(*player, 1000);
    ASSERT_TRUE(playerOpen(*player, embeddedSong, embeddedSongSize, 44100)) << playerLastError(*player);
    playerPlay(*player, 0);
    recorder.player = player.get();

    // Opening starts the thread, which may allocate; counting starts once it runs.
    ASSERT_TRUE(audioOutputOpen(*output, recordingCallback, &recorder, nullptr, simulatedBackEnd));
    counting = true;
    while (device.heard.size() < lapSamples + 2 * static_cast<size_t>(songFrames))
        simulatedStep(*output, stepBytes);
    const PlayerState finalState = playerState(*player);
    counting = false;
    audioOutputClose(*output);
    playerClose(*player);
    synthReleaseLfoSeed(programSynth());

    EXPECT_EQ(allocations.load(), 0) << "heap requests while the song streamed";
    ASSERT_FALSE(recorder.overflowed);
    EXPECT_EQ(finalState, PlayerState::Finished) << "the whole song was streamed";
    for (uint32_t i = 0; i < lapSamples; ++i)
        ASSERT_EQ(device.heard[i], 0) << "sample " << i << " of the silent first lap";
    // The device hears the rendered stream one lap late: same samples, same order, nothing
    // lost or repeated. What was rendered but not yet heard is at most the buffer ahead.
    const size_t heard = device.heard.size() - lapSamples;
    ASSERT_LE(heard, recorder.used);
    EXPECT_LE(recorder.used - heard, static_cast<size_t>(lapSamples) + stepBytes / 2);
    size_t sounding = 0;
    for (size_t i = 0; i < heard; ++i) {
        ASSERT_EQ(device.heard[lapSamples + i], recorder.samples[i]) << "sample " << i << " of " << heard;
        sounding += recorder.samples[i] != 0;
    }
    EXPECT_GT(sounding, heard / 2) << "the song is heard, so a shifted frame would show";
}

} // namespace
