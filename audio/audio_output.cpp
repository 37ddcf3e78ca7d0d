#include "audio/audio_output.h"

#include "audio/output_lock.h"
#include "audio/platform_thread.h"
#include "audio/wake_event.h"
#include "synth/dsp/helpers.h"

#include <atomic>

namespace AudioOutput {

namespace {

constexpr int32_t passIntervalMs = 21;
constexpr int32_t closeTimeoutMs = 1000;
// Cursors are rounded down to this so that every pass renders whole groups of 8 sample frames.
constexpr uint32_t cursorGranule = 32;
// A cursor further than this ahead of the fill offset means the thread has fallen behind.
constexpr uint32_t behindBytes = bufferBytes / 4;

const WaveFormat streamFormat{1, 2, 44100, 176400, 4, 16, 0};

// Plain data without destructors: the process may exit while the streaming thread still runs.
struct OutputState {
    const DeviceBackEnd* backEnd;
    SoundDevice* device;
    SoundBuffer* primaryBuffer;
    SoundBuffer* streamBuffer;
    RenderCallback callback;
    void* context;
    std::atomic<float> scale;
    std::atomic<uint32_t> exitFlag; // the thread ends when the low byte is not 0
    PlatformThread thread;
    LockRegions regions;
    uint32_t playCursor;  // bytes, as last read from the device
    uint32_t fillOffset;  // bytes: fresh data has been written up to here
    WakeEvent wakeEvent{-1}; // none until open, so that wake or close before it leave descriptor 0 alone
    OutputLock lock;
    int32_t bytesWritten; // running count, one buffer length below zero at open
    int32_t lastPlayed;
    WaveFormat format;
    float staging[bufferFrames * 2]; // interleaved stereo sample frames from the callback
};

OutputState state;

void resetState()
{
    state.backEnd = nullptr;
    state.device = nullptr;
    state.primaryBuffer = nullptr;
    state.streamBuffer = nullptr;
    state.callback = nullptr;
    state.context = nullptr;
    state.scale.store(0.0f);
    state.exitFlag.store(0);
    state.thread = PlatformThread{};
    state.regions = LockRegions{};
    state.playCursor = 0;
    state.fillOffset = 0;
    state.wakeEvent.descriptor = -1;
    state.bytesWritten = 0;
    state.lastPlayed = 0;
    state.format = WaveFormat{};
    for (float& sample : state.staging)
        sample = 0.0f;
}

// Counts are kept in unsigned arithmetic so that the running byte count wraps instead of
// overflowing after some hours of play.
int32_t addBytes(int32_t count, uint32_t bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(count) + bytes);
}

void convertRegion(int16_t* destination, uint32_t samples, const float* source, float scale)
{
    for (uint32_t i = 0; i < samples; ++i)
        destination[i] = convertSample(source[i], scale);
}

// One pass: refill exactly what the device played since the previous pass. Returns with the
// lock left.
void refill()
{
    const DeviceBackEnd& device = *state.backEnd;
    state.regions = LockRegions{};
    enterOutputLock(state.lock);
    uint32_t frames = 0;
    for (;;) {
        while (device.getCurrentPosition(state.streamBuffer, &state.playCursor) == deviceBufferLost)
            device.restore(state.streamBuffer);
        const uint32_t position = (state.playCursor % bufferBytes) & ~(cursorGranule - 1);
        const uint32_t distance = (position - state.fillOffset) % bufferBytes;
        if (distance == 0) {
            leaveOutputLock(state.lock);
            return;
        }
        state.bytesWritten = addBytes(state.bytesWritten, distance);
        const uint32_t from = state.fillOffset;
        state.fillOffset = position;
        const int32_t result = device.lock(state.streamBuffer, from, distance, &state.regions, 0);
        if (result == deviceBufferLost) {
            // The skipped region is not written again; bytesWritten has counted it already.
            device.restore(state.streamBuffer);
            continue;
        }
        if (result != deviceOk)
            state.regions = LockRegions{};
        frames = distance / 4;
        break;
    }
    state.callback(state.context, state.staging, frames);
    const float scale = state.scale.load(std::memory_order_relaxed);
    // The second region continues the same run of the staging buffer where the first stopped.
    const float* source = state.staging;
    if (state.regions.first != nullptr) {
        const uint32_t samples = state.regions.firstBytes / 2;
        convertRegion(static_cast<int16_t*>(state.regions.first), samples, source, scale);
        source += samples;
    }
    if (state.regions.second != nullptr)
        convertRegion(static_cast<int16_t*>(state.regions.second), state.regions.secondBytes / 2, source, scale);
    device.unlock(state.streamBuffer, &state.regions);
    leaveOutputLock(state.lock);
}

void streamingThread()
{
    while ((state.exitFlag.load() & 0xff) == 0) {
        waitWakeEvent(state.wakeEvent, passIntervalMs);
        refill();
    }
}

int32_t fail()
{
    close();
    return 0;
}

} // namespace

