#include "app/playback.h"
#include "app_fixture.h"
#include "song/player.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The output runs on the simulated device, whose cursor never moves here: the streaming thread
// finds nothing to refill, and the test pulls sound from the playback player through
// renderCallback itself.
class PlaybackTest : public testing::Test {
protected:
    std::vector<uint8_t> song = fixtureSong(8);

    void SetUp() override
    {
        simulatedReset();
        playbackStart(song.data(), static_cast<uint32_t>(song.size()), 44100, simulatedBackEnd);
    }

    void TearDown() override
    {
        audioOutputClose(playbackOutput());
        playbackClose();
    }

    // Peak of the next frames sample frames the callback delivers.
    float pull(uint32_t frames)
    {
        std::vector<float> buffer(2 * frames, 7.0f);
        renderCallback(&playbackPlayer(), buffer.data(), frames);
        float peak = 0.0f;
        for (float sample : buffer)
            peak = std::max(peak, std::abs(sample));
        return peak;
    }
};

TEST_F(PlaybackTest, CallbackOverwritesWithSilenceUntilPlay)
{
    EXPECT_EQ(pull(512), 0.0f);
    EXPECT_EQ(playbackIsPlaying(), 0);
    playbackPlay(0);
    EXPECT_EQ(playbackIsPlaying(), 1);
    EXPECT_GT(pull(4410), 0.0f);
}

TEST_F(PlaybackTest, IsPlayingEndsWithTheLastEventWhileSoundGoesOn)
{
    playbackPlay(0);
    // The last event (the final note off) falls at 7.75 beats, 3.875 s or 170887.5 frames.
    pull(170400);
    EXPECT_EQ(playbackIsPlaying(), 1);
    pull(1000);
    EXPECT_EQ(playbackIsPlaying(), 0);
    EXPECT_GT(pull(64), 0.0f) << "the release tail still sounds";
    playbackClose();
    EXPECT_EQ(playbackIsPlaying(), 0);
    EXPECT_EQ(pull(64), 0.0f);
}

TEST_F(PlaybackTest, StopAtOnceSilencesTheNextCallback)
{
    playbackPlay(0);
    EXPECT_GT(pull(4410), 0.0f);
    playbackStop(0);
    EXPECT_EQ(playbackIsPlaying(), 0);
    EXPECT_EQ(pull(256), 0.0f);
}

TEST_F(PlaybackTest, FadeKeepsPlayingUntilItReachesZero)
{
    playbackPlay(0);
    pull(2000);
    playbackStop(100);
    EXPECT_EQ(playbackIsPlaying(), 1);
    pull(4000);
    EXPECT_EQ(playbackIsPlaying(), 1);
    pull(1000);
    EXPECT_EQ(playbackIsPlaying(), 0);
    EXPECT_EQ(pull(256), 0.0f);
}

TEST_F(PlaybackTest, PositionsAreRebuiltAndTheOldTableReleased)
{
    EXPECT_EQ(playbackMakePositions(), 0u);
    const uint32_t count = playbackPositionCount();
    // One entry per thirty-second note (12 ticks, 62.5 ms) up to the song's length of 744 ticks.
    ASSERT_EQ(count, 63u);
    EXPECT_EQ(playbackPositions()[1].time, 62);
    EXPECT_EQ(playbackMakePositions(), 0u);
    EXPECT_EQ(playbackPositionCount(), count);
    EXPECT_EQ(playbackPositions()[62].time, 3875);
    // With no song loaded there is no table to read.
    playbackClose();
    EXPECT_EQ(playbackMakePositions(), 0u);
    EXPECT_EQ(playbackPositions(), nullptr);
    EXPECT_EQ(playbackPositionCount(), 0u);
}

TEST_F(PlaybackTest, ChannelLevelsComeFromTheSynthesizer)
{
    playbackPlay(0);
    pull(4410);
    float left = -1.0f, right = -1.0f;
    playbackChannelLevels(0, &left, &right);
    EXPECT_GT(left, 0.0f);
    EXPECT_GT(right, 0.0f);
    playbackChannelLevels(5, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST(PlaybackStart, BadImageOrMissingDeviceStaysSilent)
{
    const uint8_t garbage[] = {1, 2, 3};
    simulatedReset();
    simulatedDevice().failure = SimulatedFailure::create;
    playbackStart(garbage, sizeof garbage, 44100, simulatedBackEnd);
    playbackPlay(0);
    EXPECT_EQ(playbackIsPlaying(), 0);
    std::vector<float> buffer(512, 7.0f);
    renderCallback(&playbackPlayer(), buffer.data(), 256);
    EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), 0.0f);
    EXPECT_EQ(playbackMakePositions(), 0u);
    audioOutputClose(playbackOutput());
}

} // namespace
