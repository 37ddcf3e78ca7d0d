// The checks a song image from outside the program must pass before the player and the
// synthesizer get it: the synthesizer validates nothing and trusts every byte, so whatever
// it cannot play safely (a read out of bounds, NaN, runaway levels, unbounded memory) is
// refused here with a message naming what is wrong.
#pragma once

#include "song/song_image.h"

#include <cstdint>
#include <string>

constexpr uint32_t globalBytesRead = 22;         // the synthesizer reads this much of the global block
constexpr uint32_t maxParameterByte = 128;       // parameter formulas assume values 0..128
constexpr uint32_t maxPolyphony = 64;            // one patch can own every voice, no more
constexpr uint64_t maxPositionEntries = 1 << 22; // 32 MB of position table, hours of music

// Parses the image into info and checks it; false with a message in error when it is refused.
bool checkSongImage(const uint8_t* image, uint32_t size, SongInfo& info, std::string& error);

// How long the events of a parsed song last, in seconds (the tail after the last event not
// counted), following the tempo changes the way the player does.
double songSeconds(const SongInfo& info);
