// A small fixture song through the whole synthesizer with the song's global block: a short
// note on each of three channels, played once dry and once with the channel's patch sending
// to the reverb, sending to the global delay or running its chorus. The effects are measured
// in the difference between the two renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "song/patch_map.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

namespace {

enum Program : uint8_t { dry, reverbSend, delaySend, chorus, programCount };

// A saw voice with an instant attack, a held level and a release of one frame.
PatchData patch(Program program)
{
    // The chorus is off on the defaults: amount 64 is fully dry.
    PatchData p = namedPatch({{"osc1.mode", "saw"},
                              {"osc1.volume", 100},
                              {"env1.attack", 0},
                              {"env1.sustain", 100},
                              {"env1.sustainTime", 64}, // level
                              {"env1.release", 0},      // one frame
                              {"env1.amplification", 127},
                              {"channel.volume", 127}},
                             4);
    if (program == reverbSend)
        setNamed(p, {{"channel.reverbSend", 127}});
    if (program == delaySend)
        setNamed(p, {{"channel.delaySend", 127}});
    if (program == chorus) {
        setNamed(p, {{"modDelay.amount", 0},     // wet only, so the chorus is all that is heard of the channel
                     {"modDelay.leftDelay", 40}, // 320 samples
                     {"modDelay.rightDelay", 44},
                     {"modDelay.rate", 100},
                     {"modDelay.depth", 60},
                     {"modDelay.stereoPhase", 0}}); // sides swept in opposite phase
    }
    return p;
}

std::vector<uint8_t> patchMap()
{
    std::vector<PatchData> programs;
    programs.reserve(programCount);
    for (int program = 0; program < programCount; ++program)
        programs.push_back(patch(static_cast<Program>(program)));
    return buildPatchMap(programs);
}

constexpr uint32_t noteFrames = 4096;
constexpr uint32_t songFrames = 44100 * 2;

struct Song {
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    std::vector<uint8_t> map = patchMap();
    std::vector<uint8_t> globals = defaultGlobals(); // the song's block leaves every global as it is

    // Channels 0..2 each play one note from frame 0 (unless silent); programs[c] is channel
    // c's patch.
    std::vector<float> render(const Program (&programs)[3], bool silent = false)
    {
        synthInit(synth.get(), map.data(), 44100);
        synthSetGlobals(synth.get(), globals.data());
        std::vector<uint8_t> start;
        const uint8_t notes[3] = {48, 55, 60};
        for (uint8_t c = 0; c < 3; ++c) {
            start.insert(start.end(), {static_cast<uint8_t>(0xC0 | c), programs[c]});
            if (!silent)
                start.insert(start.end(), {static_cast<uint8_t>(0x90 | c), notes[c], 100});
        }
        start.push_back(0xFD);
        synthProcessMidi(synth.get(), start.data());
        std::vector<float> out(2 * songFrames);
        synthRender(synth.get(), out.data(), noteFrames, nullptr, 0);
        std::vector<uint8_t> stop;
        for (uint8_t c = 0; c < 3; ++c)
            stop.insert(stop.end(), {static_cast<uint8_t>(0x80 | c), notes[c], 0});
        stop.push_back(0xFD);
        synthProcessMidi(synth.get(), stop.data());
        synthRender(synth.get(), out.data() + 2 * noteFrames, songFrames - noteFrames, nullptr, 0);
        return out;
    }
};

double energy(const std::vector<float>& x, uint32_t from, uint32_t to, int side)
{
    double sum = 0.0;
    for (uint32_t i = from; i < to; ++i)
        sum += static_cast<double>(x[2 * i + side]) * x[2 * i + side];
    return sum;
}

class SongEffectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Song song;
        plain = new std::vector<float>(song.render({dry, dry, dry}));
        silence = new std::vector<float>(song.render({dry, dry, dry}, true));
    }
    static void TearDownTestSuite()
    {
        delete plain;
        delete silence;
    }

    // The first sample frame at which a render departs from a reference, bit for bit.
    static uint32_t firstDeparture(const std::vector<float>& x, const std::vector<float>& reference, int side)
    {
        for (uint32_t i = 0; i < songFrames; ++i)
            if (x[2 * i + side] != reference[2 * i + side])
                return i;
        return songFrames;
    }

    static std::vector<float> difference(const std::vector<float>& wet)
    {
        std::vector<float> d(wet.size());
        for (size_t i = 0; i < wet.size(); ++i)
            d[i] = wet[i] - (*plain)[i];
        return d;
    }

    static std::vector<float>* plain;   // every channel dry
    static std::vector<float>* silence; // the same song without its notes
};

