/*
 * Implements the back-end table over one static record that tests inspect and steer. The stream
 * buffer is that record and the primary buffer is a one-byte token. The failure setting makes one
 * chosen step fail. Locks hand out regions of the record's 65536-byte ring through ringRegions,
 * and the play cursor moves only in simulatedAdvance, which records each sample it passes while
 * playing. A flagged lock sets the lost state and restore clears it. Counters of live devices and
 * buffers, restores, position reads and unlocks let tests check what the output did.
 */
#include "audio/simulated_device.h"

#include <cstring>

namespace {

// 65536, so createBuffer refuses a stream buffer of any other size.
constexpr uint32_t ringBytes = sizeof(SimulatedDevice::buffer);

SimulatedDevice device;

// Non-null token for the primary buffer; the stream buffer is the device record itself.
uint8_t primaryToken;

bool isPrimary(SoundBuffer* buffer) { return buffer == reinterpret_cast<SoundBuffer*>(&primaryToken); }

SoundDevice* create()
{
    if (device.failure == SimulatedFailure::create)
        return nullptr;
    ++device.devicesAlive;
    return reinterpret_cast<SoundDevice*>(&device);
}

int32_t setCooperativeLevel(SoundDevice*, void*, uint32_t level)
{
    // Any level other than cooperativePriority is refused as well.
    if (device.failure == SimulatedFailure::cooperativeLevel || level != cooperativePriority)
        return deviceError;
    return deviceOk;
}

int32_t createBuffer(SoundDevice*, const BufferDescription* description, SoundBuffer** buffer)
{
    const bool primary = (description->flags & bufferPrimary) != 0;
    if (primary && device.failure == SimulatedFailure::primaryBuffer)
        return deviceError;
    if (!primary && (device.failure == SimulatedFailure::streamBuffer || description->bufferBytes != ringBytes))
        return deviceError;
    ++device.buffersAlive;
    *buffer = primary ? reinterpret_cast<SoundBuffer*>(&primaryToken) : reinterpret_cast<SoundBuffer*>(&device);
    return deviceOk;
}

int32_t setFormat(SoundBuffer*, const WaveFormat*) { return deviceOk; }

int32_t lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, LockRegions* regions, uint32_t flags)
{
    // The primary buffer can never be locked.
    if (isPrimary(buffer))
        return deviceError;
    const bool clearing = (flags & lockEntireBuffer) != 0;
    if (clearing && device.failure == SimulatedFailure::clearLock)
        return deviceError;
    // Clearing locks leave the flag set, so it fires on a streaming pass, once.
    if (device.loseOnNextLock && !clearing) {
        device.loseOnNextLock = false;
        device.lost = true;
    }
    if (device.lost)
        return deviceBufferLost;
    if (clearing) {
        // A whole-buffer lock ignores the offset and byte count it was given.
        offset = 0;
        bytes = ringBytes;
    }
    ringRegions(device.buffer, ringBytes, offset, bytes, regions);
    device.lastLock = *regions;
    return deviceOk;
}

int32_t unlock(SoundBuffer*, const LockRegions* regions)
{
    device.unlocks.fetch_add(1);
    // Only a first region of the whole ring, as the clearing lock gives, fails here; a streaming
    // pass covers at most 65504 bytes.
    if (regions->firstBytes == ringBytes && device.failure == SimulatedFailure::clearUnlock)
        return deviceError;
    return deviceOk;
}

int32_t play(SoundBuffer*, uint32_t flags)
{
    // A play without the looping flag is refused.
    if (device.failure == SimulatedFailure::play || (flags & playLooping) == 0)
        return deviceError;
    device.playing = true;
    return deviceOk;
}

int32_t getCurrentPosition(SoundBuffer*, uint32_t* playCursor)
{
    device.positionReads.fetch_add(1);
    if (device.lost)
        return deviceBufferLost;
    *playCursor = device.playCursor;
    return deviceOk;
}

int32_t restore(SoundBuffer*)
{
    ++device.restores;
    device.lost = false;
    return deviceOk;
}

void releaseBuffer(SoundBuffer* buffer)
{
    // Releasing the stream buffer stops play; releasing the primary buffer leaves play as it was.
    if (!isPrimary(buffer))
        device.playing = false;
    --device.buffersAlive;
}

void releaseDevice(SoundDevice*) { --device.devicesAlive; }

} // namespace

const DeviceBackEnd simulatedBackEnd{
    create, setCooperativeLevel, createBuffer, setFormat,     lock,          unlock,
    play,   getCurrentPosition,  restore,      releaseBuffer, releaseDevice,
};

SimulatedDevice& simulatedDevice() { return device; }

void simulatedReset()
{
    std::memset(device.buffer, 0, ringBytes);
    device.playCursor = 0;
    device.playing = false;
    device.failure = SimulatedFailure::none;
    device.lost = false;
    device.loseOnNextLock = false;
    device.heard.clear();
    device.devicesAlive = 0;
    device.buffersAlive = 0;
    device.restores = 0;
    device.lastLock = LockRegions{};
    device.positionReads.store(0);
    device.unlocks.store(0);
}

void simulatedAdvance(uint32_t bytes)
{
    // While not playing, the cursor stays put and nothing is recorded.
    if (!device.playing)
        return;
    // Each step records 2 bytes as one sample, so 8 bytes record 4 samples (2 frames); the cursor
    // wraps at 65536.
    for (uint32_t i = 0; i < bytes; i += 2) {
        int16_t sample;
        std::memcpy(&sample, device.buffer + device.playCursor, 2);
        device.heard.push_back(sample);
        device.playCursor = (device.playCursor + 2) % ringBytes;
    }
}
