/*
 * Keeps a looping device buffer filled from a render callback. Open creates the device and its
 * primary and stream buffers, zeroes the stream buffer, starts it looping and then starts the
 * streaming thread. Each pass, that thread waits for a wake signal or about 21 ms, then under the
 * output lock refills exactly the bytes the play cursor has passed since the previous pass,
 * turning callback floats into clipped 16-bit samples. The host reads the heard position through
 * playedBytes, which shares the lock, fillOffset and bytesWritten with the thread. Close stops the
 * thread first, then releases the buffers and device in reverse order of creation.
 */
#include "audio/audio_output.h"

#include "audio/output_lock.h"
#include "audio/platform_thread.h"
#include "audio/wake_event.h"
#include "synth/dsp/fast_math.h"

#include <atomic>

namespace {

constexpr uint32_t bufferBytes = AudioOutput::bufferBytes;
constexpr int32_t clipLimit = AudioOutput::clipLimit;
// At 176400 bytes a second, 21 ms is about 3704 bytes, a small part of the 65536-byte ring.
constexpr int32_t passIntervalMs = 21;
constexpr int32_t closeTimeoutMs = 1000;
// Cursors are rounded down to this so that every pass renders whole groups of 8 sample frames.
constexpr uint32_t cursorGranule = 32;
// A cursor further than this ahead of the fill offset means the thread has fallen behind.
constexpr uint32_t behindBytes = bufferBytes / 4;

// Integer PCM, 2 channels, 44100 frames a second, 176400 bytes a second (44100 x 4), 4-byte frames
// of 16-bit samples, no extra format bytes.
const WaveFormat streamFormat{1, 2, 44100, 176400, 4, 16, 0};

// Puts the fields back to their closed values, so that a failing open can hand the record to
// close, which releases only the pointers that are set.
void resetOutput(AudioOutput& output)
{
    output.backEnd = nullptr;
    output.device = nullptr;
    output.primaryBuffer = nullptr;
    output.streamBuffer = nullptr;
    output.callback = nullptr;
    output.context = nullptr;
    output.scale.store(0.0f);
    output.exitFlag.store(0);
    output.thread = PlatformThread{};
    output.regions = LockRegions{};
    output.playCursor = 0;
    output.fillOffset = 0;
    output.wakeEvent.descriptor = -1;
    output.bytesWritten = 0;
    output.lastPlayed = 0;
    output.format = WaveFormat{};
    for (float& sample : output.staging)
        sample = 0.0f;
}

// Counts are kept in unsigned arithmetic so that the running byte count wraps instead of
// overflowing after some hours of play.
int32_t addBytes(int32_t count, uint32_t bytes) { return static_cast<int32_t>(static_cast<uint32_t>(count) + bytes); }

// Counts int16 samples, not frames: one stereo frame is two samples.
void convertRegion(int16_t* destination, uint32_t samples, const float* source, float scale)
{
    for (uint32_t i = 0; i < samples; ++i)
        destination[i] = convertOutputSample(source[i], scale);
}

// One pass: refill exactly what the device played since the previous pass. Returns with the
// lock left.
void refill(AudioOutput& output)
{
    const DeviceBackEnd& device = *output.backEnd;
    // Emptied at the start of every pass, so that a pass never converts into the regions of an
    // earlier lock.
    output.regions = LockRegions{};
    enterOutputLock(output.lock);
    uint32_t frames = 0;
    for (;;) {
        // The read is retried after each restore until the device reports a cursor.
        while (device.getCurrentPosition(output.streamBuffer, &output.playCursor) == deviceBufferLost)
            device.restore(output.streamBuffer);
        // For example, a cursor of 70000 gives 70000 % 65536 = 4464, rounded down to 4448; 32
        // bytes are 8 frames of 4 bytes.
        const uint32_t position = (output.playCursor % bufferBytes) & ~(cursorGranule - 1);
        // Unsigned subtraction wraps modulo 2^32, which 65536 divides, so this is the forward
        // distance: a fill offset of 65000 and a position of 448 give 984.
        const uint32_t distance = (position - output.fillOffset) % bufferBytes;
        // The cursor has not moved a whole granule since the last pass, so there is nothing to
        // render.
        if (distance == 0) {
            leaveOutputLock(output.lock);
            return;
        }
        // The count and fillOffset move before the lock, so they advance together whether or not
        // the lock succeeds.
        output.bytesWritten = addBytes(output.bytesWritten, distance);
        const uint32_t from = output.fillOffset;
        output.fillOffset = position;
        // A run that crosses the end of the ring comes back as two regions.
        const int32_t result = device.lock(output.streamBuffer, from, distance, &output.regions, 0);
        if (result == deviceBufferLost) {
            // The skipped region is not written again; bytesWritten has counted it already.
            device.restore(output.streamBuffer);
            // The cursor is read again and the next distance runs from the new fill offset.
            continue;
        }
        // With any other failure the callback still renders the frames, so the rendered stream
        // keeps pace with bytesWritten, but nothing reaches the buffer.
        if (result != deviceOk)
            output.regions = LockRegions{};
        // The distance is a multiple of 32 and at most 65504, so frames is a multiple of 8 between
        // 8 and 16376.
        frames = distance / 4;
        break;
    }
    output.callback(output.context, output.staging, frames);
    // Read once per pass, so a volume change takes effect from the next pass.
    const float scale = output.scale.load(std::memory_order_relaxed);
    // The second region continues the same run of the staging buffer where the first stopped.
    const float* source = output.staging;
    if (output.regions.first != nullptr) {
        // Half the byte count gives the number of int16 samples, which is also the number of
        // floats taken from staging.
        const uint32_t samples = output.regions.firstBytes / 2;
        convertRegion(static_cast<int16_t*>(output.regions.first), samples, source, scale);
        source += samples;
    }
    if (output.regions.second != nullptr)
        convertRegion(static_cast<int16_t*>(output.regions.second), output.regions.secondBytes / 2, source, scale);
    // Called even when both regions are empty.
    device.unlock(output.streamBuffer, &output.regions);
    leaveOutputLock(output.lock);
}

// The exit flag is checked only between passes, so close waits for at most one wait and one pass.
void streamingThread(void* context)
{
    AudioOutput& output = *static_cast<AudioOutput*>(context);
    while ((output.exitFlag.load() & 0xff) == 0) {
        waitWakeEvent(output.wakeEvent, passIntervalMs);
        refill(output);
    }
}

// Close releases only what was created, since open reset every pointer first.
bool fail(AudioOutput& output)
{
    audioOutputClose(output);
    return false;
}

} // namespace

