/*
 * Tests Player through its free functions, wired to a Recorder that takes the synthesizer's place
 * through a SynthCalls table. The Recorder logs every call, each byte batch with the frame at
 * which it arrives, and each render, and it renders a constant so that gains can be read straight
 * off the output. Each test uses the order playerUseSynth, playerInit, playerOpen, playerPlay,
 * then playerRender and playerStop. The checks cover tick-to-frame timing, batch contents and
 * splitting, seeking, fades, and the state after open, close and failure. PlayerTest shares one
 * global Recorder, which SetUp resets together with a new Player.
 */
#include "song/player.h"
#include "song_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands in for the synthesizer: logs every batch with the sample frame at which it arrives
// and renders a constant 1.0 (or adds it), so that the fade can be read off the output.
struct Recorder {
    // One batch as the player delivered it, including its 0xFD end byte.
    struct Batch {
        uint64_t frame;
        std::vector<uint8_t> bytes;
    };
    std::vector<Batch> batches;
    std::vector<uint32_t> renders; // sample frames of each render call
    uint64_t frame = 0;            // frames rendered since the last init
    int initCount = 0;
    // The block pointers the player handed over, so that tests can check they point into the song
    // image.
    const uint8_t* patchMap = nullptr;
    int32_t sampleRate = 0;
    const uint8_t* globals = nullptr;
    const char* const* texts = nullptr;
    std::vector<char> calls; // 'i' init, 'g' globals, 's' speech texts, 'm' batch, 'r' render
};

// The synth callbacks get a Synth* that is really this Recorder; of() casts it back.
Recorder recorder;

Recorder& of(Synth* synth) { return *reinterpret_cast<Recorder*>(synth); }

// The lambdas fill the table in the order init, globals, speech texts, batch, render, matching the
// letters they log.
const SynthCalls recordingCalls{
    [](Synth* s, const uint8_t* patchMap, int32_t rate) {
        of(s).initCount++;
        of(s).patchMap = patchMap;
        of(s).sampleRate = rate;
        of(s).frame = 0;
        of(s).calls.push_back('i');
    },
    [](Synth* s, const uint8_t* block) {
        of(s).globals = block;
        of(s).calls.push_back('g');
    },
    [](Synth* s, const char* const* table) {
        of(s).texts = table;
        of(s).calls.push_back('s');
    },
    [](Synth* s, const uint8_t* bytes) {
        // A batch carries no length, so its bytes are scanned up to the 0xFD terminator, which is
        // copied along with them.
        const uint8_t* end = bytes;
        while (*end != 0xFD)
            ++end;
        of(s).batches.push_back({of(s).frame, std::vector<uint8_t>(bytes, end + 1)});
        of(s).calls.push_back('m');
    },
    [](Synth* s, float* output, uint32_t count, float* right, int32_t add) {
        EXPECT_EQ(right, nullptr);
        for (uint32_t i = 0; i < 2 * count; ++i)
            output[i] = add ? output[i] + 1.0f : 1.0f;
        of(s).frame += count;
        of(s).renders.push_back(count);
        of(s).calls.push_back('r');
    },
};

using Bytes = std::vector<uint8_t>;

class PlayerTest : public ::testing::Test {
protected:
    // A fresh player on a fresh recorder; case tables call it again for each case.
    void SetUp() override
    {
        // The global recorder is replaced before the player is wired to it. Init with 1000 makes
        // play positions and stop durations milliseconds.
        recorder = Recorder{};
        fresh = std::make_unique<Player>();
        playerUseSynth(player(), &recordingCalls, reinterpret_cast<Synth*>(&recorder));
        playerInit(player(), 1000);
    }

    Player& player() { return *fresh; }

    // Opens the song at 44100 Hz and starts it at from.
    void start(const SongDescription& song, int32_t from = 0)
    {
        // The image is kept as a member because the player keeps pointers into it after open.
        image = buildImage(song);
        ASSERT_TRUE(playerOpen(player(), image.data(), static_cast<uint32_t>(image.size()), 44100))
            << playerLastError(player());
        playerPlay(player(), from);
        // Clears what open and play logged, so that tests see only what rendering and later calls
        // cause.
        recorder.batches.clear();
        recorder.calls.clear();
    }

    void renderFrames(uint32_t count)
    {
        std::vector<float> buffer(2 * count);
        playerRender(player(), buffer.data(), count, false);
    }

