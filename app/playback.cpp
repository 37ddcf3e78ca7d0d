#include "app/playback.h"

#include "app/foreground_window.h"

#include "audio/audio_output.h"
#include "song/player.h"
#include "synth/engine/synth.h"

#include <cstdlib>

namespace {

constexpr int32_t millisecondsPerSecond = 1000;
constexpr int32_t meanSquareMetering = 1;

// The only state the API keeps: the position table the player built, owned until rebuilt.
PositionEntry* positions = nullptr;
uint32_t positionCount = 0;

} // namespace

void renderCallback(void*, float* buffer, uint32_t count)
{
    Player::render(buffer, count, false);
}

void playbackStart(const uint8_t* songImage, uint32_t songSize, int32_t sampleRate, const DeviceBackEnd& device)
{
    Player::init(millisecondsPerSecond);
    Player::open(songImage, songSize, sampleRate);
    AudioOutput::open(renderCallback, nullptr, foregroundWindow(), device);
    synthSetMeterMode(programSynth(), meanSquareMetering);
}

void playbackClose()
{
    Player::close();
}

void playbackPlay(int32_t from)
{
    Player::play(from);
}

void playbackStop(int32_t fade)
{
    Player::stop(fade);
}

uint32_t playbackMakePositions()
{
    std::free(positions);
    positions = nullptr;
    positionCount = Player::buildPositionTable(&positions);
    if (positions == nullptr || positionCount == 0)
        return 0;
    return static_cast<uint32_t>(positions[0].time);
}

int32_t playbackIsPlaying()
{
    return Player::isPlaying() ? 1 : 0;
}

void playbackChannelLevels(int32_t channel, float* left, float* right)
{
    synthGetChannelLevels(programSynth(), channel, left, right);
}

const PositionEntry* playbackPositions()
{
    return positions;
}

uint32_t playbackPositionCount()
{
    return positionCount;
}
