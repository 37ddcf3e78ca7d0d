// The song position table: one entry per thirty-second note from the start of the song to its
// length, giving when the step begins and where it lies in its bar. Hosts use it to show or
// seek by musical position; playback never reads it.
#pragma once

#include "song/song_image.h"

#include <cstdint>

struct PositionEntry {
    int32_t time;      // start of the step in duration units, truncated toward zero
    uint32_t position; // bar << 16 | step in bar << 8 | steps per bar
};

// Allocates the table with malloc (the caller frees it) and returns its entry count; 0 with a
// null table when the allocation fails.
uint32_t buildPositionTable(const SongInfo& song, int32_t timeUnit, PositionEntry** table);