    std::vector<uint64_t> batchFrames() const
    {
        std::vector<uint64_t> frames;
        for (const Recorder::Batch& b : recorder.batches)
            frames.push_back(b.frame);
        return frames;
    }

    std::vector<uint8_t> image;
    std::unique_ptr<Player> fresh;
};

// Notes on channel 0 at the given ticks, alternately on and off, under tempo 373333.
SongDescription noteTicks(const std::vector<uint32_t>& ticks, uint32_t tempo = 373333)
{
    SongDescription song = emptySong(128, 0);
    // A tempo event at tick 0. At 500000 and 44100 Hz, 128 ticks come to 22050 frames.
    song.globalEvents = {{0, tempo, 4, 4, 8}};
    for (size_t i = 0; i < ticks.size(); ++i)
        song.channels[0].notes.push_back({ticks[i], 48, static_cast<uint8_t>(i % 2 ? 0 : 100)});
    return song;
}

// Opening must call init, globals and speech texts in that order, hand over pointers into the
// image itself, and leave the player stopped until playerPlay.
TEST_F(PlayerTest, OpenResetsTheSynthesizerWithTheSongsBlocks)
{
    SongDescription song = noteTicks({0});
    song.globalParameters = {1, 2, 3};
    song.patchMap = {4, 5};
    // A song without speech first fills every slot with the single-space text; the next song's
    // one text then leaves slots 1 and up empty: they must not keep pointers into an image the
    // host may have freed since.
    std::vector<uint8_t> withoutSpeech = buildImage(song);
    ASSERT_TRUE(playerOpen(player(), withoutSpeech.data(), static_cast<uint32_t>(withoutSpeech.size()), 44100));
    // Only the second open's calls are checked.
    recorder.calls.clear();
    song.speechTexts = {"hi"};
    image = buildImage(song);
    ASSERT_TRUE(playerOpen(player(), image.data(), static_cast<uint32_t>(image.size()), 44100));
    EXPECT_EQ(recorder.calls, (std::vector<char>{'i', 'g', 's'}));
    EXPECT_EQ(recorder.sampleRate, 44100);
    // The patch map's 2 bytes and the globals' 3 bytes are expected at fixed distances back from
    // the image's end, each followed by a 4-byte field.
    EXPECT_EQ(recorder.patchMap, image.data() + image.size() - 11 - 4 - 2);
    EXPECT_EQ(recorder.globals, recorder.patchMap - 4 - 3);
    EXPECT_STREQ(recorder.texts[0], "hi");
    EXPECT_STREQ(recorder.texts[1], "");
    EXPECT_STREQ(recorder.texts[255], "");
    EXPECT_EQ(playerState(player()), PlayerState::Stopped);
    EXPECT_FALSE(playerIsPlaying(player()));
}

// A 20-byte image fails while being parsed. No synth call may follow: not even init, and neither
// play nor render may produce anything but zeroed output.
TEST_F(PlayerTest, FailedOpenLeavesThePlayerSilentAndUnloaded)
{
    std::vector<uint8_t> truncated = buildImage(noteTicks({0}));
    truncated.resize(20);
    EXPECT_FALSE(playerOpen(player(), truncated.data(), static_cast<uint32_t>(truncated.size()), 44100));
    // 20 bytes leave 8 after the 12-byte header, short of the 10 that one global event needs.
    EXPECT_STREQ(playerLastError(player()), "global event stream truncated: 10 bytes needed at offset 12, 8 left");
    playerPlay(player(), 0);
    std::vector<float> buffer(8, 0.5f);
    playerRender(player(), buffer.data(), 4, false);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
    EXPECT_FALSE(playerIsPlaying(player()));
    EXPECT_TRUE(recorder.calls.empty());
}

