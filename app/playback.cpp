#include "app/playback.h"

#include "app/foreground_window.h"

#include "audio/audio_output.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <cstdlib>

namespace {

constexpr int32_t millisecondsPerSecond = 1000;
constexpr int32_t meanSquareMetering = 1;

// What the API drives: the player, the output that pulls sound from it and the position
// table the player built (owned until rebuilt). Static storage: the record is large, and the
// streaming thread may still read it while the process exits.
struct Playback {
    Player player;
    AudioOutput output;
    PositionEntry* positions = nullptr;
    uint32_t positionCount = 0;
};

Playback playback;

} // namespace

void renderCallback(void* context, float* buffer, uint32_t count)
{
    playerRender(*static_cast<Player*>(context), buffer, count, false);
}

Player& playbackPlayer() { return playback.player; }

AudioOutput& playbackOutput() { return playback.output; }

void playbackStart(const uint8_t* songImage, uint32_t songSize, int32_t sampleRate, const DeviceBackEnd& device)
{
    playerInit(playback.player, millisecondsPerSecond);
    playerOpen(playback.player, songImage, songSize, sampleRate);
    audioOutputOpen(playback.output, renderCallback, &playback.player, foregroundWindow(), device);
    synthSetMeterMode(programSynth(), meanSquareMetering);
}

void playbackClose() { playerClose(playback.player); }

void playbackPlay(int32_t from) { playerPlay(playback.player, from); }

void playbackStop(int32_t fade) { playerStop(playback.player, fade); }

uint32_t playbackMakePositions()
{
    std::free(playback.positions);
    playback.positions = nullptr;
    playback.positionCount = playerBuildPositionTable(playback.player, &playback.positions);
    if (playback.positions == nullptr || playback.positionCount == 0)
        return 0;
    return static_cast<uint32_t>(playback.positions[0].time);
}

int32_t playbackIsPlaying() { return playerIsPlaying(playback.player) ? 1 : 0; }

void playbackChannelLevels(int32_t channel, float* left, float* right)
{
    synthGetChannelLevels(programSynth(), channel, left, right);
}

const PositionEntry* playbackPositions() { return playback.positions; }

uint32_t playbackPositionCount() { return playback.positionCount; }
