// Instances share nothing but constant tables: two of them at different sample rates, rendering
// at the same time on two threads, give exactly the samples each gives alone. The ThreadSanitizer
// build runs this too and reports any state the two threads still share.
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/embedded_song.h"
#include "song/song_image.h"
#include "synth/engine/modulation.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

namespace {

struct RenderCase {
    int32_t rate;
    uint32_t lfoSeed;
};

void midi(Synth* synth, std::vector<uint8_t> bytes)
{
    bytes.push_back(0xFD);
    synthProcessMidi(synth, bytes.data());
}

// The embedded song's instruments, effects and words, played by hand: every channel gets a
// program of its own and a chord, channel 16 speaks its first text, and half-way through the
// notes are released so that the tails and the effects ring out as well.
std::vector<float> renderSong(const SongInfo& song, RenderCase c)
{
    auto synth = std::make_unique<Synth>();
    synthInit(synth.get(), song.patchMap, c.rate);
    synthFixLfoSeed(synth.get(), c.lfoSeed);
    synthSetGlobals(synth.get(), song.globalParameters);
    synthSetSpeechTexts(synth.get(), song.speechTexts.data());

    const uint32_t programs = programCount(song.patchMap);
    std::vector<uint8_t> on;
    for (int channel = 0; channel < 16; ++channel) {
        const uint8_t program = static_cast<uint8_t>(channel % programs);
        on.insert(on.end(), {static_cast<uint8_t>(0xC0 | channel), program});
        on.insert(on.end(), {static_cast<uint8_t>(0xB0 | channel), 4, 0});
        on.insert(on.end(), {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(40 + 2 * channel), 100});
        on.insert(on.end(), {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(47 + 2 * channel), 90});
    }
    std::vector<uint8_t> off;
    for (int channel = 0; channel < 16; ++channel)
        off.insert(off.end(), {static_cast<uint8_t>(0xB0 | channel), 123, 0});

    const uint32_t frames = static_cast<uint32_t>(c.rate); // one second
    std::vector<float> out(2 * frames);
    midi(synth.get(), on);
    // Requests of an odd size, so that they straddle the control frames.
    for (uint32_t done = 0; done < frames;) {
        if (done >= frames / 2 && done - 333 < frames / 2)
            midi(synth.get(), off);
        const uint32_t count = frames - done < 333 ? frames - done : 333;
        synthRender(synth.get(), out.data() + 2 * done, count, nullptr, 0);
        done += count;
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

bool silent(const std::vector<float>& samples)
{
    for (float s : samples) {
        if (s != 0.0f)
            return false;
    }
    return true;
}

TEST(ParallelRates, TwoInstancesOnTwoThreadsEachRenderAsAlone)
{
    SongInfo song;
    ASSERT_TRUE(parseSongImage(embeddedSong, embeddedSongSize, song)) << song.error;
    const RenderCase cases[2] = {{44100, 1}, {48000, 2}};

    const std::vector<float> alone[2] = {renderSong(song, cases[0]), renderSong(song, cases[1])};
    std::vector<float> together[2];
    std::thread first([&] { together[0] = renderSong(song, cases[0]); });
    std::thread second([&] { together[1] = renderSong(song, cases[1]); });
    first.join();
    second.join();

    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(silent(alone[i])) << cases[i].rate;
        EXPECT_TRUE(sameBits(together[i], alone[i])) << cases[i].rate << " Hz rendered beside another instance";
    }
}

// The seed belongs to its instance: fixing it on one changes nothing in another, and the
// instance keeps it across a reset.
TEST(ParallelRates, LfoSeedIsPerInstanceAndOutlivesAReset)
{
    SongInfo song;
    ASSERT_TRUE(parseSongImage(embeddedSong, embeddedSongSize, song)) << song.error;
    auto seeded = std::make_unique<Synth>();
    auto other = std::make_unique<Synth>();
    synthInit(seeded.get(), song.patchMap, 44100);
    synthInit(other.get(), song.patchMap, 44100);
    synthFixLfoSeed(seeded.get(), 0x12345678u);
    EXPECT_EQ(seeded->voices[5].lfos[1].randomValue, 0x12345678u);
    EXPECT_EQ(other->lfoSeed.fixed, 0u);

    midi(seeded.get(), {0xFF}); // system reset: synthInit again
    EXPECT_EQ(seeded->voices[63].lfos[0].randomValue, 0x12345678u);
    EXPECT_EQ(seeded->rate.sampleRate, 44100);

    synthReleaseLfoSeed(seeded.get());
    EXPECT_EQ(seeded->lfoSeed.fixed, 0u);
}

} // namespace
