// The reverb's lane render against its frame-by-frame loop: after every block the mix and the whole
// reverb (coefficients, positions, low-pass states, rings) must hold the same bits (any NaN as any
// NaN), over blocks of every length (one frame, lengths that are no multiple of a vector, longer
// than a span), with rings wrapping in every place, a non-finite send, and a block that underflows
// and restarts.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/effects/reverb.h"
#include "sample_compare.h"

namespace {

const LanePath lanePaths[] = {LanePath::sse2, LanePath::avx2, LanePath::avx512};

using Send = float (*)(int n);

float noise(int n)
{
    const uint32_t hashed = (static_cast<uint32_t>(n) + 1u) * 2654435761u;
    return static_cast<float>(hashed >> 8) * 0x1p-23f - 1.0f;
}

// Loud for a while, then silence: the combs' tails decay over the silent part.
float burst(int n) { return n < 3000 ? 0.9f * std::sin(0.01f * static_cast<float>(n)) : 0.0f; }

float nonFinite(int n)
{
    if (n == 2500)
        return std::numeric_limits<float>::infinity();
    return n == 4000 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * noise(n);
}

struct ReverbCase {
    const char* name;
    int rate;
    float values[reverbParameterCount]; // time, high cut, low cut, volume
    std::vector<int> blocks;            // block lengths, repeated until frames are rendered
    int frames;
    Send send;
};

const ReverbCase reverbCases[] = {
    {"song values, frames of 128", 44100, {42, 112, 32, 63}, {128}, 6000, noise},
    {"odd block lengths", 44100, {42, 112, 32, 63}, {1, 7, 33, 131, 280, 63, 64, 65}, 6000, noise},
    {"blocks longer than a span", 48000, {100, 60, 90, 127}, {300, 517, 1000, 5}, 6000, burst},
    {"low rate, held coefficients", 22050, {127, 112, 127, 90}, {139, 97}, 5000, burst},
    {"non-finite send", 44100, {20, 127, 0, 127}, {128, 77}, 5000, nonFinite},
};

// The 32-bit words of two records or renders agree: the same bits, or both a NaN. Which NaN an
// operation on two NaNs passes on depends on the order in which the compiler gives it its
// operands, which differs from one optimisation level to another, so NaNs compare as NaNs.
bool isNaNWord(uint32_t w) { return (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0; }

long firstWordDifference(const void* a, const void* b, size_t bytes)
{
    for (size_t i = 0; i < bytes / 4; ++i) {
        uint32_t x, y;
        std::memcpy(&x, static_cast<const char*>(a) + 4 * i, 4);
        std::memcpy(&y, static_cast<const char*>(b) + 4 * i, 4);
        if (x != y && !(isNaNWord(x) && isNaNWord(y)))
            return static_cast<long>(i);
    }
    return -1;
}

// The one-frame loop and a lane render side by side on the same input.
struct ReverbPair {
    std::unique_ptr<Reverb> plain = std::make_unique<Reverb>();
    std::unique_ptr<Reverb> lanes = std::make_unique<Reverb>();

    explicit ReverbPair(const ReverbCase& c)
    {
        clear(*plain);
        set(*plain, c.values, sampleRateConstantsAt(c.rate));
        *lanes = *plain;
    }

    // One block of each; false (with a failure) where the mix or the reverb differ.
    bool render(ReverbSides sides, const float* send, int count, int start)
    {
        std::vector<float> plainMix(2 * static_cast<size_t>(count)), laneMix(plainMix.size());
        for (size_t i = 0; i < plainMix.size(); ++i)
            plainMix[i] = laneMix[i] = 0.01f * noise(static_cast<int>(i) + 7 * start);
        ::render(*plain, send, plainMix.data(), count);
        ::render(*lanes, send, laneMix.data(), count, sides);
        const long at = firstWordDifference(plainMix.data(), laneMix.data(), sizeof(float) * plainMix.size());
        EXPECT_EQ(at, -1) << "block at frame " << start << ", " << count << " frames: mix float " << at
                          << " differs by up to " << largestDifference(plainMix, laneMix);
        const long word = firstWordDifference(plain.get(), lanes.get(), sizeof(Reverb));
        EXPECT_EQ(word, -1) << "reverb word " << word << " after the block at frame " << start;
        return at == -1 && word == -1;
    }
};

TEST(ReverbLanes, EveryPathGivesTheFrameLoopsBits)
{
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path))
            continue;
        const ReverbSides sides = laneKernels(path)->reverb;
        for (const ReverbCase& c : reverbCases) {
            SCOPED_TRACE(std::string(lanePathName(path)) + ", " + c.name);
            std::vector<float> send(static_cast<size_t>(c.frames));
            for (int n = 0; n < c.frames; ++n)
                send[static_cast<size_t>(n)] = c.send(n);
            ReverbPair pair(c);
            size_t block = 0;
            for (int start = 0; start < c.frames; ++block) {
                const int count = std::min(c.blocks[block % c.blocks.size()], c.frames - start);
                if (!pair.render(sides, send.data() + start, count, start))
                    break;
                start += count;
            }
        }
    }
}

// A value planted in a comb ring that its gain takes below the normal range: both renders clear
// the reverb's state in that block, and keep the same bits after it.
TEST(ReverbLanes, AnUnderflowRestartsBothAlike)
{
    const ReverbCase c = {"underflow", 44100, {42, 112, 32, 63}, {128}, 0, noise};
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path))
            continue;
        SCOPED_TRACE(lanePathName(path));
        ReverbPair pair(c);
        const std::vector<float> send(1500, 0.25f);
        int start = 0;
        for (; start + 128 <= 1408; start += 128)
            ASSERT_TRUE(pair.render(laneKernels(path)->reverb, send.data(), 128, start));
        for (Reverb* r : {pair.plain.get(), pair.lanes.get()})
            r->rings[r->positions[0] + 40] = 1.2e-38f;
        ASSERT_TRUE(pair.render(laneKernels(path)->reverb, send.data(), 64, start));
        EXPECT_EQ(pair.lanes->positions[0], 0);
        EXPECT_EQ(pair.lanes->combState[0], 0.0f);
        EXPECT_TRUE(pair.render(laneKernels(path)->reverb, send.data(), 128, start + 64));
    }
}

} // namespace
