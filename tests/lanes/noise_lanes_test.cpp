// The noise oscillators side by side in the lanes against the one-voice oscillator: colours from
// white to a narrow band, pitches up to where the filter coefficient is pulled back, each lane
// its own seed and state, lanes without a record, and several calls in a row.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/oscillator.h"
#include "synth/dsp/sample_rate.h"
#include "kernel_sets.h"
#include "sample_compare.h"

namespace {

// Element column of row in rows of width floats.
size_t at(int row, int width, int column)
{
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
}

// Lane k's oscillator: its parameters (mode noise, ring as given) spread over colour, transpose
// and volume, and the generator seed of oscillator k % 3.
Oscillator noiseOscillator(int k, int32_t ring, const SampleRateConstants& rate)
{
    Oscillator oscillator{};
    initialise(oscillator, k % 3);
    float parameters[oscillatorSlot::count] = {};
    parameters[oscillatorSlot::mode] = static_cast<float>(oscillatorMode::noise);
    parameters[oscillatorSlot::ring] = static_cast<float>(ring);
    parameters[oscillatorSlot::transpose] = static_cast<float>((k * 29 + 20) % 128);
    parameters[oscillatorSlot::detune] = 64.0f;
    parameters[oscillatorSlot::volume] = static_cast<float>(40 + (k * 13) % 88);
    parameters[oscillatorSlot::color] = static_cast<float>((k * 41) % 128);
    oscillator.note = static_cast<float>(40 + 3 * k);
    set(oscillator, parameters, rate);
    return oscillator;
}

TEST(NoiseLanes, EveryLaneGivesItsOscillatorsBits)
{
    for (const int32_t rateHz : {44100, 11025}) {
        const SampleRateConstants rate = sampleRateConstantsAt(rateHz);
        for (const KernelSet& set : kernelSets()) {
            const LaneKernels& lanes = *set.kernels;
            const int width = lanes.lanes;
            for (const int32_t ring : {0, 1}) {
                SCOPED_TRACE(set.name + (ring ? ", ring" : ", added") + ", " + std::to_string(rateHz) + " Hz");
                std::vector<Oscillator> records(static_cast<size_t>(width)), scalar(static_cast<size_t>(width));
                Oscillator* oscillators[maxLanes] = {};
                for (int k = 0; k < width; ++k) {
                    records[static_cast<size_t>(k)] = scalar[static_cast<size_t>(k)] = noiseOscillator(k, ring, rate);
                    // Every fourth lane has no oscillator.
                    if (k % 4 != 2)
                        oscillators[k] = &records[static_cast<size_t>(k)];
                }
                std::vector<float> block(static_cast<size_t>(maxFrameLength) * static_cast<size_t>(width));
                for (int call = 0; call < 12; ++call) {
                    const int count = call % 3 == 0 ? maxFrameLength : 37 + call;
                    lanes.noise(oscillators, block.data(), count);
                    for (int k = 0; k < width; ++k) {
                        if (oscillators[k] == nullptr)
                            continue;
                        // Both start from a ramp, so that adding and multiplying both show.
                        std::vector<float> expected(static_cast<size_t>(count)), got(static_cast<size_t>(count));
                        for (int n = 0; n < count; ++n)
                            expected[static_cast<size_t>(n)] = got[static_cast<size_t>(n)] =
                                0.5f - 0.004f * static_cast<float>(n);
                        render(scalar[static_cast<size_t>(k)], expected.data(), count, nullptr, nullptr);
                        for (int n = 0; n < count; ++n) {
                            const float value = block[at(n, width, k)];
                            float& sample = got[static_cast<size_t>(n)];
                            sample = ring ? sample * value : sample + value;
                        }
                        const long difference = firstDifference(expected, got);
                        EXPECT_LT(difference, 0)
                            << "call " << call << " lane " << k << " first difference at " << difference;
                    }
                }
                for (int k = 0; k < width; ++k) {
                    if (oscillators[k] == nullptr)
                        continue;
                    EXPECT_EQ(records[static_cast<size_t>(k)].noiseSeed, scalar[static_cast<size_t>(k)].noiseSeed);
                    EXPECT_EQ(firstDifference(
                                  {records[static_cast<size_t>(k)].noiseLow, records[static_cast<size_t>(k)].noiseBand},
                                  {scalar[static_cast<size_t>(k)].noiseLow, scalar[static_cast<size_t>(k)].noiseBand}),
                              -1)
                        << "lane " << k;
                }
            }
        }
    }
}

} // namespace
