// The ALSA feeder's play cursor on a device whose position moves in whole periods, as many
// sound cards report it. The "null" PCM reports no delay at all, so this test stands in its
// own delay report: the two ALSA calls below replace the library's in this test program and
// pass straight through to it unless a test turns the stand-in on.
#include "audio/alsa_device.h"
#include "audio/audio_output.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr uint64_t periodFrames = 1024;

std::atomic<bool> periodicDevice{false};
std::atomic<uint64_t> framesTaken{0}; // since the stand-in was turned on
std::atomic<int64_t> firstTakenNs{0}; // when the device took its first frame
std::atomic<uint32_t> delayReports{0};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Function>
Function* libraryCall(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size)
{
    static auto* const library =
        libraryCall<snd_pcm_sframes_t(snd_pcm_t*, const void*, snd_pcm_uframes_t)>("snd_pcm_writei");
    const snd_pcm_sframes_t written = library(pcm, buffer, size);
    if (periodicDevice.load() && written > 0) {
        int64_t none = 0;
        firstTakenNs.compare_exchange_strong(none, nowNs());
        framesTaken.fetch_add(static_cast<uint64_t>(written));
    }
    return written;
}

// What the device still holds: everything taken, less what it has played counted in whole
// periods of real time since it started.
int snd_pcm_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* delay)
{
    static auto* const library = libraryCall<int(snd_pcm_t*, snd_pcm_sframes_t*)>("snd_pcm_delay");
    if (!periodicDevice.load())
        return library(pcm, delay);
    const uint64_t taken = framesTaken.load();
    const int64_t start = firstTakenNs.load();
    uint64_t played = start == 0 ? 0 : static_cast<uint64_t>((nowNs() - start) * 44100 / 1000000000);
    played -= played % periodFrames;
    if (played > taken)
        played = taken;
    *delay = static_cast<snd_pcm_sframes_t>(taken - played);
    delayReports.fetch_add(1);
    return 0;
}

namespace {

TEST(AlsaCursor, NeverStepsBackWhenTheDeviceReportsInPeriods)
{
    setenv("GLIMMER_ALSA_DEVICE", "null", 1);
    framesTaken.store(0);
    firstTakenNs.store(0);
    delayReports.store(0);
    periodicDevice.store(true);
    SoundDevice* device = alsaBackEnd.create();
    ASSERT_NE(device, nullptr);
    const WaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    const BufferDescription description{20, bufferPreciseCursor | bufferGlobalFocus, AudioOutput::bufferBytes, 0,
                                        &format};
    SoundBuffer* buffer = nullptr;
    ASSERT_EQ(alsaBackEnd.createBuffer(device, &description, &buffer), deviceOk);
    ASSERT_EQ(alsaBackEnd.play(buffer, playLooping), deviceOk);

    // Half a second of cursor reads. Between two reads close together the cursor moves on by
    // less than half the ring, so the signed ring distance tells its direction; a read that
    // comes late (the machine was busy) only restarts the comparison.
    uint32_t previous = 0;
    int64_t previousNs = nowNs();
    uint32_t backwardSteps = 0, forwardBytes = 0;
    const int64_t endNs = previousNs + 500000000;
    while (nowNs() < endNs) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint32_t cursor = 0;
        alsaBackEnd.getCurrentPosition(buffer, &cursor);
        const int64_t readNs = nowNs();
        // The ring is 2^16 bytes long: the distance modulo 2^16, read as signed.
        const int16_t moved = static_cast<int16_t>(static_cast<uint16_t>(cursor - previous));
        if (readNs - previousNs < 50000000) {
            backwardSteps += moved < 0;
            forwardBytes += moved > 0 ? static_cast<uint32_t>(moved) : 0u;
        }
        previous = cursor;
        previousNs = readNs;
    }
    alsaBackEnd.releaseBuffer(buffer);
    alsaBackEnd.releaseDevice(device);
    periodicDevice.store(false);
    unsetenv("GLIMMER_ALSA_DEVICE");

    EXPECT_GT(delayReports.load(), 0u);
    EXPECT_GT(forwardBytes, 0u);
    EXPECT_EQ(backwardSteps, 0u);
}

} // namespace
