// The song image built into the program as constant data.
#pragma once

#include <cstdint>

extern const uint8_t embeddedSong[];
extern const uint32_t embeddedSongSize;
