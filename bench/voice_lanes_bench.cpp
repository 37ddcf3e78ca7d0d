// The 64 voices of the stress song rendered and mixed as a frame renders them, on each voice
// render path: one voice at a time (scalar) and in the vector lanes of each instruction set the
// processor has. Per voice-sample, so the figures compare with voice/whole/stress.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/voice.h"
#include "synth/dsp/voice_lanes.h"

namespace {

constexpr int frame = 128; // samples per frame at 44100 Hz
constexpr int voiceCount = 64;
const SampleRateConstants rate = sampleRateConstantsAt(44100);
// Every voice starts from the same LFO seed.
constexpr LfoSeed lfoSeed{1, 1};

// Holds sixty-four voices, a row of maxFrameLength floats per voice for signals and seconds,
// pointer tables into those rows for the lane renderer, and one stereo channel buffer that every
// voice mixes into.
struct VoiceSet {
    std::vector<Voice> voices = std::vector<Voice>(voiceCount);
    std::vector<float> signals = std::vector<float>(static_cast<size_t>(voiceCount) * maxFrameLength);
    std::vector<float> seconds = std::vector<float>(static_cast<size_t>(voiceCount) * maxFrameLength);
    std::vector<float> channel = std::vector<float>(2 * frame);
    std::unique_ptr<VoiceLaneBlock> block = std::make_unique<VoiceLaneBlock>();
    Voice* voicePointers[voiceCount];
    float* signalPointers[voiceCount];
    float* secondPointers[voiceCount];

    VoiceSet()
    {
        // All voices share the stress song's first voice row, which is all zeros if the fixture
        // can't be read.
        const std::vector<float> row = stressVoiceParameters();
        for (int v = 0; v < voiceCount; ++v) {
            Voice& voice = this->voices[static_cast<size_t>(v)];
            initialise(voice, lfoSeed);
            set(voice, row.data(), rate);
            // Keys are 36 + v % 40: voices 0-39 take 36 to 75, and voices 40-63 repeat 36 to 59.
            noteOn(voice, 36 + v % 40, 100, rate);
            voicePointers[v] = &voice;
            signalPointers[v] = signals.data() + static_cast<size_t>(v) * maxFrameLength;
            secondPointers[v] = seconds.data() + static_cast<size_t>(v) * maxFrameLength;
        }
    }
};

void stressVoices(benchmark::State& state, LanePath path)
{
    if (!lanePathSupported(path)) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    VoiceSet set;
    LaneWidths widths{};
    // Collects the kernels of every path from sse2 up to the one measured. A path ordered before
    // sse2 collects none and takes the one-voice-at-a-time branch.
    for (int p = static_cast<int>(LanePath::sse2); p <= static_cast<int>(path); ++p) {
        if (const LaneKernels* kernels = laneKernels(static_cast<LanePath>(p)))
            widths.kernels[widths.count++] = kernels;
    }
    std::vector<float> mono(maxFrameLength), second(maxFrameLength);
    const VoiceBuffers buffers{mono.data(), second.data(), set.channel.data(), set.channel.data(), set.channel.data()};
    for (auto _ : state) {
        // Every voice is ticked before its frame is rendered, on both branches.
        for (Voice& voice : set.voices)
            tick(voice, rate);
        if (widths.count == 0) {
            for (Voice& voice : set.voices)
                render(voice, buffers, frame, rate);
        } else {
            const VoiceLaneSet lanes = {
                set.voicePointers, set.signalPointers, set.secondPointers, voiceCount, nullptr, nullptr};
            renderSources(lanes, frame, rate, widths, *set.block);
            // The kernels of the last collected path mix each voice's signal into the channel
            // buffer with its left and right pan.
            const LaneKernels& widest = *widths.kernels[widths.count - 1];
            for (int v = 0; v < voiceCount; ++v) {
                const Voice& voice = *set.voicePointers[v];
                widest.mixRamped(set.signalPointers[v], voice.panLeft, voice.panRight, set.channel.data(), frame);
            }
        }
        benchmark::DoNotOptimize(set.channel.data());
    }
    // 64 voices times 128 samples gives 8192 voice-samples per iteration.
    state.counters["samples"] = voiceCount * frame;
}

// Every path is registered here; those the processor lacks skip at run time.
[[maybe_unused]] const bool registered = [] {
    for (int p = 0; p < lanePathCount; ++p) {
        const LanePath path = static_cast<LanePath>(p);
        benchmark::RegisterBenchmark((std::string("voice/stress64/") + lanePathName(path)).c_str(), stressVoices, path)
            ->MinTime(0.1);
    }
    return true;
}();

} // namespace