// Example: 0.5 at scale 32768 gives 16384; 2.0 gives 65536, clipped to 32600.
int16_t convertOutputSample(float sample, float scale)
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

bool audioOutputOpen(AudioOutput& output, RenderCallback callback, void* context, void* window,
                     const DeviceBackEnd& device)
{
    // Must come first, so that a failure at any later step releases only what this open created.
    resetOutput(output);
    output.backEnd = &device;
    output.callback = callback;
    output.context = context;
    output.format = streamFormat;

    output.device = device.create();
    if (output.device == nullptr)
        return fail(output);
    if (device.setCooperativeLevel(output.device, window, cooperativePriority) != deviceOk)
        return fail(output);
    // The primary buffer has no size and no format; the format is set on it afterwards.
    const BufferDescription primary{20, bufferPrimary, 0, 0, nullptr};
    if (device.createBuffer(output.device, &primary, &output.primaryBuffer) != deviceOk)
        return fail(output);
    // A looping stream buffer of 65536 bytes in the stream format.
    const BufferDescription stream{20, bufferPreciseCursor | bufferGlobalFocus, bufferBytes, 0, &output.format};
    if (device.createBuffer(output.device, &stream, &output.streamBuffer) != deviceOk)
        return fail(output);
    device.setFormat(output.primaryBuffer, &output.format);

    // Locks the whole ring and zeroes it, so that the first lap plays silence.
    LockRegions whole{};
    if (device.lock(output.streamBuffer, 0, 0, &whole, lockEntireBuffer) != deviceOk)
        return fail(output);
    for (uint32_t i = 0; i < whole.firstBytes; ++i)
        static_cast<uint8_t*>(whole.first)[i] = 0;
    for (uint32_t i = 0; i < whole.secondBytes; ++i)
        static_cast<uint8_t*>(whole.second)[i] = 0;
    if (device.unlock(output.streamBuffer, &whole) != deviceOk)
        return fail(output);

    // Played is bytesWritten plus the distance, so the cursor at 0 reads -65536; the first
    // rendered byte, written at offset 0, is heard when the cursor comes round to 0 again and the
    // count reads 0.
    output.bytesWritten = -static_cast<int32_t>(bufferBytes);
    output.lastPlayed = -static_cast<int32_t>(bufferBytes);
    // Both exist before the thread starts, because every pass waits on the event and enters the
    // lock.
    createWakeEvent(output.wakeEvent);
    initialiseOutputLock(output.lock);
    if (device.play(output.streamBuffer, playLooping) != deviceOk)
        return fail(output);
    // Full scale is set only once play has succeeded; 1.0 maps to 32768, which is then clipped to
    // 32600.
    output.scale.store(32768.0f);
    // Runs one step below the highest priority the system grants.
    startThread(output.thread, streamingThread, &output, 1);
    return true;
}