// tempoFactor 441 * 373333 = 164639853 over the divisor 1280000: 128 frames and remainder
// 799853 per tick. The remainders only add a frame when their sum wraps 2^32, after 5370 ticks.
TEST_F(PlayerTest, TicksToSamplesCarriesOnlyWhenTheRemainderSumWraps)
{
    // One event per tick from 0 to 5371, so each tick gives one batch.
    std::vector<uint32_t> ticks;
    for (uint32_t t = 0; t <= 5371; ++t)
        ticks.push_back(t);
    start(noteTicks(ticks));
    renderFrames(128 * 5372);
    ASSERT_EQ(recorder.batches.size(), 5372u);
    EXPECT_EQ(recorder.batches[1].frame, 128u);
    EXPECT_EQ(recorder.batches[2].frame, 256u); // not 257: the sum is not reduced modulo the divisor
    EXPECT_EQ(recorder.batches[5369].frame, 128u * 5369);
    // 5370 * 799853 = 4295210610, which passes 2^32 = 4294967296. This is the first carry. At 5369
    // ticks the sum is still 4294410757.
    EXPECT_EQ(recorder.batches[5370].frame, 128u * 5370 + 1);
    EXPECT_EQ(recorder.batches[5371].frame, 128u * 5371 + 1);
}

// A gap of several ticks is converted as one product: 35 * 164639853 / 1280000 = 4501.87, giving
// 4501 frames and 128 + 4501 = 4629. At 500000 a tick is 172.265625 frames, so 128 ticks come to
// 22050 exactly.
TEST_F(PlayerTest, BatchFramesFollowTempoAndTickDistance)
{
    struct Case {
        const char* name;
        uint32_t tempo;
        std::vector<uint32_t> ticks;
        std::vector<uint64_t> frames;
    };
    const Case cases[] = {
        {"35 ticks at tempo 373333", 373333, {0, 1, 36}, {0, 128, 4629}},
        {"default-length quarter", 500000, {0, 128, 256}, {0, 22050, 44100}},
        {"one tick at tempo 500000 truncates 172.27", 500000, {0, 1, 2}, {0, 172, 344}},
    };
    for (const Case& c : cases) {
        // SetUp runs again, so each case starts with a new player and an empty recorder.
        SetUp();
        start(noteTicks(c.ticks, c.tempo));
        renderFrames(50000);
        EXPECT_EQ(batchFrames(), c.frames) << c.name;
    }
}

// In each batch the channels go in order, and within a channel the program comes first, then the
// controllers, the bend and the notes. Controller table index i is sent as controller i + 1.
// Inside a channel a repeated status byte is left out, as in B0 06 0C 07 5C and in the second note
// on channel 1.
TEST_F(PlayerTest, BatchOrderAndRunningStatus)
{
    SongDescription song = emptySong(128, 0);
    song.globalEvents = {{0, 373333, 4, 4, 8}};
    for (uint8_t channel = 0; channel < 3; ++channel) {
        SongChannel& c = song.channels[channel];
        c.programs = {{0, channel}, {1, channel}};
        c.bends = {{1, 0, 64}};
        c.controllers[5] = {{1, 12}};
        c.controllers[6] = {{1, static_cast<uint8_t>(channel == 0 ? 92 : 100)}};
        c.notes = {{36, 48, 100}};
    }
    song.channels[1].notes = {{1, 48, 100}, {1, 52, 90}, {36, 48, 0}};
    start(song);
    renderFrames(4700);
    ASSERT_EQ(recorder.batches.size(), 3u);
    EXPECT_EQ(recorder.batches[0].bytes, (Bytes{0xC0, 0x00, 0xC1, 0x01, 0xC2, 0x02, 0xFD}));
    EXPECT_EQ(recorder.batches[1].bytes,
              (Bytes{0xC0, 0x00, 0xB0, 0x06, 0x0C, 0x07, 0x5C, 0xE0, 0x00, 0x40, // channel 0
                     0xC1, 0x01, 0xB1, 0x06, 0x0C, 0x07, 0x64, 0xE1, 0x00, 0x40, 0x91, 0x30, 0x64, 0x34, 0x5A, // 1
                     0xC2, 0x02, 0xB2, 0x06, 0x0C, 0x07, 0x64, 0xE2, 0x00, 0x40, 0xFD}));
    EXPECT_EQ(recorder.batches[2].bytes, (Bytes{0x90, 0x30, 0x64, 0x91, 0x30, 0x00, 0x92, 0x30, 0x64, 0xFD}));
    EXPECT_EQ(batchFrames(), (std::vector<uint64_t>{0, 128, 4629}));
}