int16_t convertSample(float sample, float scale)
{
    float value = sample * scale;
    // Clipped before the conversion so that an overload far beyond full scale keeps its sign
    // instead of turning into the integer conversion's out-of-range value.
    if (value > static_cast<float>(clipLimit))
        value = static_cast<float>(clipLimit);
    else if (value < static_cast<float>(-clipLimit))
        value = static_cast<float>(-clipLimit);
    int32_t integer = dsp::roundToInt(value);
    if (integer < -clipLimit) // only a NaN gets here
        integer = -clipLimit;
    return static_cast<int16_t>(integer);
}

int32_t open(RenderCallback callback, void* context, void* window, const DeviceBackEnd& device)
{
    resetState();
    state.backEnd = &device;
    state.callback = callback;
    state.context = context;
    state.format = streamFormat;

    state.device = device.create();
    if (state.device == nullptr)
        return fail();
    if (device.setCooperativeLevel(state.device, window, cooperativePriority) != deviceOk)
        return fail();
    const BufferDescription primary{20, bufferPrimary, 0, 0, nullptr};
    if (device.createBuffer(state.device, &primary, &state.primaryBuffer) != deviceOk)
        return fail();
    const BufferDescription stream{20, bufferPreciseCursor | bufferGlobalFocus, bufferBytes, 0, &state.format};
    if (device.createBuffer(state.device, &stream, &state.streamBuffer) != deviceOk)
        return fail();
    device.setFormat(state.primaryBuffer, &state.format);

    LockRegions whole{};
    if (device.lock(state.streamBuffer, 0, 0, &whole, lockEntireBuffer) != deviceOk)
        return fail();
    for (uint32_t i = 0; i < whole.firstBytes; ++i)
        static_cast<uint8_t*>(whole.first)[i] = 0;
    for (uint32_t i = 0; i < whole.secondBytes; ++i)
        static_cast<uint8_t*>(whole.second)[i] = 0;
    if (device.unlock(state.streamBuffer, &whole) != deviceOk)
        return fail();

    state.bytesWritten = -static_cast<int32_t>(bufferBytes);
    state.lastPlayed = -static_cast<int32_t>(bufferBytes);
    createWakeEvent(state.wakeEvent);
    initialiseOutputLock(state.lock);
    if (device.play(state.streamBuffer, playLooping) != deviceOk)
        return fail();
    state.scale.store(32768.0f);
    startThread(state.thread, streamingThread, 1);
    return -1;
}

void close()
{
    state.exitFlag.fetch_add(1);
    joinThread(state.thread, closeTimeoutMs);
    closeWakeEvent(state.wakeEvent);
    deleteOutputLock(state.lock);
    if (state.backEnd == nullptr)
        return;
    if (state.streamBuffer != nullptr)
        state.backEnd->releaseBuffer(state.streamBuffer);
    if (state.primaryBuffer != nullptr)
        state.backEnd->releaseBuffer(state.primaryBuffer);
    if (state.device != nullptr)
        state.backEnd->releaseDevice(state.device);
    state.streamBuffer = nullptr;
    state.primaryBuffer = nullptr;
    state.device = nullptr;
}

int32_t playedBytes()
{
    if (state.streamBuffer == nullptr)
        return state.lastPlayed; // not open: nothing is being heard
    enterOutputLock(state.lock);
    state.backEnd->getCurrentPosition(state.streamBuffer, &state.playCursor);
    const uint32_t cursor = state.playCursor % bufferBytes;
    const uint32_t fillOffset = state.fillOffset;
    const int32_t bytesWritten = state.bytesWritten;
    leaveOutputLock(state.lock);
    const uint32_t distance = (cursor - fillOffset) % bufferBytes;
    if (distance < behindBytes)
        state.lastPlayed = addBytes(bytesWritten, distance);
    return state.lastPlayed;
}

void setVolume(float gain)
{
    state.scale.store(gain * 32768.0f, std::memory_order_relaxed);
}

void wake()
{
    signalWakeEvent(state.wakeEvent);
}

void lock()
{
    enterOutputLock(state.lock);
}

void unlock()
{
    leaveOutputLock(state.lock);
}

} // namespace AudioOutput