void audioOutputClose(AudioOutput& output)
{
    // Adding 1 makes the low byte nonzero, which ends the thread's loop after its current pass.
    output.exitFlag.fetch_add(1);
    joinThread(output.thread, closeTimeoutMs);
    closeWakeEvent(output.wakeEvent);
    deleteOutputLock(output.lock);
    // A record that was never opened has nothing to release.
    if (output.backEnd == nullptr)
        return;
    if (output.streamBuffer != nullptr)
        output.backEnd->releaseBuffer(output.streamBuffer);
    if (output.primaryBuffer != nullptr)
        output.backEnd->releaseBuffer(output.primaryBuffer);
    if (output.device != nullptr)
        output.backEnd->releaseDevice(output.device);
    // Cleared so that a later playedBytes treats the output as closed and a second close releases
    // nothing again.
    output.streamBuffer = nullptr;
    output.primaryBuffer = nullptr;
    output.device = nullptr;
}

int32_t audioOutputPlayedBytes(AudioOutput& output)
{
    if (output.streamBuffer == nullptr)
        return output.lastPlayed; // not open: nothing is being heard
    enterOutputLock(output.lock);
    // Read under the lock so that the cursor, fillOffset and bytesWritten come from the same point
    // between passes.
    output.backEnd->getCurrentPosition(output.streamBuffer, &output.playCursor);
    const uint32_t cursor = output.playCursor % bufferBytes;
    const uint32_t fillOffset = output.fillOffset;
    const int32_t bytesWritten = output.bytesWritten;
    leaveOutputLock(output.lock);
    const uint32_t distance = (cursor - fillOffset) % bufferBytes;
    // With a fill offset of 1000 and a cursor of 5000 the distance is 4000, so 4000 is added to
    // the count; 16384 or more means the thread is behind and lastPlayed is held.
    if (distance < behindBytes)
        output.lastPlayed = addBytes(bytesWritten, distance);
    return output.lastPlayed;
}

void audioOutputSetVolume(AudioOutput& output, float gain)
{
    // Gain 1.0 gives 32768, the scale open sets.
    output.scale.store(gain * 32768.0f, std::memory_order_relaxed);
}

void audioOutputWake(AudioOutput& output) { signalWakeEvent(output.wakeEvent); }

// The lock is recursive, so a host holding it may still call playedBytes.
void audioOutputLock(AudioOutput& output) { enterOutputLock(output.lock); }

void audioOutputUnlock(AudioOutput& output) { leaveOutputLock(output.lock); }
