// A sound device without hardware, for tests: the play cursor moves only when the test steps
// it, every byte the cursor passes is recorded as heard, the buffer can be made to report
// itself lost, and any step of opening can be made to fail.
//
// The streaming thread writes the buffer only inside AudioOutput's lock, so a test steps the
// clock while holding that lock (see simulatedStep in the tests).
#pragma once

#include "audio/sound_device.h"

#include <atomic>
#include <cstdint>
#include <vector>

extern const DeviceBackEnd simulatedBackEnd;

enum class SimulatedFailure {
    none,
    create,
    cooperativeLevel,
    primaryBuffer,
    streamBuffer,
    clearLock,
    clearUnlock,
    play,
};

struct SimulatedDevice {
    uint8_t buffer[65536];
    uint32_t playCursor; // bytes
    bool playing;
    SimulatedFailure failure;
    bool lost;                  // reported by the cursor and by locks until restored
    bool loseOnNextLock;        // the next lock in the thread reports a lost buffer once
    std::vector<int16_t> heard; // every sample the cursor has passed while playing
    int32_t devicesAlive;       // created and not yet released
    int32_t buffersAlive;
    int32_t restores;
    LockRegions lastLock;                // regions of the latest lock
    std::atomic<uint32_t> positionReads; // lets a test see that a pass has begun
    std::atomic<uint32_t> unlocks;
};

SimulatedDevice& simulatedDevice();
// Back to a device that was never opened, with nothing recorded and no failure planned.
void simulatedReset();
// Plays bytes more of the looping buffer (a multiple of 4), recording what passes the cursor.
void simulatedAdvance(uint32_t bytes);
