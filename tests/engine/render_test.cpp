/*
 * Checks how synthRender hands out the samples of its current frame and renders a new frame only
 * when that one is used up. plantFrame writes a known pattern into the main mix so that tests can
 * check exactly which samples each request receives. Other tests compare whole renders bit for bit
 * across request sizes, output layouts and the add flag. The remaining tests cover silence after
 * init or reset, frame length per rate, when a note becomes audible, and instance size.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine_fixture.h"
#include "synth/dsp/lfo.h"

namespace {

// A recognisable frame in the main mix, handed out without a new frame being rendered.
void plantFrame(Synth& synth)
{
    // n is the frame length, so 2 * n interleaved values fill exactly one frame of the main mix.
    const int n = synthFrameLength(&synth);
    for (int i = 0; i < 2 * n; ++i)
        synth.mainMix[i] = static_cast<float>(i) + 0.5f;
    // Marking the whole frame as not yet handed out makes the next requests read the planted
    // values instead of rendering a frame.
    synth.frameSamplesLeft = n;
}

TEST(Render, RequestsContinueTheCurrentFrame)
{
    EngineFixture f({sawPatch(1)});
    plantFrame(*f.synth);
    std::vector<float> out;
    // These sizes add up to 128, exactly one frame at 44100 Hz, so every sample comes from the
    // planted frame and none is left over.
    for (uint32_t size : {1u, 27u, 100u}) {
        const std::vector<float> part = f.render(size);
        out.insert(out.end(), part.begin(), part.end());
    }
    ASSERT_EQ(out.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(out[i], static_cast<float>(i) + 0.5f) << i;
    EXPECT_EQ(f.synth->frameSamplesLeft, 0);
}

TEST(Render, SplitOutputsAndAddFlag)
{
    EngineFixture f({sawPatch(1)});
    plantFrame(*f.synth);
    std::vector<float> left(40, 0.25f), right(40, 0.25f);
    synthRender(f.synth.get(), left.data(), 30, right.data(), 0);
    // The add flag sums onto the 0.25 already in the buffers, so sample 30 on the left becomes
    // 0.25 + 60.5.
    synthRender(f.synth.get(), left.data() + 30, 10, right.data() + 30, 1);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(left[i], 2.0f * i + 0.5f) << i;
        EXPECT_EQ(right[i], 2.0f * i + 1.5f) << i;
    }
    for (int i = 30; i < 40; ++i) {
        EXPECT_EQ(left[i], 0.25f + (2.0f * i + 0.5f)) << i;
        EXPECT_EQ(right[i], 0.25f + (2.0f * i + 1.5f)) << i;
    }
    std::vector<float> interleaved(20, 1.0f);
    // After 40 sample frames have been handed out, these 10 interleaved ones are mainMix[80] to
    // mainMix[99].
    synthRender(f.synth.get(), interleaved.data(), 10, nullptr, 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(interleaved[i], 1.0f + (static_cast<float>(80 + i) + 0.5f)) << i;
}

TEST(Render, ZeroCountRendersNothing)
{
    EngineFixture f({sawPatch(1)});
    float untouched = 7.0f;
    synthRender(f.synth.get(), &untouched, 0, nullptr, 0);
    EXPECT_EQ(untouched, 7.0f);
    // A request for zero samples renders no frame, so none is left pending.
    EXPECT_EQ(f.synth->frameSamplesLeft, 0);
}

// Renders two notes in the given request sizes, interleaved or split, copying or adding.
std::vector<float> renderNotes(const std::vector<uint32_t>& sizes, bool split, bool add)
{
    EngineFixture f({sawPatch(4)});
    synthFixLfoSeed(f.synth.get(), 12345);
    f.midi({0x90, 60, 100, 0x91, 67, 90});
    uint32_t total = 0;
    for (uint32_t s : sizes)
        total += s;
    // Copies start from 9.0 so that any sample the render skipped would show up. Additions start
    // from 0.25, which the expected result adds in as well.
    std::vector<float> left(total, add ? 0.25f : 9.0f), right(total, add ? 0.25f : 9.0f);
    std::vector<float> out(2 * total, add ? 0.25f : 9.0f);
    uint32_t at = 0;
    for (uint32_t s : sizes) {
        if (split)
            synthRender(f.synth.get(), left.data() + at, s, right.data() + at, add);
        else
            synthRender(f.synth.get(), out.data() + 2 * at, s, nullptr, add);
        at += s;
    }
    if (split) {
        for (uint32_t i = 0; i < total; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
    }
    return out;
}

TEST(Render, AnyRequestSizesGiveTheSamplesOfOneRequest)
{
    // Sizes of 127, 128 and 129 straddle the 128-sample frame boundaries, and their total of 2770
    // matches the single reference request.
    const std::vector<uint32_t> sizes = {1, 127, 128, 129, 1000, 1, 127, 128, 129, 1000};
    const std::vector<float> reference = renderNotes({2770}, false, false);
    EXPECT_TRUE(sameBits(renderNotes(sizes, false, false), reference));
    EXPECT_TRUE(sameBits(renderNotes(sizes, true, false), reference));
    std::vector<float> added = reference;
    for (float& s : added)
        s = 0.25f + s;
    EXPECT_TRUE(sameBits(renderNotes(sizes, false, true), added));
    EXPECT_TRUE(sameBits(renderNotes(sizes, true, true), added));
    if (allZero(reference))
        GTEST_SKIP() << "the voices are silent: the comparison above only shows equal silence";
}

TEST(Render, SilentBetweenInitAndGlobals)
{
    EngineFixture f({sawPatch(4)});
    // A second synthInit leaves the globals unset, so a note played now stays silent.
    synthInit(f.synth.get(), f.patchMap.data(), 44100);
    f.midi({0x90, 60, 127});
    EXPECT_TRUE(allZero(f.render(1000)));
    EXPECT_EQ(f.synth->masterFilter.highCut, 0.0f);
}

TEST(Render, SilentAfterSystemReset)
{
    EngineFixture f({sawPatch(4)});
    f.midi({0x90, 60, 127});
    f.render(300);
    // The note-on follows the reset in the same message, so it is played after the reset.
    f.midi({0xFF, 0x90, 64, 127});
    EXPECT_EQ(f.synth->patchMap, f.patchMap.data());
    EXPECT_EQ(f.synth->rate.sampleRate, 44100);
    EXPECT_EQ(f.synth->voiceChannel[0], 0); // the status after the reset still played
    EXPECT_EQ(f.synth->frameSamplesLeft, 0);
    EXPECT_TRUE(allZero(f.render(1000)));
}

TEST(Render, FrameLengthStaysWithinTheBuffers)
{
    struct Case {
        int32_t rate;
        int32_t frameLength;
        int32_t leftAfter1000; // samples of the current frame still to hand out
    };
    // The frame is rendered whole, so 1000 samples at 128 per frame take 8 frames (1024 samples),
    // leaving 24. At 279 per frame, 4 frames give 1116 samples and leave 116. At 280 per frame, 4
    // frames give 1120 and leave 120.
    for (Case c : {Case{44100, 128, 24}, {96000, 279, 116}, {192000, 280, 120}}) {
        EngineFixture f({sawPatch(4)}, c.rate);
        EXPECT_EQ(synthFrameLength(f.synth.get()), c.frameLength) << c.rate;
        f.midi({0x90, 60, 127});
        f.render(1000);
        EXPECT_EQ(f.synth->frameSamplesLeft, c.leftAfter1000) << c.rate;
    }
}

TEST(Render, NoteBetweenRequestsIsHeardFromTheNextFrame)
{
    EngineFixture quiet({sawPatch(4)});
    EngineFixture played({sawPatch(4)});
    synthFixLfoSeed(quiet.synth.get(), 3);
    synthFixLfoSeed(played.synth.get(), 3);
    const std::vector<float> quietStart = quiet.render(64);
    const std::vector<float> playedStart = played.render(64);
    played.midi({0x90, 60, 127});
    EXPECT_EQ(played.synth->voiceChannel[0], 0);
    // The first render of 64 already rendered the whole first frame without the note, so its
    // remaining 64 samples match the quiet instance.
    EXPECT_TRUE(sameBits(quiet.render(64), played.render(64))); // the rest of the first frame
    EXPECT_FALSE(sameBits(quiet.render(128), played.render(128)));
    EXPECT_TRUE(sameBits(quietStart, playedStart));
}

TEST(Instance, FitsTheProgramsBlock)
{
    EXPECT_LE(synthInstanceSize(), 3u * 1024u * 1024u);
    EXPECT_EQ(synthInstanceSize(), sizeof(Synth));
    // programSynth returns the same instance on every call.
    EXPECT_EQ(programSynth(), programSynth());
}

} // namespace
