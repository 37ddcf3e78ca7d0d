#include "audio/alsa_device.h"

#include "audio/platform_thread.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint32_t ringBytes = 65536;
constexpr uint32_t frameBytes = 4;
constexpr uint32_t chunkFrames = 256; // handed to ALSA at a time, 5.8 ms; divides the ring
constexpr uint64_t leadFrames = 1024; // given to ALSA ahead of what is heard, 23 ms
constexpr unsigned latencyUs = 50000; // ALSA's own buffer, larger than the lead
constexpr long feederPauseNs = 2000000;
constexpr int32_t feederJoinMs = 1000;

struct AlsaDevice {
    snd_pcm_t* pcm;
    bool inUse;
};

struct AlsaBuffer {
    bool primary;
    bool inUse;
    uint32_t samplesPerSecond;
    uint8_t ring[ringBytes];
    PlatformThread feeder;
    std::atomic<bool> stopFeeder;
    std::atomic<uint32_t> playCursor;  // bytes into the ring of what is heard now
    std::atomic<uint32_t> unlockCount; // publishes the streaming thread's writes to the feeder
};

// One device and its two buffers, as the program needs; plain static data.
AlsaDevice device;
AlsaBuffer primaryBuffer;
AlsaBuffer streamBuffer;

AlsaDevice* asAlsa(SoundDevice* d) { return reinterpret_cast<AlsaDevice*>(d); }
AlsaBuffer* asAlsa(SoundBuffer* b) { return reinterpret_cast<AlsaBuffer*>(b); }

// Failures are silent in this program: ALSA's own messages would otherwise reach stderr.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

int64_t monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Hands the ring to ALSA. The heard position is extrapolated on the monotonic clock from the
// last point where ALSA reported how much it still holds; a PCM that reports nothing (the
// "null" PCM takes everything at once) is thereby paced in real time as well.
void feed(void*)
{
    AlsaBuffer& buffer = streamBuffer;
    snd_pcm_t* pcm = device.pcm;
    const int64_t rate = buffer.samplesPerSecond;
    uint64_t handed = 0;
    uint64_t published = 0; // the cursor last reported, in frames; it never moves back
    uint64_t anchorFrames = 0;
    int64_t anchorNs = monotonicNs();
    while (!buffer.stopFeeder.load()) {
        const int64_t now = monotonicNs();
        uint64_t heard = anchorFrames + static_cast<uint64_t>((now - anchorNs) * rate / 1000000000);
        if (heard > handed) {
            // Starved: the sound stopped where the data stopped.
            heard = handed;
            anchorFrames = handed;
            anchorNs = now;
        }
        while (handed - heard < leadFrames && !buffer.stopFeeder.load()) {
            buffer.unlockCount.load(std::memory_order_acquire);
            const uint8_t* chunk = buffer.ring + (handed * frameBytes) % ringBytes;
            const uint32_t frames = alsaChunkFrames(handed);
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, chunk, frames);
            if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), 1) == 0)
                written = snd_pcm_writei(pcm, chunk, frames);
            // A device that keeps failing still lets the cursor run on, so the song goes on
            // in time if the device comes back.
            handed += written > 0 ? static_cast<uint64_t>(written) : frames;
            snd_pcm_sframes_t held = 0;
            if (snd_pcm_delay(pcm, &held) == 0 && held > 0 && static_cast<uint64_t>(held) <= handed) {
                anchorFrames = handed - static_cast<uint64_t>(held);
                anchorNs = monotonicNs();
                heard = anchorFrames;
            }
        }
        // A fresh report from ALSA may put the estimate a little behind one already published
        // (its position moves in steps, the clocks jitter). A looping buffer's cursor only moves
        // on: one that stepped back would look like almost a whole lap played. What lies behind
        // the published cursor has been handed to ALSA already, so it may be overwritten.
        if (heard > published)
            published = heard;
        buffer.playCursor.store(static_cast<uint32_t>((published * frameBytes) % ringBytes));
        const timespec pause{0, feederPauseNs};
        nanosleep(&pause, nullptr);
    }
}

