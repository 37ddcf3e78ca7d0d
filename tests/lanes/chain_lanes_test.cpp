// The chain lane render against each lane's stages run one after another with the one-voice
// renders: every combination of filter 1, filter 2 and distortion kinds that a lane can take,
// one chain or two in one loop, and the chain cut before or after the distortion as the voice
// lanes do around a stage without a lane render.
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/fast_math.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/lane_kernels.h"
#include "kernel_sets.h"
#include "sample_compare.h"

namespace {

// Element column of row in rows of width floats.
size_t at(int row, int width, int column)
{
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
}

// One lane's records, and a copy of them that the one-voice renders work on.
struct LaneRecords {
    Filter first, second, distortionFilter;
    Distortion overdrive;
    DcFilter dcFilter;
    float gain, increment;
};

// What a lane takes at each place of the chain; 0 is nothing.
struct LaneShape {
    int first;      // 1 state-variable, 2 ladder
    int second;     // 1 ladder, 2 state-variable
    int distortion; // 1 overdrive, 2 ladder, 3 state-variable
};

uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

void setFilter(Filter& filter, int mode, int index, const SampleRateConstants& rate)
{
    initialise(filter);
    const float parameters[filterSlot::count] = {static_cast<float>(mode), static_cast<float>((index * 37 + 11) % 128),
                                                 static_cast<float>((index * 53 + 64) % 128)};
    set(filter, parameters, rate);
}

// Lane index i's records for its shape: modes, cutoffs and resonances vary from lane to lane.
LaneRecords makeRecords(const LaneShape& shape, int i, const SampleRateConstants& rate)
{
    LaneRecords r{};
    setFilter(r.first, shape.first == 2 ? 6 + i % 2 : 1 + i % 5, i, rate);
    setFilter(r.second, shape.second == 1 ? 7 - i % 2 : 5 - i % 5, i + 7, rate);
    setFilter(r.distortionFilter, shape.distortion == 2 ? 6 + (i / 2) % 2 : 1 + (i + 2) % 5, i + 13, rate);
    r.overdrive.mode = distortionMode::overdrive;
    r.overdrive.inputGain = 0.5f + 0.37f * static_cast<float>(i % 7);
    r.overdrive.bias = -0.3f + 0.1f * static_cast<float>(i % 5);
    r.overdrive.outputGain = 0.9f - 0.05f * static_cast<float>(i % 4);
    initialise(r.dcFilter);
    r.gain = 0.1f * static_cast<float>(i % 9);
    r.increment = 0.001f * static_cast<float>(i % 6) - 0.002f;
    return r;
}

// The lane's stages one after another, as the voice renders them on its own.
void renderColumn(LaneRecords& r, const LaneShape& shape, uint32_t stages, float* column, int count, float dc)
{
    if ((stages & laneStage::filters) != 0) {
        if (shape.first != 0)
            render(r.first, column, column, count);
        if (shape.second != 0)
            render(r.second, column, column, count);
    }
    if (shape.distortion == 1 && (stages & laneStage::overdrive) != 0) {
        for (int n = 0; n < count; ++n)
            column[n] = dsp::atanFast(column[n] * r.overdrive.inputGain + r.overdrive.bias) * r.overdrive.outputGain;
    }
    if (shape.distortion >= 2 && (stages & (laneStage::distortionLadder | laneStage::distortionStateVariable)) != 0)
        render(r.distortionFilter, column, column, count);
    if ((stages & laneStage::dcFilter) != 0) {
        for (int n = 0; n < count; ++n)
            column[n] = dcFilterStep(column[n], r.dcFilter.lastInputLeft, r.dcFilter.lastOutputLeft, dc);
    }
    if ((stages & laneStage::gainRamp) != 0) {
        for (int n = 0; n < count; ++n) {
            column[n] = column[n] * r.gain;
            r.gain = r.gain + r.increment;
        }
    }
}

// The chain's records of a lane, and the stage bits they need, for the stages the call runs.
void putLane(LaneChain& chain, int k, LaneRecords& r, const LaneShape& shape, uint32_t stages)
{
    auto take = [&](uint32_t stage, auto** slot, auto* record) {
        if ((stages & stage) == 0)
            return;
        slot[k] = record;
        chain.stages |= stage;
    };
    if (shape.first == 1)
        take(laneStage::firstStateVariable, chain.firstStateVariables, &r.first);
    if (shape.first == 2)
        take(laneStage::ladder, chain.ladders, &r.first);
    // Filter 2's ladder shares the ladder stage unless filter 1 is a ladder.
    if (shape.second == 1 && shape.first == 2)
        take(laneStage::laterLadder, chain.laterLadders, &r.second);
    if (shape.second == 1 && shape.first != 2)
        take(laneStage::ladder, chain.ladders, &r.second);
    if (shape.second == 2)
        take(laneStage::secondStateVariable, chain.secondStateVariables, &r.second);
    if (shape.distortion == 1)
        take(laneStage::overdrive, chain.overdrives, &r.overdrive);
    if (shape.distortion == 2)
        take(laneStage::distortionLadder, chain.distortionLadders, &r.distortionFilter);
    if (shape.distortion == 3)
        take(laneStage::distortionStateVariable, chain.distortionStateVariables, &r.distortionFilter);
    take(laneStage::dcFilter, chain.dcFilters, &r.dcFilter);
    chain.gains[k] = r.gain;
    chain.increments[k] = r.increment;
    chain.stages |= stages & laneStage::gainRamp;
}

void expectSameState(const LaneRecords& lanes, const LaneRecords& scalar)
{
    const Filter* pairs[3][2] = {{&lanes.first, &scalar.first},
                                 {&lanes.second, &scalar.second},
                                 {&lanes.distortionFilter, &scalar.distortionFilter}};
    for (const auto& pair : pairs) {
        const Filter& a = *pair[0];
        const Filter& b = *pair[1];
        const float aStates[] = {a.low, a.band, a.ladder0, a.ladder1, a.ladder2, a.ladder3, a.ladder4};
        const float bStates[] = {b.low, b.band, b.ladder0, b.ladder1, b.ladder2, b.ladder3, b.ladder4};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(bitsOf(aStates[i]), bitsOf(bStates[i])) << "filter state " << i;
    }
    EXPECT_EQ(bitsOf(lanes.dcFilter.lastInputLeft), bitsOf(scalar.dcFilter.lastInputLeft));
    EXPECT_EQ(bitsOf(lanes.dcFilter.lastOutputLeft), bitsOf(scalar.dcFilter.lastOutputLeft));
    EXPECT_EQ(bitsOf(lanes.gain), bitsOf(scalar.gain));
}

constexpr uint32_t allStages = laneStage::filters | laneStage::overdrive | laneStage::distortionLadder |
                               laneStage::distortionStateVariable | laneStage::dcFilter | laneStage::gainRamp;

// 3 first filters x 3 second filters x 4 distortions: shape s of the 36.
LaneShape shapeNumber(int s) { return LaneShape{s % 3, (s / 3) % 3, s / 9}; }

struct ChainCase {
    const char* name;
    int chains;
    uint32_t stages; // the stages this call runs; each lane takes those its shape has
    LaneShape (*shapeOf)(int chain, int lane, int width);
    float amplitude = 1.5f; // of the random input samples
};

const ChainCase chainCases[] = {
    {"every stage, lanes of every shape", 1, allStages, [](int, int lane, int) { return shapeNumber(lane % 36); }},
    {"every stage, two chains in one loop", 2, allStages,
     [](int chain, int lane, int width) { return shapeNumber((chain * width + lane) % 36); }},
    {"the filters alone, as before a stage without a lane render", 2, laneStage::filters,
     [](int chain, int lane, int width) { return shapeNumber((chain * width + lane) % 36); }},
    {"the stages after the filters", 1, allStages & ~laneStage::filters,
     [](int, int lane, int) { return shapeNumber(lane % 36); }},
    {"one shape in every lane", 2, allStages, [](int chain, int, int) { return shapeNumber(chain * 11 + 5); }},
    // The overdrive then works on the first half of the lanes alone.
    {"overdrives in the first half only", 2, allStages,
     [](int chain, int lane, int width) { return shapeNumber(lane < width / 2 ? 9 + (lane + chain) % 9 : lane % 9); }},
    // Loud enough to drive the ladders past their soft clip's limits on both sides.
    {"loud input", 2, allStages,
     [](int chain, int lane, int width) { return shapeNumber((chain * width + lane) % 36); }, 60.0f},
};

TEST(ChainLanes, EveryLaneGetsItsStagesScalarBits)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    const float dc = rate.dcCoefficient;
    for (const KernelSet& set : kernelSets()) {
        const LaneKernels& lanes = *set.kernels;
        const int width = lanes.lanes;
        for (const ChainCase& c : chainCases) {
            SCOPED_TRACE(set.name + ", " + c.name);
            std::vector<LaneShape> shapes;
            std::vector<LaneRecords> records, scalar;
            for (int b = 0; b < c.chains; ++b) {
                for (int k = 0; k < width; ++k) {
                    shapes.push_back(c.shapeOf(b, k, width));
                    records.push_back(makeRecords(shapes.back(), b * width + k, rate));
                }
            }
            scalar = records;
            std::mt19937 random(23);
            std::uniform_real_distribution<float> sample(-c.amplitude, c.amplitude);
            for (const int count : {128, 77, maxFrameLength}) {
                LaneChain chains[2] = {};
                std::vector<float> blocks[2], expected[2];
                for (int b = 0; b < c.chains; ++b) {
                    blocks[b].resize(static_cast<size_t>(count) * static_cast<size_t>(width));
                    for (float& x : blocks[b])
                        x = sample(random);
                    expected[b] = blocks[b];
                    chains[b].block = blocks[b].data();
                    for (int k = 0; k < width; ++k) {
                        const size_t i = at(b, width, k);
                        putLane(chains[b], k, records[i], shapes[i], c.stages);
                        std::vector<float> column(static_cast<size_t>(count));
                        for (int n = 0; n < count; ++n)
                            column[static_cast<size_t>(n)] = expected[b][at(n, width, k)];
                        renderColumn(scalar[i], shapes[i], c.stages, column.data(), count, dc);
                        for (int n = 0; n < count; ++n)
                            expected[b][at(n, width, k)] = column[static_cast<size_t>(n)];
                    }
                }
                lanes.chain(chains, c.chains, count, dc);
                for (int b = 0; b < c.chains; ++b) {
                    SCOPED_TRACE(testing::Message() << "chain " << b << ", count " << count);
                    const long difference = firstDifference(expected[b], blocks[b]);
                    EXPECT_LT(difference, 0)
                        << "first difference at sample " << difference / width << " lane " << difference % width;
                    for (int k = 0; k < width; ++k)
                        records[at(b, width, k)].gain = chains[b].gains[k];
                }
            }
            for (size_t i = 0; i < records.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "lane " << i);
                expectSameState(records[i], scalar[i]);
            }
        }
    }
}

} // namespace
