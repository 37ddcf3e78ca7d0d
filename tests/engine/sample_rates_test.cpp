// The embedded song at every supported sample rate: only finite samples. At the low rates the
// highest cutoffs leave the filters' stable range about 10 to 22 seconds in, so the first 25
// seconds are rendered there; the high rates were always stable and get a shorter look.
#include "data/embedded_song.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <cmath>
#include <memory>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SampleRates, EmbeddedSongRendersOnlyFiniteSamples)
{
    struct Case {
        int32_t rate;
        uint32_t seconds;
    };
    const Case cases[] = {{8000, 25}, {11025, 25}, {16000, 25}, {22050, 25}, {24000, 25}, {32000, 25},
                          {44100, 5}, {48000, 5},  {88200, 2},  {96000, 2},  {192000, 1}};
    constexpr uint32_t blockFrames = 4096;
    std::vector<float> block(2 * blockFrames);
    for (const Case& c : cases) {
        auto player = std::make_unique<Player>();
        synthFixLfoSeed(programSynth(), 1);
        playerInit(*player, 1000);
        ASSERT_TRUE(playerOpen(*player, embeddedSong, embeddedSongSize, c.rate)) << playerLastError(*player);
        playerPlay(*player, 0);
        const uint64_t frames = static_cast<uint64_t>(c.rate) * c.seconds;
        uint64_t nonFinite = 0, first = 0;
        for (uint64_t done = 0; done < frames; done += blockFrames) {
            playerRender(*player, block.data(), blockFrames, false);
            for (uint32_t i = 0; i < 2 * blockFrames; ++i)
                if (!std::isfinite(block[i]) && nonFinite++ == 0)
                    first = done + i / 2;
        }
        playerClose(*player);
        EXPECT_EQ(nonFinite, 0u) << c.rate << " Hz, first at sample frame " << first;
    }
    synthReleaseLfoSeed(programSynth());
}

} // namespace