SoundDevice* create()
{
    if (device.inUse)
        return nullptr;
    snd_lib_error_set_handler(quietErrors);
    if (snd_pcm_open(&device.pcm, alsaDeviceName(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    device.inUse = true;
    return reinterpret_cast<SoundDevice*>(&device);
}

// There is no window system focus to negotiate with ALSA.
int32_t setCooperativeLevel(SoundDevice*, void*, uint32_t) { return deviceOk; }

int32_t createBuffer(SoundDevice* d, const BufferDescription* description, SoundBuffer** result)
{
    AlsaDevice* alsa = asAlsa(d);
    if ((description->flags & bufferPrimary) != 0) {
        if (primaryBuffer.inUse)
            return deviceError;
        primaryBuffer.primary = true;
        primaryBuffer.inUse = true;
        *result = reinterpret_cast<SoundBuffer*>(&primaryBuffer);
        return deviceOk;
    }
    const WaveFormat* format = description->format;
    if (streamBuffer.inUse || format == nullptr || description->bufferBytes != ringBytes || format->formatTag != 1 ||
        format->bitsPerSample != 16 || format->channels != 2)
        return deviceError;
    if (snd_pcm_set_params(alsa->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format->channels,
                           format->samplesPerSecond, 1, latencyUs) < 0)
        return deviceError;
    // Start as soon as the first chunk arrives rather than when ALSA's buffer is full: the
    // feeder never fills it.
    snd_pcm_sw_params_t* software;
    snd_pcm_sw_params_alloca(&software);
    if (snd_pcm_sw_params_current(alsa->pcm, software) < 0 ||
        snd_pcm_sw_params_set_start_threshold(alsa->pcm, software, chunkFrames) < 0 ||
        snd_pcm_sw_params(alsa->pcm, software) < 0)
        return deviceError;
    streamBuffer.primary = false;
    streamBuffer.inUse = true;
    streamBuffer.samplesPerSecond = format->samplesPerSecond;
    streamBuffer.feeder = PlatformThread{};
    streamBuffer.stopFeeder.store(false);
    streamBuffer.playCursor.store(0);
    *result = reinterpret_cast<SoundBuffer*>(&streamBuffer);
    return deviceOk;
}

// The stream buffer's format is the one ALSA plays; the primary buffer has nothing to set.
int32_t setFormat(SoundBuffer*, const WaveFormat*) { return deviceOk; }

int32_t lock(SoundBuffer* b, uint32_t offset, uint32_t bytes, LockRegions* regions, uint32_t flags)
{
    AlsaBuffer* buffer = asAlsa(b);
    if (buffer->primary)
        return deviceError;
    if ((flags & lockEntireBuffer) != 0) {
        offset = 0;
        bytes = ringBytes;
    }
    ringRegions(buffer->ring, ringBytes, offset, bytes, regions);
    return deviceOk;
}

int32_t unlock(SoundBuffer* b, const LockRegions*)
{
    asAlsa(b)->unlockCount.fetch_add(1, std::memory_order_release);
    return deviceOk;
}

int32_t play(SoundBuffer* b, uint32_t)
{
    AlsaBuffer* buffer = asAlsa(b);
    if (buffer->primary)
        return deviceError;
    if (buffer->feeder.started)
        return deviceOk;
    return startThread(buffer->feeder, feed, nullptr, 0) ? deviceOk : deviceError;
}

int32_t getCurrentPosition(SoundBuffer* b, uint32_t* playCursor)
{
    *playCursor = asAlsa(b)->playCursor.load();
    return deviceOk;
}

// Our ring is never taken away.
int32_t restore(SoundBuffer*) { return deviceOk; }

void releaseBuffer(SoundBuffer* b)
{
    AlsaBuffer* buffer = asAlsa(b);
    if (!buffer->primary && buffer->feeder.started) {
        buffer->stopFeeder.store(true);
        joinThread(buffer->feeder, feederJoinMs);
        snd_pcm_drop(device.pcm);
    }
    buffer->inUse = false;
}

void releaseDevice(SoundDevice* d)
{
    AlsaDevice* alsa = asAlsa(d);
    snd_pcm_close(alsa->pcm);
    alsa->pcm = nullptr;
    alsa->inUse = false;
}

} // namespace

const char* alsaDeviceName()
{
    const char* name = std::getenv("GLIMMER_ALSA_DEVICE");
    return name != nullptr && name[0] != '\0' ? name : "default";
}

uint32_t alsaChunkFrames(uint64_t handedFrames)
{
    return chunkFrames - static_cast<uint32_t>(handedFrames % chunkFrames);
}

const DeviceBackEnd alsaBackEnd{
    create, setCooperativeLevel, createBuffer, setFormat,     lock,          unlock,
    play,   getCurrentPosition,  restore,      releaseBuffer, releaseDevice,
};
