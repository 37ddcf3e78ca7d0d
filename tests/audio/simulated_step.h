// The clock of the simulated sound device, stepped by tests that run the audio output on it.
#pragma once

#include "audio/audio_output.h"
#include "audio/simulated_device.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

// Plays bytes more of the device inside the output's lock (so that no pass sees half a step),
// then waits until the streaming thread has finished the pass that saw the new cursor.
inline void simulatedStep(AudioOutput& output, uint32_t bytes)
{
    SimulatedDevice& device = simulatedDevice();
    audioOutputLock(output);
    simulatedAdvance(bytes);
    const uint32_t reads = device.positionReads.load();
    audioOutputUnlock(output);
    audioOutputWake(output);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (device.positionReads.load() == reads) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "streaming thread made no pass";
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The pass read the cursor inside the lock; once we hold the lock it is complete.
    audioOutputLock(output);
    audioOutputUnlock(output);
}
