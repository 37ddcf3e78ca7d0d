// The sixteen channel strips of the stress song (RMS-linked compressor, boost, chorus, reverb and
// delay sends) with their sends: one strip after another (scalar), and side by side in the vector
// lanes of each path that has strip kernels (here). Per channel and stereo frame, so the figures compare
// with effect/channel/full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/parameter_layout.h"
#include "synth/engine/channel.h"

namespace {

constexpr int frame = 128; // samples per frame at 44100 Hz
constexpr int channelCount = 16;
// The same as sizes, for indexing.
constexpr size_t frameSize = frame;
constexpr size_t channelSize = channelCount;
// Each channel's modDelay gets its own left and right line of this many floats, cut from rings.
constexpr uint32_t ringLength = 2048;
const SampleRateConstants rate = sampleRateConstantsAt(44100);

// Holds the sixteen channel states with their delay lines, the dry input, a work copy processed in
// place, and one set of reverb, delay, aux, main and scratch buses shared by every channel.
struct StripSet {
    std::vector<Channel> channels = std::vector<Channel>(channelSize);
    std::vector<float> rings = std::vector<float>(2 * channelSize * ringLength);
    std::vector<float> input = std::vector<float>(2 * channelSize * frameSize);
    std::vector<float> work = std::vector<float>(2 * channelSize * frameSize);
    std::vector<float> reverbBus = std::vector<float>(frameSize);
    std::vector<float> delayBus = std::vector<float>(frameSize);
    std::vector<float> aux1 = std::vector<float>(2 * frameSize);
    std::vector<float> aux2 = std::vector<float>(2 * frameSize);
    std::vector<float> mainMix = std::vector<float>(2 * frameSize);
    std::vector<float> scratch = std::vector<float>(2 * frameSize);

    StripSet()
    {
        // Every channel gets the same parameter row: four named slots, plus the chorus and
        // compressor values copied in at their section offsets. All other slots stay 0.
        std::vector<float> slots(channelParameterCount, 0.0f);
        slots[channelSlot::volume] = 40.0f;
        slots[channelSlot::boost] = 50.0f;
        slots[channelSlot::reverbSend] = 40.0f;
        slots[channelSlot::delaySend] = 30.0f;
        const float chorus[modDelayParameterCount] = {90.0f, 70.0f, 60.0f, 74.0f, 50.0f, 24.0f, 32.0f};
        const float compressor[compressorParameterCount] = {2.0f, 0.0f, 0.0f, 0.0f, 70.0f, 80.0f, 10.0f, 40.0f, 64.0f};
        std::copy(std::begin(chorus), std::end(chorus), slots.begin() + channelSlot::modDelay);
        std::copy(std::begin(compressor), std::end(compressor), slots.begin() + channelSlot::compressor);
        // Lines are attached to the channel's modDelay before initialise and set run, and the
        // length passed is 2047, one less than each line.
        for (int c = 0; c < channelCount; ++c) {
            Channel& channel = channels[static_cast<size_t>(c)];
            float* left = rings.data() + static_cast<size_t>(2 * c) * ringLength;
            attachLines(channel.modDelay, left, left + ringLength, ringLength - 1);
            initialise(channel);
            set(channel, slots.data(), rate);
        }
        // A sawtooth per channel, each at its own pitch.
        for (size_t c = 0; c < channelSize; ++c) {
            for (size_t n = 0; n < frameSize; ++n) {
                // Phase rises by (c + 3)/97 per sample and wraps at 97. Channel 0 steps 3/97 per
                // sample and wraps between sample 32 (phase 96/97) and sample 33 (phase 2/97).
                // Left is phase - 0.5 and right is its mirror, so both stay within [-0.5, 0.5).
                const float phase = static_cast<float>((n * (c + 3)) % 97) / 97.0f;
                input[(c * frameSize + n) * 2] = phase - 0.5f;
                input[(c * frameSize + n) * 2 + 1] = 0.5f - phase;
            }
        }
    }

