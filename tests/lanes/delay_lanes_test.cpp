// The modulated delays' lane renders against the frame loops: the global delay's against
// renderGlobal, a channel's chorus (in place on its frames) against renderChannel. After every
// block the output, the rings and the delay's position and phase must hold the same bits. The
// cases take base delays just long enough for a vector of frames and far longer, deep and shallow
// modulation, feedback either way, the ring's end inside a vector, and block lengths that leave a
// part of a vector; base delays one frame too short must be refused untouched. Only the
// sixteen-lane set has the renders.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/effects/moddelay.h"
#include "sample_compare.h"

namespace {

// The paths that have the render: AVX-512 where the processor runs it.
std::vector<LanePath> delayPaths()
{
    std::vector<LanePath> paths;
    for (LanePath path : {LanePath::sse2, LanePath::avx2, LanePath::avx512}) {
        if (lanePathSupported(path) && laneKernels(path)->globalDelay != nullptr) {
            EXPECT_NE(laneKernels(path)->chorus, nullptr);
            paths.push_back(path);
        }
    }
    EXPECT_EQ(paths.size(), lanePathSupported(LanePath::avx512) ? 1u : 0u);
    return paths;
}

constexpr uint32_t ringLength = 32768;

float signal(int n)
{
    const uint32_t hashed = (static_cast<uint32_t>(n) + 1u) * 2654435761u;
    return static_cast<float>(hashed >> 8) * 0x1p-23f - 1.0f;
}

// A delay on rings of its own. Base delays of 0 keep the values' own; otherwise they are set
// directly, lanes + extra frames for the left and lanes + extra - 1 for the right.
struct TestDelay {
    std::vector<float> rings = std::vector<float>(2 * ringLength);
    ModDelay delay{};

    TestDelay(const float (&values)[modDelayParameterCount], int lanes, int extra, uint32_t position)
    {
        attachLines(delay, rings.data(), rings.data() + ringLength, ringLength - 1);
        initialise(delay);
        set(delay, values, sampleRateConstantsAt(44100));
        if (extra >= 0) {
            delay.leftBaseDelay = lanes + 1 + extra;
            delay.rightBaseDelay = lanes + extra;
        }
        delay.writePosition = position;
        for (uint32_t i = 0; i < rings.size(); ++i)
            rings[i] = 0.25f * signal(static_cast<int>(i) + 99);
    }
};

struct DelayCase {
    const char* name;
    float values[modDelayParameterCount]; // amount, feedback, left, right, rate, depth, stereo phase
    int extra;                            // frames beyond the shortest base delays, or -1
    uint32_t position;
};

const DelayCase delayCases[] = {
    {"shortest delays, no modulation", {100, 64, 0, 0, 30, 0, 64}, 0, 5},
    {"shortest delays, modulated", {20, 120, 0, 0, 127, 90, 10}, 0, ringLength - 40},
    {"long delays, deep modulation", {127, 0, 90, 40, 70, 128, 100}, -1, 1000},
    {"long delays near the ring's end", {90, 100, 127, 126, 12, 127, 64}, -1, ringLength - 7},
};

// One block through the delay: the frame loop alone, or the lanes and the frame loop after them.
// output holds interleaved frames; the global delay adds to them from send, the chorus works on
// them in place. The frames the lanes did, or -1 for the frame loop alone.
int renderBlock(const LaneKernels* lanes, bool chorus, ModDelay& delay, const std::vector<float>& send,
                std::vector<float>& output)
{
    const int count = static_cast<int>(send.size());
    int done = 0;
    if (lanes != nullptr)
        done = chorus ? lanes->chorus(delay, output.data(), count)
                      : lanes->globalDelay(delay, send.data(), output.data(), count);
    if (chorus)
        renderChannel(delay, output.data() + 2 * done, count - done);
    else
        renderGlobal(delay, send.data() + done, output.data() + 2 * done, count - done);
    return lanes != nullptr ? done : -1;
}

TEST(DelayLanes, EveryPathGivesTheFrameLoopsBits)
{
    const int blocks[] = {128, 1, 77, 280, 16, 33};
    for (LanePath path : delayPaths()) {
        const LaneKernels& lanes = *laneKernels(path);
        for (const bool chorus : {false, true}) {
            for (const DelayCase& c : delayCases) {
                SCOPED_TRACE(std::string(lanePathName(path)) + (chorus ? ", chorus, " : ", global, ") + c.name);
                TestDelay plain(c.values, lanes.lanes, c.extra, c.position);
                TestDelay laned(c.values, lanes.lanes, c.extra, c.position);
                ASSERT_TRUE(delayFitsLanes(laned.delay, lanes.lanes));
                for (int b = 0, start = 0; b < 60; start += blocks[b % 6], ++b) {
                    const int count = blocks[b % 6];
                    std::vector<float> send(static_cast<size_t>(count)), plainOut(2 * send.size());
                    for (int n = 0; n < count; ++n)
                        send[static_cast<size_t>(n)] = 0.5f * signal(start + n);
                    for (size_t i = 0; i < plainOut.size(); ++i)
                        plainOut[i] = (chorus ? 0.7f : 0.01f) * signal(static_cast<int>(i) - start);
                    std::vector<float> laneOut = plainOut;
                    renderBlock(nullptr, chorus, plain.delay, send, plainOut);
                    // The lanes take the whole vectors, the frame loop the frames after them.
                    ASSERT_EQ(renderBlock(&lanes, chorus, laned.delay, send, laneOut),
                              count / lanes.lanes * lanes.lanes);
                    const long at = firstDifference(plainOut, laneOut);
                    ASSERT_EQ(at, -1) << "block " << b << " of " << count << " frames: output float " << at;
                    ASSERT_EQ(firstDifference(plain.rings, laned.rings), -1) << "block " << b;
                    ASSERT_EQ(plain.delay.writePosition, laned.delay.writePosition) << "block " << b;
                    ASSERT_EQ(plain.delay.phase, laned.delay.phase) << "block " << b;
                }
            }
        }
    }
}

// A base delay a frame shorter than the lanes allow, on either side, or the delay switched off: no
// frame done, and nothing moves.
TEST(DelayLanes, DelaysTheLanesCannotTakeAreLeftToTheFrameLoop)
{
    const float values[modDelayParameterCount] = {100, 90, 0, 0, 30, 50, 64};
    for (LanePath path : delayPaths()) {
        SCOPED_TRACE(lanePathName(path));
        const LaneKernels& lanes = *laneKernels(path);
        for (int refusal = 0; refusal < 3; ++refusal) {
            for (const bool chorus : {false, true}) {
                TestDelay test(values, lanes.lanes, 0, 3);
                if (refusal < 2)
                    (refusal == 0 ? test.delay.leftBaseDelay : test.delay.rightBaseDelay) -= 1;
                else
                    test.delay.wetGain = 0.0f;
                EXPECT_FALSE(delayFitsLanes(test.delay, lanes.lanes));
                const std::vector<float> rings = test.rings;
                const uint32_t position = test.delay.writePosition, phase = test.delay.phase;
                std::vector<float> send(128, 0.5f), out(256, 0.25f);
                EXPECT_EQ(chorus ? lanes.chorus(test.delay, out.data(), 128)
                                 : lanes.globalDelay(test.delay, send.data(), out.data(), 128),
                          0);
                EXPECT_EQ(firstDifference(rings, test.rings), -1);
                EXPECT_EQ(test.delay.writePosition, position);
                EXPECT_EQ(test.delay.phase, phase);
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.25f; }));
            }
        }
    }
}

} // namespace
