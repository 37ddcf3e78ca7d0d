// Fuzz target: any bytes as a song image. What the image check accepts must open, play and
// render a capped stretch of finite sound at the sample rate the input's length selects.
#include "song/song_check.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t maxImageBytes = 1 << 20;
constexpr uint32_t blockFrames = 1024;
constexpr uint32_t renderedFrames = 16 * blockFrames;
constexpr int32_t rates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};

[[noreturn]] void fault(const char* what, int32_t rate, uint32_t frame)
{
    std::fprintf(stderr, "song image fuzz: %s at %d Hz, sample frame %u\n", what, rate, frame);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > maxImageBytes)
        return 0;
    static SongInfo info;
    std::string error;
    if (!checkSongImage(data, static_cast<uint32_t>(size), info, error))
        return 0;

    const int32_t rate = rates[size % (sizeof rates / sizeof rates[0])];
    synthFixLfoSeed(programSynth(), 1);
    static Player player; // one record, reused by every input
    playerInit(player, 1000);
    if (!playerOpen(player, data, static_cast<uint32_t>(size), rate))
        fault("the player refused an image the check accepted", rate, 0);
    playerPlay(player, 0);
    static float block[2 * blockFrames];
    for (uint32_t frame = 0; frame < renderedFrames; frame += blockFrames) {
        playerRender(player, block, blockFrames, false);
        for (uint32_t i = 0; i < 2 * blockFrames; ++i)
            if (!std::isfinite(block[i]))
                fault("non-finite sample", rate, frame + i / 2);
    }
    playerClose(player);
    return 0;
}
