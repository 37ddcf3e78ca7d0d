// Streaming audio output: a looping 65536-byte device buffer of 16-bit stereo PCM at 44100 Hz,
// kept filled by a high-priority streaming thread that pulls float sample frames from a
// callback. What is written is heard one buffer length (16384 sample frames) later.
#pragma once

#include "audio/alsa_device.h"
#include "audio/platform_device.h"
#include "audio/output_lock.h"
#include "audio/platform_thread.h"
#include "audio/sound_device.h"
#include "audio/wake_event.h"

#include <atomic>
#include <cstdint>

// Writes exactly count interleaved stereo sample frames (full scale +-1.0) into buffer. Called
// only on the streaming thread, inside the output's lock, with count between 8 and 16376.
using RenderCallback = void (*)(void* context, float* buffer, uint32_t count);

// The output's whole state, closed when fresh. Plain data without destructors: the process may
// exit while the streaming thread still runs. Only these operations and their tests touch the fields; the
// record is large (the staging buffer), so hosts keep it in static or heap storage.
struct AudioOutput {
    static constexpr uint32_t bufferBytes = 65536;
    static constexpr uint32_t bufferFrames = bufferBytes / 4;
    static constexpr int32_t clipLimit = 32600;

    const DeviceBackEnd* backEnd = nullptr;
    SoundDevice* device = nullptr;
    SoundBuffer* primaryBuffer = nullptr;
    SoundBuffer* streamBuffer = nullptr;
    RenderCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<float> scale{0.0f};
    std::atomic<uint32_t> exitFlag{0}; // the thread ends when the low byte is not 0
    PlatformThread thread{};
    LockRegions regions{};
    uint32_t playCursor = 0; // bytes, as last read from the device
    uint32_t fillOffset = 0; // bytes: fresh data has been written up to here
    WakeEvent wakeEvent{-1}; // none until open, so that wake or close before it leave descriptor 0 alone
    OutputLock lock{};
    int32_t bytesWritten = 0; // running count, one buffer length below zero at open
    int32_t lastPlayed = 0;
    WaveFormat format{};
    float staging[bufferFrames * 2] = {}; // interleaved stereo sample frames from the callback
};

// False on failure, after releasing whatever was created. The window goes to the device's
// cooperative level; back ends without windows ignore it.
bool audioOutputOpen(AudioOutput& output, RenderCallback callback, void* context, void* window,
                     const DeviceBackEnd& device = platformBackEnd);
void audioOutputClose(AudioOutput& output);
// Byte position in the stream of rendered data of the sound now heard: negative during the
// silent first lap, held at its last value while the thread has fallen behind.
int32_t audioOutputPlayedBytes(AudioOutput& output);
void audioOutputSetVolume(AudioOutput& output, float gain);
void audioOutputWake(AudioOutput& output);
void audioOutputLock(AudioOutput& output);
void audioOutputUnlock(AudioOutput& output);

// One float sample to the integer written to the device.
int16_t convertOutputSample(float sample, float scale);