TEST_F(PlayerTest, SecondEventOfAStreamOnOneTickWaitsForTheNextBatchAtTheSameFrame)
{
    SongDescription song = noteTicks({0, 10});
    // A second tempo event on tick 0, which must replace the first for all later timing.
    song.globalEvents.push_back({0, 500000, 3, 4, 8});
    song.channels[0].programs = {{0, 3}, {0, 7}};
    song.channels[0].controllers[0] = {{0, 1}, {0, 2}, {0, 3}};
    start(song);
    renderFrames(2000);
    // The controller stream holds three events at tick 0, so there are three batches at frame 0,
    // then the note-off at tick 10.
    ASSERT_EQ(recorder.batches.size(), 4u);
    EXPECT_EQ(recorder.batches[0].bytes, (Bytes{0xC0, 0x03, 0xB0, 0x01, 0x01, 0x90, 0x30, 0x64, 0xFD}));
    EXPECT_EQ(recorder.batches[1].bytes, (Bytes{0xC0, 0x07, 0xB0, 0x01, 0x02, 0xFD}));
    EXPECT_EQ(recorder.batches[2].bytes, (Bytes{0xB0, 0x01, 0x03, 0xFD}));
    // The second tempo took over at tick 0: ten ticks at 500000 are 1722 frames, not 1286.
    EXPECT_EQ(batchFrames(), (std::vector<uint64_t>{0, 0, 0, 1722}));
}

TEST_F(PlayerTest, RunningValuesWrapAtEightBits)
{
    SongDescription song = noteTicks({0, 0});
    image = buildImage(song);
    // Velocity plane of channel 0's two notes (after header 12 + 10, note count 4, five planes):
    // deltas 250 and 10 give velocities 250 and 4.
    size_t velocities = 12 + 10 + 4 + 4 * 2;
    image[velocities] = 250;
    image[velocities + 1] = 10;
    ASSERT_TRUE(playerOpen(player(), image.data(), static_cast<uint32_t>(image.size()), 44100));
    playerPlay(player(), 0);
    renderFrames(10);
    ASSERT_EQ(recorder.batches.size(), 1u);
    // The second note reuses the 0x90 status, so it takes two bytes.
    EXPECT_EQ(recorder.batches[0].bytes, (Bytes{0x90, 0x30, 0xFA, 0x30, 0x04, 0xFD}));
}

TEST_F(PlayerTest, OverfullTickSpillsIntoAFollowingBatchAtTheSameFrame)
{
    struct Case {
        uint32_t notes;
        std::vector<size_t> sizes;
    };
    // 3 bytes for the first note, 2 for each further one, 1 end byte: 2047 notes fill 4096.
    for (const Case& c : {Case{2047, {4096}}, Case{2048, {4096, 4}}, Case{4100, {4096, 4096, 14}}}) {
        SetUp();
        SongDescription song = noteTicks({});
        for (uint32_t i = 0; i < c.notes; ++i)
            song.channels[0].notes.push_back({0, static_cast<uint8_t>(i % 128), 1});
        start(song);
        renderFrames(1);
        std::vector<size_t> sizes;
        for (const Recorder::Batch& b : recorder.batches) {
            sizes.push_back(b.bytes.size());
            EXPECT_EQ(b.bytes[0], 0x90) << c.notes; // every part restates its status
            EXPECT_EQ(b.frame, 0u);
        }
        EXPECT_EQ(sizes, c.sizes) << c.notes;
        const Bytes& last = recorder.batches.back().bytes;
        // The key of the last note stands three bytes before the end, showing that the notes keep
        // their order across the split.
        EXPECT_EQ(last[last.size() - 3], (c.notes - 1) % 128) << c.notes;
    }
}

// The second song's empty channel 3 keeps the first song's stream locations in the parse
// result; the player must not follow them.
TEST_F(PlayerTest, ChannelWithoutNotesSendsNothing)
{
    // The first song is opened directly so that channel 3's stream locations are left over from
    // it.
    SongDescription first = noteTicks({0, 1});
    first.channels[3].notes = {{0, 50, 100}};
    first.channels[3].programs = {{0, 9}};
    std::vector<uint8_t> firstImage = buildImage(first);
    ASSERT_TRUE(playerOpen(player(), firstImage.data(), static_cast<uint32_t>(firstImage.size()), 44100));
    start(noteTicks({0, 1}));
    renderFrames(200);
    ASSERT_EQ(recorder.batches.size(), 2u);
    EXPECT_EQ(recorder.batches[0].bytes, (Bytes{0x90, 0x30, 0x64, 0xFD}));
    EXPECT_EQ(recorder.batches[1].bytes, (Bytes{0x90, 0x30, 0x00, 0xFD}));
}

