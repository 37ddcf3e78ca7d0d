// An empty song image in place of the embedded one, so that the benchmarks can weigh the
// program without its song.
#include "data/embedded_song.h"

const uint8_t embeddedSong[] = {0};
const uint32_t embeddedSongSize = 0;
