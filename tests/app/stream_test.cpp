// End to end: what the program streams to the device is the player's own rendering, converted
// to 16 bits, one buffer length later, with nothing lost or repeated.
#include "app/playback.h"
#include "app_fixture.h"
#include "data/embedded_song.h"
#include "song/player.h"
#include "synth/dsp/fast_math.h"
#include "synth/engine/synth.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

int16_t expectedPcm(float sample)
{
    const int32_t value = dsp::roundToInt(sample * 32768.0f);
    return static_cast<int16_t>(value > 32600 ? 32600 : value < -32600 ? -32600 : value);
}

TEST(ProgramStream, MatchesThePlayersOwnRenderingOneBufferLater)
{
    const std::vector<uint8_t> song(embeddedSong, embeddedSong + embeddedSongSize);
    constexpr uint32_t streamFrames = 44100 * 31;
    constexpr uint32_t stepBytes = 4000; // not a divisor of the buffer, so refills wrap
    constexpr uint32_t lapSamples = AudioOutput::bufferBytes / 2;

    synthFixLfoSeed(programSynth(), 12345);
    simulatedReset();
    playbackStart(song.data(), static_cast<uint32_t>(song.size()), 44100, simulatedBackEnd);
    playbackPlay(0);
    SimulatedDevice& device = simulatedDevice();
    device.heard.reserve(lapSamples + 2 * streamFrames + stepBytes);
    while (device.heard.size() < lapSamples + 2 * streamFrames)
        simulatedStep(playbackOutput(), stepBytes);
    audioOutputClose(playbackOutput());
    playbackClose();

    // The same song rendered by a player of its own, in requests of another size.
    synthFixLfoSeed(programSynth(), 12345);
    auto player = std::make_unique<Player>();
    playerInit(*player, 1000);
    ASSERT_TRUE(playerOpen(*player, song.data(), static_cast<uint32_t>(song.size()), 44100))
        << playerLastError(*player);
    playerPlay(*player, 0);
    std::vector<float> reference(2 * streamFrames);
    for (uint32_t done = 0; done < streamFrames;) {
        const uint32_t count = std::min<uint32_t>(777, streamFrames - done);
        playerRender(*player, reference.data() + 2 * done, count, false);
        done += count;
    }
    playerClose(*player);
    synthReleaseLfoSeed(programSynth());

    for (uint32_t i = 0; i < lapSamples; ++i)
        ASSERT_EQ(device.heard[i], 0) << "sample " << i << " of the silent first lap";
    uint32_t sounding = 0;
    for (uint32_t i = 0; i < 2 * streamFrames; ++i) {
        ASSERT_EQ(device.heard[lapSamples + i], expectedPcm(reference[i])) << "sample " << i;
        sounding += reference[i] != 0.0f;
    }
    // The comparison means something only if the song is heard.
    EXPECT_GT(sounding, streamFrames);
}

} // namespace