// Playing from 0 starts at the first event, not at tick 0, so the tick-5 note-on comes before the
// single 100-frame render, and the note-off falls after it.
TEST_F(PlayerTest, PlayFromZeroDispatchesBeforeRendering)
{
    SongDescription song = emptySong();
    song.channels[0].notes = {{5, 48, 100}, {6, 48, 0}};
    start(song);
    renderFrames(100);
    ASSERT_EQ(recorder.calls, (std::vector<char>{'m', 'r'}));
    EXPECT_EQ(recorder.batches[0].bytes, (Bytes{0x90, 0x30, 0x64, 0xFD})); // the lead-in is skipped
    EXPECT_EQ(recorder.renders, (std::vector<uint32_t>{100}));
}

TEST_F(PlayerTest, BatchDueAtTheEndOfARequestIsDispatchedBeforeReturning)
{
    // Batches are 128 frames apart. Each request renders up to a due batch and dispatches it
    // before returning.
    start(noteTicks({0, 1, 2}));
    renderFrames(128);
    EXPECT_EQ(recorder.calls, (std::vector<char>{'m', 'r', 'm'}));
    renderFrames(128);
    EXPECT_EQ(recorder.calls, (std::vector<char>{'m', 'r', 'm', 'r', 'm'}));
    EXPECT_EQ(batchFrames(), (std::vector<uint64_t>{0, 128, 256}));
}

TEST_F(PlayerTest, AfterTheLastEventTheSynthesizerKeepsRendering)
{
    // The last batch is at frame 128. The second request is split there into 28 and 72 frames, and
    // after Finished the synth still renders whole requests.
    start(noteTicks({0, 1}));
    renderFrames(100);
    EXPECT_TRUE(playerIsPlaying(player()));
    renderFrames(100); // the last batch falls at frame 128, the rest is one render
    EXPECT_EQ(playerState(player()), PlayerState::Finished);
    EXPECT_FALSE(playerIsPlaying(player()));
    renderFrames(300);
    EXPECT_EQ(recorder.renders, (std::vector<uint32_t>{100, 28, 72, 300}));
    EXPECT_EQ(recorder.batches.size(), 2u);
}

