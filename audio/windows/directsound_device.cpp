// The sound device on Windows: DirectSound. Each operation forwards to the matching
// IDirectSound / IDirectSoundBuffer call; results become the back-end results, with a lost
// buffer told apart from other errors.
#include "audio/platform_device.h"
#include "audio/sound_device.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace {

// The shared flag constants are handed to DirectSound unchanged, so each must equal its system
// counterpart, or the build fails.
static_assert(DSSCL_PRIORITY == cooperativePriority);
static_assert(DSBCAPS_PRIMARYBUFFER == bufferPrimary);
static_assert(DSBCAPS_GLOBALFOCUS == bufferGlobalFocus);
static_assert(DSBCAPS_GETCURRENTPOSITION2 == bufferPreciseCursor);
static_assert(DSBLOCK_ENTIREBUFFER == lockEntireBuffer);
static_assert(DSBPLAY_LOOPING == playLooping);

// The opaque device and buffer pointers are the COM interface pointers themselves, cast back and
// forth with no wrapper object.
IDirectSound* deviceOf(SoundDevice* device) { return reinterpret_cast<IDirectSound*>(device); }

IDirectSoundBuffer* bufferOf(SoundBuffer* buffer) { return reinterpret_cast<IDirectSoundBuffer*>(buffer); }

int32_t resultOf(HRESULT result)
{
    // DSERR_BUFFERLOST is itself a failure code, so it is tested before SUCCEEDED; otherwise it
    // would become deviceError.
    if (result == DSERR_BUFFERLOST)
        return deviceBufferLost;
    return SUCCEEDED(result) ? deviceOk : deviceError;
}

// The format record as the system lays it out (18 bytes, packed).
WAVEFORMATEX systemFormat(const WaveFormat& format)
{
    WAVEFORMATEX converted{};
    converted.wFormatTag = format.formatTag;
    converted.nChannels = format.channels;
    converted.nSamplesPerSec = format.samplesPerSecond;
    converted.nAvgBytesPerSec = format.averageBytesPerSecond;
    converted.nBlockAlign = format.blockAlign;
    converted.wBitsPerSample = format.bitsPerSample;
    converted.cbSize = format.extraSize;
    return converted;
}

SoundDevice* create()
{
    // The default device, no aggregation; only the object tells whether it worked.
    IDirectSound* device = nullptr;
    DirectSoundCreate(nullptr, &device, nullptr);
    return reinterpret_cast<SoundDevice*>(device);
}

int32_t setCooperativeLevel(SoundDevice* device, void* window, uint32_t level)
{
    return resultOf(deviceOf(device)->SetCooperativeLevel(static_cast<HWND>(window), level));
}

int32_t createBuffer(SoundDevice* device, const BufferDescription* description, SoundBuffer** buffer)
{
    // The description in the system's own layout: its pointer makes it wider than 20 bytes
    // on a 64-bit system, and dwSize must say so.
    WAVEFORMATEX format{};
    // Zero-initialised, so the format pointer stays null when the description gives none.
    DSBUFFERDESC systemDescription{};
    systemDescription.dwSize = sizeof systemDescription;
    systemDescription.dwFlags = description->flags;
    systemDescription.dwBufferBytes = description->bufferBytes;
    systemDescription.dwReserved = description->reserved;
    if (description->format != nullptr) {
        format = systemFormat(*description->format);
        // The converted format is a local of this function and outlives the CreateSoundBuffer call
        // that reads it.
        systemDescription.lpwfxFormat = &format;
    }
    IDirectSoundBuffer* created = nullptr;
    const HRESULT result = deviceOf(device)->CreateSoundBuffer(&systemDescription, &created, nullptr);
    *buffer = reinterpret_cast<SoundBuffer*>(created);
    return resultOf(result);
}

int32_t setFormat(SoundBuffer* buffer, const WaveFormat* format)
{
    const WAVEFORMATEX converted = systemFormat(*format);
    return resultOf(bufferOf(buffer)->SetFormat(&converted));
}

int32_t lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, LockRegions* regions, uint32_t flags)
{
    DWORD firstBytes = 0, secondBytes = 0;
    void* first = nullptr;
    void* second = nullptr;
    // A range that runs past the end of the circular buffer comes back as two regions. For
    // example, 4000 bytes at offset 30000 of a 32768-byte buffer give 2768 bytes at the offset and
    // 1232 bytes at the start.
    const HRESULT result = bufferOf(buffer)->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, flags);
    regions->first = first;
    regions->firstBytes = firstBytes;
    regions->second = second;
    regions->secondBytes = secondBytes;
    return resultOf(result);
}

int32_t unlock(SoundBuffer* buffer, const LockRegions* regions)
{
    // Unlock takes back the same pointers and sizes that lock filled in.
    return resultOf(
        bufferOf(buffer)->Unlock(regions->first, regions->firstBytes, regions->second, regions->secondBytes));
}

// Play's first two arguments, reserved and priority, are both zero here.
int32_t play(SoundBuffer* buffer, uint32_t flags) { return resultOf(bufferOf(buffer)->Play(0, 0, flags)); }

int32_t getCurrentPosition(SoundBuffer* buffer, uint32_t* playCursor)
{
    DWORD cursor = 0;
    // Only the play cursor is asked for; the write cursor pointer is null.
    const HRESULT result = bufferOf(buffer)->GetCurrentPosition(&cursor, nullptr);
    *playCursor = cursor;
    return resultOf(result);
}

int32_t restore(SoundBuffer* buffer) { return resultOf(bufferOf(buffer)->Restore()); }

// Release drops one COM reference.
void releaseBuffer(SoundBuffer* buffer) { bufferOf(buffer)->Release(); }

void releaseDevice(SoundDevice* device) { deviceOf(device)->Release(); }

} // namespace

// Aggregate initialisation fills the members in declaration order, so this list must follow the
// order of DeviceBackEnd's members.
const DeviceBackEnd directSoundBackEnd{
    create, setCooperativeLevel, createBuffer, setFormat,     lock,          unlock,
    play,   getCurrentPosition,  restore,      releaseBuffer, releaseDevice,
};

const DeviceBackEnd& platformBackEnd = directSoundBackEnd;
