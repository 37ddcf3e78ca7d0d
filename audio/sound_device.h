// The sound device as the audio output sees it: a device object that hands out a primary buffer
// (which only carries the output format) and a looping stream buffer with a readable play
// cursor. Each back end (ALSA, the hand-stepped simulation, a future Windows one) fills in one
// table of these operations; the values of the flags and results follow the Windows sound API
// so that a back end there is a thin forwarding layer.
#pragma once

#include <cstdint>

struct SoundDevice;
struct SoundBuffer;

// 16-bit stereo PCM at 44100 Hz is the only format the program asks for.
struct WaveFormat {
    uint16_t formatTag; // 1 = integer PCM
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign; // bytes per sample frame
    uint16_t bitsPerSample;
    uint16_t extraSize; // bytes of format data past this record, always 0
};

struct BufferDescription {
    uint32_t size; // 20, the size of the description in its 32-bit form
    uint32_t flags;
    uint32_t bufferBytes; // 0 for the primary buffer
    uint32_t reserved;
    const WaveFormat* format; // null for the primary buffer
};

// Where a write into the looping buffer lands: the second region is the part that wrapped
// past the end of the buffer to its start.
struct LockRegions {
    void* first;
    uint32_t firstBytes;
    void* second;
    uint32_t secondBytes;
};

enum DeviceResult : int32_t {
    deviceOk = 0,
    deviceError = -1,
    deviceBufferLost = -2, // the buffer memory was taken away; restore it and try again
};

constexpr uint32_t cooperativePriority = 2; // may set the primary buffer's format
constexpr uint32_t bufferPrimary = 1;
constexpr uint32_t bufferGlobalFocus = 0x8000;    // keep playing when the window loses focus
constexpr uint32_t bufferPreciseCursor = 0x10000; // report the cursor of what is heard
constexpr uint32_t lockEntireBuffer = 2;
constexpr uint32_t playLooping = 1;

struct DeviceBackEnd {
    SoundDevice* (*create)(); // null when there is no device
    int32_t (*setCooperativeLevel)(SoundDevice* device, void* window, uint32_t level);
    int32_t (*createBuffer)(SoundDevice* device, const BufferDescription* description, SoundBuffer** buffer);
    int32_t (*setFormat)(SoundBuffer* buffer, const WaveFormat* format);
    int32_t (*lock)(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, LockRegions* regions, uint32_t flags);
    int32_t (*unlock)(SoundBuffer* buffer, const LockRegions* regions);
    int32_t (*play)(SoundBuffer* buffer, uint32_t flags);
    int32_t (*getCurrentPosition)(SoundBuffer* buffer, uint32_t* playCursor);
    int32_t (*restore)(SoundBuffer* buffer);
    void (*releaseBuffer)(SoundBuffer* buffer);
    void (*releaseDevice)(SoundDevice* device);
};

// The regions of a ring of ringBytes bytes that cover bytes bytes from offset; shared by the
// back ends whose buffer is plain memory.
void ringRegions(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t bytes, LockRegions* regions);
