// The master chain's one-loop render of every lane path against its stages one after another:
// the master filter with its DC filter, the master compressor, then the main peak meter. Every
// compressor mode (off and the four detectors, with a look-ahead line) and the high cut on and
// skipped, over blocks of several lengths; after every block the main mix, the levels and every
// state the stages keep must hold the same bits.
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/effects/compressor.h"
#include "synth/engine/level_meter.h"
#include "synth/engine/master_filter.h"
#include "sample_compare.h"

namespace {

struct MasterChain {
    MasterFilter filter{};
    DcFilter dc{};
    std::unique_ptr<Compressor> compressor = std::make_unique<Compressor>();
    float levels[2] = {0.25f, 0.5f};

    MasterChain(int detection, int link, float highCut)
    {
        set(filter, 20.0f, highCut);
        initialise(*compressor);
        // Detection, stereo link, auto gain, look-ahead, threshold, ratio, attack, release, output.
        const float values[compressorParameterCount] = {
            static_cast<float>(detection), static_cast<float>(link), 1.0f, 2.0f, 60.0f, 90.0f, 10.0f, 40.0f, 70.0f};
        set(*compressor, values);
    }

    // Every state word of the stages and the levels.
    std::vector<float> state() const
    {
        const Compressor& c = *compressor;
        std::vector<float> words = {filter.leftLow,
                                    filter.rightLow,
                                    filter.leftHigh,
                                    filter.rightHigh,
                                    dc.lastInputLeft,
                                    dc.lastOutputLeft,
                                    dc.lastInputRight,
                                    dc.lastOutputRight,
                                    c.gain[0],
                                    c.gain[1],
                                    c.peak[0],
                                    c.peak[1],
                                    c.rmsSum[0],
                                    c.rmsSum[1],
                                    static_cast<float>(c.lookaheadPosition),
                                    static_cast<float>(c.rmsPosition),
                                    levels[0],
                                    levels[1]};
        words.insert(words.end(), std::begin(c.lookaheadLine), std::end(c.lookaheadLine));
        words.insert(words.end(), std::begin(c.rmsHistory), std::end(c.rmsHistory));
        return words;
    }
};

TEST(MasterLanes, EveryPathGivesTheStagesBits)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    const struct {
        int detection, link;
        const char* name;
    } modes[] = {
        {0, 0, "off"}, {1, 0, "peak, linked"}, {2, 0, "RMS, linked"}, {1, 1, "peak, apart"}, {2, 1, "RMS, apart"}};
    const int blocks[] = {128, 1, 77, maxFrameLength, 16};
    for (LanePath path : {LanePath::sse2, LanePath::avx2, LanePath::avx512}) {
        if (!lanePathSupported(path))
            continue;
        const LaneKernels& lanes = *laneKernels(path);
        ASSERT_NE(lanes.master, nullptr);
        for (const auto& mode : modes) {
            // 127 leaves the high cut's coefficient at exactly 1, which skips it.
            for (const float highCut : {90.0f, 127.0f}) {
                SCOPED_TRACE(std::string(lanePathName(path)) + ", compressor " + mode.name +
                             (highCut == 127.0f ? ", no high cut" : ", high cut"));
                MasterChain plain(mode.detection, mode.link, highCut);
                MasterChain laned(mode.detection, mode.link, highCut);
                ASSERT_EQ(isOff(*laned.compressor), mode.detection == 0);
                std::mt19937 random(7);
                std::uniform_real_distribution<float> sample(-3.0f, 3.0f);
                for (int b = 0; b < 20; ++b) {
                    const int count = blocks[b % 5];
                    std::vector<float> plainMix(2 * static_cast<size_t>(count));
                    for (size_t i = 0; i < plainMix.size(); ++i)
                        plainMix[i] = sample(random) * (b % 4 == 3 ? 1e-3f : 1.0f) + (i % 2 == 0 ? 0.2f : -0.1f);
                    std::vector<float> laneMix = plainMix;
                    render(plain.filter, plain.dc, plainMix.data(), count, rate);
                    render(*plain.compressor, plainMix.data(), count, nullptr);
                    meterPeak(plain.levels, plainMix.data(), count);
                    lanes.master(laned.filter, laned.dc, *laned.compressor, laned.levels, laneMix.data(), count,
                                 rate.dcCoefficient);
                    const long at = firstDifference(plainMix, laneMix);
                    ASSERT_EQ(at, -1) << "block " << b << " of " << count << " frames: mix float " << at;
                    ASSERT_EQ(firstDifference(plain.state(), laned.state()), -1) << "block " << b;
                }
            }
        }
    }
}

} // namespace
