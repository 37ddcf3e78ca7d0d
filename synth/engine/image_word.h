// The song image's 32-bit word: little-endian whatever the processor. The synthesizer reads its
// patch map in place with it, and the song library every other block.
#pragma once

#include <cstdint>

inline uint32_t readImageWord(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