    // Points the channel at its own interleaved stereo slice of work, 256 floats starting at c *
    // 256, and at the shared buses.
    ChannelBuses buses(int c)
    {
        return {work.data() + static_cast<size_t>(c) * 2 * frameSize,
                reverbBus.data(),
                delayBus.data(),
                aux1.data(),
                aux2.data(),
                mainMix.data(),
                scratch.data()};
    }
};

void strips(benchmark::State& state, LanePath path)
{
    // Scalar runs with no kernels and one lane; any other path takes its lane count from its
    // kernels.
    const LaneKernels* kernels = path == LanePath::scalar ? nullptr : laneKernels(path);
    auto set = std::make_unique<StripSet>();
    const int lanes = kernels != nullptr ? kernels->stripLanes : 1;
    const size_t width = static_cast<size_t>(lanes);
    // Lane-major staging: sample n of lane k sits at n * width + k.
    std::vector<float> left(frameSize * width), right(frameSize * width);
    for (auto _ : state) {
        // Restores the dry input every iteration, so each pass processes the same samples rather
        // than the previous pass's output.
        set->work = set->input;
        if (kernels == nullptr) {
            for (int c = 0; c < channelCount; ++c)
                render(set->channels[static_cast<size_t>(c)], set->buses(c), frame, rate);
        } else {
            // Channels go in groups of the lane count. With 4 lanes that is channels 0-3, 4-7,
            // 8-11 and 12-15. A lane count that doesn't divide 16 leaves a last group with fewer
            // used lanes and null pointers after them.
            for (int first = 0; first < channelCount; first += lanes) {
                Channel* channels[maxLanes] = {};
                const int used = std::min(lanes, channelCount - first);
                for (int k = 0; k < used; ++k) {
                    const size_t c = static_cast<size_t>(first) + static_cast<size_t>(k);
                    channels[k] = &set->channels[c];
                    const float* x = set->work.data() + c * 2 * frameSize;
                    for (size_t n = 0; n < frameSize; ++n) {
                        left[n * width + static_cast<size_t>(k)] = x[2 * n];
                        right[n * width + static_cast<size_t>(k)] = x[2 * n + 1];
                    }
                }
                kernels->channelStrips(channels, used, left.data(), right.data(), frame, rate.dcCoefficient, 0);
                // Writes the results back into each channel's interleaved slice, undoing the
                // staging above.
                for (int k = 0; k < used; ++k) {
                    float* x = set->work.data() + (static_cast<size_t>(first) + static_cast<size_t>(k)) * 2 * frameSize;
                    for (size_t n = 0; n < frameSize; ++n) {
                        x[2 * n] = left[n * width + static_cast<size_t>(k)];
                        x[2 * n + 1] = right[n * width + static_cast<size_t>(k)];
                    }
                }
            }
            // On the lane path the sends run after all strips, one channel at a time.
            for (int c = 0; c < channelCount; ++c)
                renderSends(set->channels[static_cast<size_t>(c)], set->buses(c), frame);
        }
        benchmark::DoNotOptimize(set->mainMix.data());
    }
    // 16 channels times 128 samples gives 2048 samples per iteration.
    state.counters["samples"] = channelCount * frame;
}

// Registration happens at static initialisation: scalar is always registered, and other paths only
// when their kernels exist and provide channelStrips.
[[maybe_unused]] const bool registered = [] {
    for (int p = 0; p < lanePathCount; ++p) {
        const LanePath path = static_cast<LanePath>(p);
        const LaneKernels* kernels = laneKernels(path);
        if (path != LanePath::scalar && (kernels == nullptr || kernels->channelStrips == nullptr))
            continue;
        benchmark::RegisterBenchmark((std::string("effect/strips16/") + lanePathName(path)).c_str(), strips, path)
            ->MinTime(0.1);
    }
    return true;
}();

} // namespace
