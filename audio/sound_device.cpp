/*
 * Splits a run of bytes from an offset in a ring into at most two regions, the second starting at
 * the ring's beginning.
 */
#include "audio/sound_device.h"

void ringRegions(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t bytes, LockRegions* regions)
{
    offset %= ringBytes;
    if (bytes > ringBytes)
        bytes = ringBytes;
    const uint32_t untilEnd = ringBytes - offset;
    regions->first = ring + offset;
    if (bytes <= untilEnd) {
        regions->firstBytes = bytes;
        regions->second = nullptr;
        regions->secondBytes = 0;
    } else {
        // For example, a 65536-byte ring, offset 65000 and 1000 bytes give 536 bytes, then 464
        // from the start.
        regions->firstBytes = untilEnd;
        regions->second = ring;
        regions->secondBytes = bytes - untilEnd;
    }
}