// Default tempo, one tick = 172.265625 frames; with the duration unit set to the sample rate,
// play positions are sample frames. Note on at tick 0, off at 10 (frame 1722), on at 20
// (frame 3444), off at 1000 (frame 172264).
TEST_F(PlayerTest, SeekSendsEarlierBatchesWithoutRendering)
{
    struct Case {
        const char* name;
        int32_t from;
        size_t batchesBeforeRender;
        Bytes lastBeforeRender;
        int64_t nextBatchFrame; // counted from the target; -1: none left
    };
    // Gaps convert one at a time. 0 to 10 ticks give 1722 frames, 10 to 20 give 3444, and 20 to
    // 1000 is 980 ticks, 168820.3 frames, giving 172264. A seek sends every batch at or before the
    // target; a batch exactly at the target arrives at frame 0 of rendering.
    const Case cases[] = {
        {"inside the held note", 22050, 3, {0x90, 0x30, 0x64, 0xFD}, 172264 - 22050},
        {"exactly on a batch", 1722, 1, {0x90, 0x30, 0x64, 0xFD}, 0},
        {"one frame before a batch", 1721, 1, {0x90, 0x30, 0x64, 0xFD}, 1},
        {"after the song", 200000, 4, {0x90, 0x30, 0x00, 0xFD}, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        // Re-init with the sample rate, so play positions count frames.
        playerInit(player(), 44100);
        start(noteTicks({0, 10, 20, 1000}, 500000));
        playerPlay(player(), c.from);
        ASSERT_EQ(recorder.batches.size(), c.batchesBeforeRender) << c.name;
        EXPECT_EQ(recorder.batches.back().bytes, c.lastBeforeRender) << c.name;
        // Seeking dispatches batches without rendering any frames.
        EXPECT_EQ(recorder.frame, 0u) << c.name;
        renderFrames(300000);
        ASSERT_EQ(recorder.batches.size(), 4u) << c.name;
        if (c.nextBatchFrame >= 0) {
            EXPECT_EQ(recorder.batches[c.batchesBeforeRender].frame, static_cast<uint64_t>(c.nextBatchFrame)) << c.name;
        }
        EXPECT_EQ(recorder.frame, 300000u) << c.name;
    }
}

// Each player keeps its own cursors, timing and fade: two players rendering in turns deliver
// exactly what each delivers alone.
TEST(PlayerInstances, TwoPlayersInTurnsKeepTheirOwnState)
{
    struct Run {
        std::vector<uint64_t> batchFrames;
        std::vector<float> output;
    };
    const std::vector<uint8_t> songs[2] = {buildImage(noteTicks({0, 10, 20, 30})),
                                           buildImage(noteTicks({0, 3, 7, 11, 40}, 500000))};
    const int32_t fades[2] = {0, 50}; // milliseconds after the first request; 0: none
    constexpr uint32_t requests = 60;
    constexpr uint32_t requestFrames = 100;

    // When run alone, each player finishes all its requests before the other starts. When run in
    // turns, their requests alternate. Each player has its own recorder.
    auto run = [&](bool inTurns) {
        std::vector<Run> runs(2);
        Recorder recorders[2];
        auto players = std::make_unique<Player[]>(2);
        auto start = [&](int i) {
            playerUseSynth(players[i], &recordingCalls, reinterpret_cast<Synth*>(&recorders[i]));
            playerInit(players[i], 1000);
            EXPECT_TRUE(playerOpen(players[i], songs[i].data(), static_cast<uint32_t>(songs[i].size()), 44100));
            playerPlay(players[i], 0);
        };
        auto request = [&](int i, uint32_t r) {
            if (r == 1 && fades[i] != 0)
                playerStop(players[i], fades[i]);
            std::vector<float> buffer(2 * requestFrames);
            playerRender(players[i], buffer.data(), requestFrames, false);
            runs[i].output.insert(runs[i].output.end(), buffer.begin(), buffer.end());
        };
        if (inTurns) {
            start(0);
            start(1);
            for (uint32_t r = 0; r < requests; ++r) {
                request(0, r);
                request(1, r);
            }
        } else {
            for (int i = 0; i < 2; ++i) {
                start(i);
                for (uint32_t r = 0; r < requests; ++r)
                    request(i, r);
            }
        }
        for (int i = 0; i < 2; ++i)
            for (const Recorder::Batch& b : recorders[i].batches)
                runs[i].batchFrames.push_back(b.frame);
        return runs;
    };

    const std::vector<Run> alone = run(false);
    const std::vector<Run> inTurns = run(true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(inTurns[i].batchFrames, alone[i].batchFrames) << "player " << i;
        EXPECT_EQ(inTurns[i].output, alone[i].output) << "player " << i;
    }
    // The runs differ from each other, so a shared state would show.
    EXPECT_NE(alone[0].batchFrames, alone[1].batchFrames);
    EXPECT_NE(alone[0].output, alone[1].output);
}

// Gain per frame: a frame gets the gain before the float subtraction, and the gain is clamped at
// 0. This mirrors the rounding of a frame-by-frame linear fade.
std::vector<float> expectedFade(float step, uint32_t frames)
{
    std::vector<float> gains;
    float gain = 1.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        gains.push_back(gain);
        gain = gain - step;
        if (gain < 0.0f)
            gain = 0.0f;
    }
    return gains;
}

TEST_F(PlayerTest, ThousandMillisecondFadeReachesSilenceThenStops)
{
    start(noteTicks({0, 1}));
    playerStop(player(), 1000);
    EXPECT_TRUE(playerIsPlaying(player()));
    // A 1000 ms fade at 44100 Hz removes 1/44100 of the gain per frame.
    std::vector<float> expected = expectedFade(1.0f / 44100, 46000);
    std::vector<float> buffer(2 * 46000);
    uint32_t done = 0;
    while (playerState(player()) != PlayerState::Stopped && done < 46000) {
        playerRender(player(), buffer.data() + 2 * done, 1000, false);
        done += 1000;
    }
    size_t silentFrom = std::find(expected.begin(), expected.end(), 0.0f) - expected.begin();
    // Each subtraction near full gain rounds the step to whole float steps of 2^-24, so the
    // line ends a few dozen frames late.
    EXPECT_NEAR(static_cast<double>(silentFrom), 44100.0, 50.0);
    // If silence began at frame 44130, the requests would stop after (44129 / 1000 + 1) * 1000 =
    // 45000 frames.
    EXPECT_EQ(done, ((silentFrom - 1) / 1000 + 1) * 1000); // stopped by the request that reached 0
    for (uint32_t i = 0; i < done; ++i) {
        // The recorder renders 1.0, so each output sample is exactly the gain of its frame.
        ASSERT_EQ(buffer[2 * i], expected[i]) << i;
        ASSERT_EQ(buffer[2 * i + 1], expected[i]) << i;
    }
    size_t renders = recorder.renders.size();
    std::vector<float> after(20, 0.5f);
    playerRender(player(), after.data(), 10, false);
    // Once stopped, output is zeroed and the synth is not called again.
    EXPECT_EQ(after, std::vector<float>(20, 0.0f));
    EXPECT_EQ(recorder.renders.size(), renders);
}

