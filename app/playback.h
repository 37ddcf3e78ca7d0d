// The playback API: the thin layer through which the main flow (or any host) drives the
// player, the audio output and the synthesizer's level meters. Every entry point is called on
// the main thread; none takes the audio output's lock.
#pragma once

#include "audio/alsa_device.h"
#include "audio/platform_device.h"
#include "audio/audio_output.h"
#include "audio/sound_device.h"
#include "song/player.h"
#include "song/position_table.h"

#include <cstdint>

// Loads the song (read in place for the life of the process) and starts the audio output on
// the given device; the output calls renderCallback from then on. Nothing here reports
// failure: a bad image or a missing device leaves the program running silently.
void playbackStart(const uint8_t* songImage, uint32_t songSize, int32_t sampleRate,
                   const DeviceBackEnd& device = platformBackEnd);
void playbackClose();
void playbackPlay(int32_t from); // milliseconds
void playbackStop(int32_t fade); // milliseconds; 0 stops at once
// Rebuilds the song position table and returns the first word of it (the time of its first
// entry, always 0); 0 as well when no song is loaded.
uint32_t playbackMakePositions();
int32_t playbackIsPlaying(); // 32-bit boolean
void playbackChannelLevels(int32_t channel, float* left, float* right);

// The table the last playbackMakePositions built, and its entry count.
const PositionEntry* playbackPositions();
uint32_t playbackPositionCount();

// Pulls count interleaved stereo sample frames from the player the context points to, always
// overwriting buffer. The output calls it with the playback layer's own player.
void renderCallback(void* context, float* buffer, uint32_t count);

// The player and the output the API drives, for hosts and tests that look past it.
Player& playbackPlayer();
AudioOutput& playbackOutput();