std::vector<float>* SongEffectsTest::plain = nullptr;
std::vector<float>* SongEffectsTest::silence = nullptr;

TEST_F(SongEffectsTest, DrySongIsAudibleAndEndsWithTheNotes)
{
    const std::vector<float>& x = *plain;
    EXPECT_GT(energy(x, 0, noteFrames, 0), 10.0);
    // After the one-frame release nothing but the effects' bias residue remains.
    EXPECT_LT(energy(x, noteFrames + 2048, songFrames, 0), 1e-3);
}

// The reverb send keeps sound going after every voice has ended, decorrelated between sides.
TEST_F(SongEffectsTest, ReverbTailAfterTheNotesEnd)
{
    Song song;
    const std::vector<float> x = song.render({reverbSend, dry, dry});
    const uint32_t tail = noteFrames + 4096;
    const double left = energy(x, tail, tail + 44100 / 2, 0);
    EXPECT_GT(left, 1000.0 * energy(*plain, tail, tail + 44100 / 2, 0));
    EXPECT_GT(left, 0.1);
    double sideDifference = 0.0;
    for (uint32_t i = tail; i < tail + 44100 / 2; ++i)
        sideDifference += std::pow(static_cast<double>(x[2 * i]) - x[2 * i + 1], 2.0);
    EXPECT_GT(sideDifference, 0.1 * left);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
}

// The global delay of the song block answers 15375 samples later on the left (its left line
// reads one sample short of the 15376 base delay) and 16368 on the right, then again at
// feedback 0.25.
TEST_F(SongEffectsTest, DelayEchoesAtTheGlobalDelayTimes)
{
    Song song;
    const std::vector<float> x = song.render({dry, delaySend, dry});
    const std::vector<float> d = difference(x);
    for (int side = 0; side < 2; ++side) {
        const uint32_t onset = firstDeparture(*plain, *silence, side);
        ASSERT_LT(onset, 128u);
        const uint32_t echo = side ? 16368 : 15375;
        EXPECT_EQ(firstDeparture(x, *plain, side) - onset, echo) << side;
        const double firstEcho = energy(d, echo, echo + noteFrames, side);
        const double secondEcho = energy(d, 2 * echo, 2 * echo + noteFrames, side);
        EXPECT_GT(firstEcho, 1.0);
        EXPECT_NEAR(secondEcho / firstEcho, 0.25 * 0.25, 0.02) << side;
    }
}

// The chorus sweeps the two sides in opposite phase: the centred note comes out with
// different left and right signals.
TEST_F(SongEffectsTest, ChorusIsHeardAsADelayedStereoSpread)
{
    Song song;
    const std::vector<float> x = song.render({dry, dry, chorus});
    double plainSides = 0.0, chorusSides = 0.0;
    for (uint32_t i = 0; i < noteFrames; ++i) {
        plainSides += std::pow(static_cast<double>((*plain)[2 * i]) - (*plain)[2 * i + 1], 2.0);
        chorusSides += std::pow(static_cast<double>(x[2 * i]) - x[2 * i + 1], 2.0);
    }
    EXPECT_LT(plainSides, 1e-9 * energy(*plain, 0, noteFrames, 0));
    EXPECT_GT(chorusSides, 0.05 * energy(x, 0, noteFrames, 0));
    const std::vector<float> d = difference(x);
    EXPECT_GT(energy(d, 0, noteFrames, 0), 1.0);
}

} // namespace