// A stop of 0 during a fade ends it at once, and playing again starts at full gain, 1.0.
TEST_F(PlayerTest, StopAtOnceDuringAFadeAndPlayRestoresFullGain)
{
    start(noteTicks({0, 1}));
    playerStop(player(), 1000);
    renderFrames(100);
    playerStop(player(), 0);
    EXPECT_EQ(playerState(player()), PlayerState::Stopped);
    std::vector<float> buffer(8, 0.5f);
    playerRender(player(), buffer.data(), 4, false);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));

    playerPlay(player(), 0);
    playerRender(player(), buffer.data(), 4, false);
    EXPECT_EQ(buffer, std::vector<float>(8, 1.0f));
}

TEST_F(PlayerTest, FadeShorterThanOneFrameStopsAtOnce)
{
    // 100000 units per second: 3 units are 1.323 frames, so a fade runs, and 1 unit is 0.441
    // frames, so the player stops at once.
    playerInit(player(), 100000); // 1 unit = 0.441 frames
    start(noteTicks({0, 1}));
    playerStop(player(), 3);
    EXPECT_EQ(playerState(player()), PlayerState::Playing);
    playerStop(player(), 1);
    EXPECT_EQ(playerState(player()), PlayerState::Stopped);
}

TEST_F(PlayerTest, StoppedPlayerZeroesOrLeavesTheBufferAlone)
{
    start(noteTicks({0, 1}));
    playerStop(player(), 0);
    // While stopped, replace mode zeroes the buffer and add mode leaves it as it was. The synth
    // renders neither time.
    for (bool add : {false, true}) {
        std::vector<float> buffer(8, 0.5f);
        playerRender(player(), buffer.data(), 4, add);
        EXPECT_EQ(buffer, std::vector<float>(8, add ? 0.5f : 0.0f)) << add;
    }
    EXPECT_TRUE(recorder.renders.empty());
    // A null buffer is accepted while stopped.
    playerRender(player(), nullptr, 4, false);
}

TEST_F(PlayerTest, AddModeIsPassedToTheSynthesizer)
{
    start(noteTicks({0, 1}));
    std::vector<float> buffer(8, 0.5f);
    playerRender(player(), buffer.data(), 4, true);
    // In add mode the recorder's 1.0 is added to the buffer's 0.5.
    EXPECT_EQ(buffer, std::vector<float>(8, 1.5f));
}

TEST_F(PlayerTest, PositionTableOnlyWhileLoaded)
{
    SongDescription song = noteTicks({0, 1});
    song.maxTime = 64;
    start(song);
    PositionEntry* table = nullptr;
    // A maxTime of 64 gives 5 entries in a table that the caller frees with std::free.
    ASSERT_EQ(playerBuildPositionTable(player(), &table), 5u);
    EXPECT_EQ(table[4].time, 186); // 4 steps of 46.666625 ms
    EXPECT_EQ(table[4].position, (4u << 8) | 32u);
    std::free(table);
    playerClose(player());
    EXPECT_FALSE(playerIsPlaying(player()));
    EXPECT_EQ(playerState(player()), PlayerState::Stopped);
    // A non-null value is placed there first, to show that it is set to nullptr when no song is
    // loaded.
    table = reinterpret_cast<PositionEntry*>(&recorder);
    EXPECT_EQ(playerBuildPositionTable(player(), &table), 0u);
    EXPECT_EQ(table, nullptr);
    // A null output pointer is accepted and gives 0.
    EXPECT_EQ(playerBuildPositionTable(player(), nullptr), 0u);
}

} // namespace
