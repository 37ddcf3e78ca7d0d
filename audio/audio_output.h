// Streaming audio output: a looping 65536-byte device buffer of 16-bit stereo PCM at 44100 Hz,
// kept filled by a high-priority streaming thread that pulls float sample frames from a
// callback. What is written is heard one buffer length (16384 sample frames) later.
#pragma once

#include "audio/alsa_device.h"
#include "audio/platform_device.h"
#include "audio/sound_device.h"

#include <cstdint>

// Writes exactly count interleaved stereo sample frames (full scale +-1.0) into buffer. Called
// only on the streaming thread, inside the output's lock, with count between 8 and 16376.
using RenderCallback = void (*)(void* context, float* buffer, uint32_t count);

namespace AudioOutput {

constexpr uint32_t bufferBytes = 65536;
constexpr uint32_t bufferFrames = bufferBytes / 4;
constexpr int32_t clipLimit = 32600;

// All bits set on success, 0 on failure (after releasing whatever was created). The window
// goes to the device's cooperative level; back ends without windows ignore it.
int32_t open(RenderCallback callback, void* context, void* window, const DeviceBackEnd& device = platformBackEnd);
void close();
// Byte position in the stream of rendered data of the sound now heard: negative during the
// silent first lap, held at its last value while the thread has fallen behind.
int32_t playedBytes();
void setVolume(float gain);
void wake();
void lock();
void unlock();

// One float sample to the integer written to the device.
int16_t convertSample(float sample, float scale);

} // namespace AudioOutput
