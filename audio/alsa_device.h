// The sound device on Linux: ALSA. The 65536-byte looping buffer is our own memory; a feeder
// thread hands it to ALSA in small chunks just ahead of what is heard, so that the play cursor
// it reports (what ALSA has been given minus what it still holds) trails the sound coming out
// of the speaker by no more than a few milliseconds.
//
// The PCM is "default" unless the environment variable GLIMMER_ALSA_DEVICE names another
// (the tests use "null"). Without a device, create reports none and the program stays silent.
#pragma once

#include "audio/sound_device.h"

extern const DeviceBackEnd alsaBackEnd;

// The PCM the next create opens.
const char* alsaDeviceName();

// Sample frames the feeder hands to ALSA next, when handedFrames have been handed so far: a
// whole chunk, or after a short write only the rest of it, so that a chunk never runs past the
// end of the ring.
uint32_t alsaChunkFrames(uint64_t handedFrames);
