// Small fixture songs built with the song writer.
#pragma once

#include "song/song_writer.h"

#include <gtest/gtest.h>

// EXPECT rather than ASSERT: a writer failure is recorded and the bytes produced so far are still
// returned.
inline std::vector<uint8_t> buildImage(const SongDescription& song)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(writeSongImage(song, image, error)) << error;
    return image;
}

// Value-initialised, so every stream and block starts empty.
inline SongDescription emptySong(uint32_t timeDivision = 128, uint32_t maxTime = 0)
{
    SongDescription song{};
    song.timeDivision = timeDivision;
    song.maxTime = maxTime;
    return song;
}
