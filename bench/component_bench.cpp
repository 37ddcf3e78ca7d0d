// Cost of each sound component on its own, per sample: the voice components in every mode (per
// voice-sample; envelopes and LFOs step once per frame, so their tick is spread over the frame)
// and the channel and master effects (per stereo sample frame). Every benchmark renders one
// 128-sample frame per iteration; its "samples" counter says how many samples that covers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/envelope.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/sample_rate.h"
#include "synth/dsp/lfo.h"
#include "synth/dsp/oscillator.h"
#include "synth/dsp/voice.h"
#include "synth/effects/boost.h"
#include "synth/effects/compressor.h"
#include "synth/effects/moddelay.h"
#include "synth/effects/reverb.h"
#include "synth/engine/channel.h"

namespace {

constexpr int frame = 128; // samples per frame at 44100 Hz
const SampleRateConstants rate = sampleRateConstantsAt(44100);
constexpr LfoSeed lfoSeed{1, 1}; // every LFO starts from the same value, so runs repeat

// A bright, busy test signal in -1..1: a saw with a little noise on it.
std::vector<float> testSignal(int channels)
{
    std::vector<float> signal(static_cast<size_t>(channels) * frame);
    uint32_t seed = 1;
    for (size_t i = 0; i < signal.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
        signal[i] = static_cast<float>(i % 97) / 48.5f - 1.0f + 0.1f * noise;
    }
    return signal;
}

void countSamples(benchmark::State& state, int samples)
{
    state.counters["samples"] = samples;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples);
}

// Oscillator parameters: mode, ring, transpose, detune, colour, volume (0..128).
void oscillator(benchmark::State& state, int mode)
{
    // The oscillator under test follows a sine, which FM modulates with and ring multiplies.
    Oscillator osc[2];
    std::vector<float> aux = testSignal(2);
    std::vector<float> buffer(frame);
    for (int i = 0; i < 2; ++i) {
        initialise(osc[i], i);
        const float values[oscillatorParameterCount] = {
            static_cast<float>(i == 1 ? mode : 3), 0.0f, 64.0f, 64.0f + 3.0f * i, 40.0f, 100.0f};
        set(osc[i], values, rate);
        osc[i].note = 57.0f; // a voice sets the note on its oscillators
        updatePitch(osc[i], rate);
    }
    std::vector<float> start(frame, 0.0f);
    render(osc[0], start.data(), frame, aux.data(), aux.data());
    for (auto _ : state) {
        std::copy(start.begin(), start.end(), buffer.begin());
        render(osc[1], buffer.data(), frame, aux.data(), aux.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    countSamples(state, frame);
}

// Filter parameters: mode, cutoff, resonance.
void filter(benchmark::State& state, int mode)
{
    Filter f;
    initialise(f);
    const float values[filterParameterCount] = {static_cast<float>(mode), 70.0f, 60.0f};
    set(f, values, rate);
    const std::vector<float> source = testSignal(1);
    std::vector<float> out(frame);
    for (auto _ : state) {
        render(f, source.data(), out.data(), frame);
        benchmark::DoNotOptimize(out.data());
    }
    countSamples(state, frame);
}

// Distortion parameters: mode, input gain, parameter 1, parameter 2.
void distortion(benchmark::State& state, int mode)
{
    Distortion d;
    initialise(d);
    const float values[distortionParameterCount] = {static_cast<float>(mode), 40.0f, 90.0f, 70.0f};
    set(d, values, rate);
    const std::vector<float> source = testSignal(1);
    std::vector<float> out(frame);
    for (auto _ : state) {
        renderMono(d, source.data(), out.data(), frame);
        benchmark::DoNotOptimize(out.data());
    }
    countSamples(state, frame);
}

void dcFilterMono(benchmark::State& state)
{
    DcFilter f;
    initialise(f);
    const std::vector<float> source = testSignal(1);
    std::vector<float> out(frame);
    for (auto _ : state) {
        renderMono(f, source.data(), out.data(), frame, rate);
        benchmark::DoNotOptimize(out.data());
    }
    countSamples(state, frame);
}

// Envelope parameters: attack, decay, sustain, sustain time, release, amplification. One tick
// per iteration, counted as the frame of samples it serves.
void envelopeTick(benchmark::State& state)
{
    Envelope e;
    initialise(e);
    const float values[envelopeParameterCount] = {20.0f, 64.0f, 100.0f, 60.0f, 64.0f, 127.0f};
    set(e, values);
    int32_t gate = 1;
    for (auto _ : state) {
        tick(e, gate);
        benchmark::DoNotOptimize(e);
    }
    countSamples(state, frame);
}

// LFO parameters: mode, key sync, envelope mode, rate, phase, polarity, amplification.
void lfoTick(benchmark::State& state)
{
    LFO l;
    initialise(l, lfoSeed);
    const float values[lfoParameterCount] = {3.0f, 0.0f, 0.0f, 80.0f, 0.0f, 2.0f, 60.0f};
    set(l, values);
    for (auto _ : state) {
        tick(l);
        benchmark::DoNotOptimize(l);
    }
    countSamples(state, frame);
}

// The whole voice of the stress song (three oscillators, ladder and state-variable filters in
// series, overdrive, DC filter, envelopes, LFOs, gain ramp and pan), one frame per iteration.
void wholeVoice(benchmark::State& state)
{
    const std::vector<float> row = stressVoiceParameters();
    auto voice = std::make_unique<Voice>();
    initialise(*voice, lfoSeed);
    set(*voice, row.data(), rate);
    noteOn(*voice, 48, 100, rate);
    std::vector<float> mono(frame), second(frame), channel(2 * frame), aux(2 * frame);
    const VoiceBuffers buffers{mono.data(), second.data(), channel.data(), aux.data(), aux.data()};
    for (auto _ : state) {
        tick(*voice, rate);
        render(*voice, buffers, frame, rate);
        benchmark::DoNotOptimize(channel.data());
    }
    countSamples(state, frame);
}

// Effects work in place on stereo frames; the signal is restored before every frame so that
// feedback paths see the same level throughout. "samples" counts stereo sample frames.
struct StereoSignal {
    std::vector<float> source = testSignal(2);
    std::vector<float> work = source;
    void restore() { std::copy(source.begin(), source.end(), work.begin()); }
};

// Mod delay parameters: amount, feedback, left delay, right delay, rate, depth, stereo phase.
// global: the global delay, else a channel's chorus; each through the lane render of path where
// that is not the scalar path.
void modDelay(benchmark::State& state, bool global, LanePath path = LanePath::scalar)
{
    const uint32_t length = global ? 32768 : 2048;
    std::vector<float> left(length), right(length);
    ModDelay d;
    attachLines(d, left.data(), right.data(), length - 1);
    initialise(d);
    const float values[modDelayParameterCount] = {96.0f, 72.0f, 60.0f, 74.0f, 50.0f, 24.0f, 32.0f};
    set(d, values, rate);
    StereoSignal signal;
    const std::vector<float> send = testSignal(1);
    for (auto _ : state) {
        signal.restore();
        if (global) {
            const int done = path != LanePath::scalar
                                 ? laneKernels(path)->globalDelay(d, send.data(), signal.work.data(), frame)
                                 : 0;
            renderGlobal(d, send.data() + done, signal.work.data() + 2 * done, frame - done);
        } else {
            const int done = path != LanePath::scalar ? laneKernels(path)->chorus(d, signal.work.data(), frame) : 0;
            renderChannel(d, signal.work.data() + 2 * done, frame - done);
        }
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

// Compressor parameters: detection, stereo link, auto gain, look-ahead, threshold, ratio,
// attack, release, output gain.
void compressor(benchmark::State& state, int detection, int link)
{
    auto c = std::make_unique<Compressor>();
    initialise(*c);
    const float values[compressorParameterCount] = {
        static_cast<float>(detection), static_cast<float>(link), 1.0f, 10.0f, 70.0f, 90.0f, 10.0f, 40.0f, 64.0f};
    set(*c, values);
    StereoSignal signal;
    std::vector<float> scratch(2 * frame);
    for (auto _ : state) {
        signal.restore();
        render(*c, signal.work.data(), frame, scratch.data());
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

void boost(benchmark::State& state)
{
    Boost b;
    initialise(b);
    set(b, 60.0f, rate);
    StereoSignal signal;
    for (auto _ : state) {
        signal.restore();
        render(b, signal.work.data(), frame);
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

// Reverb parameters: time, high cut, low cut, volume (the song's global values). "stereo" is the
// one-frame loop, the others the lane render of a path.
void reverb(benchmark::State& state, ReverbSides sides)
{
    auto r = std::make_unique<Reverb>();
    clear(*r);
    const float values[reverbParameterCount] = {42.0f, 112.0f, 32.0f, 63.0f};
    set(*r, values, rate);
    const std::vector<float> send = testSignal(1);
    StereoSignal signal;
    for (auto _ : state) {
        signal.restore();
        render(*r, send.data(), signal.work.data(), frame, sides);
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

void distortionStereo(benchmark::State& state, int mode)
{
    Distortion d;
    initialise(d);
    const float values[distortionParameterCount] = {static_cast<float>(mode), 40.0f, 90.0f, 70.0f};
    set(d, values, rate);
    StereoSignal signal;
    for (auto _ : state) {
        renderStereo(d, signal.source.data(), signal.work.data(), frame);
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

void dcFilterStereo(benchmark::State& state)
{
    DcFilter f;
    initialise(f);
    StereoSignal signal;
    for (auto _ : state) {
        renderStereo(f, signal.source.data(), signal.work.data(), frame, rate);
        benchmark::DoNotOptimize(signal.work.data());
    }
    countSamples(state, frame);
}

// A whole channel strip with its sends, in the settings the variant names: "plain" has every
// effect off (its two DC filters and the main mix remain), "compressorChorus" a peak compressor
// and the chorus with reverb and delay sends, "full" every effect on with an RMS compressor.
void channelStrip(benchmark::State& state, int variant)
{
    std::vector<float> slots(channelParameterCount, 0.0f);
    slots[channelSlot::volume] = 100.0f;
    slots[channelSlot::modDelay + modDelaySlot::amount] = 64.0f; // chorus off
    if (variant >= 1) {
        const float chorus[modDelayParameterCount] = {90.0f, 70.0f, 10.0f, 20.0f, 30.0f, 20.0f, 64.0f};
        const float compressor[compressorParameterCount] = {1.0f, 0.0f, 1.0f, 10.0f, 70.0f, 90.0f, 10.0f, 40.0f, 64.0f};
        std::copy(std::begin(chorus), std::end(chorus), slots.begin() + channelSlot::modDelay);
        std::copy(std::begin(compressor), std::end(compressor), slots.begin() + channelSlot::compressor);
        slots[channelSlot::reverbSend] = 40.0f;
        slots[channelSlot::delaySend] = 30.0f;
    }
    if (variant >= 2) {
        slots[channelSlot::boost] = 60.0f;
        slots[channelSlot::distortion + distortionSlot::mode] = 1.0f;
        slots[channelSlot::distortion + distortionSlot::inputGain] = 40.0f;
        slots[channelSlot::compressor + compressorSlot::detection] = 2.0f;
    }
    auto channel = std::make_unique<Channel>();
    std::vector<float> left(2048), right(2048);
    attachLines(channel->modDelay, left.data(), right.data(), 2047);
    initialise(*channel);
    set(*channel, slots.data(), rate);
    StereoSignal signal;
    std::vector<float> reverbBus(frame), delayBus(frame), aux1(2 * frame), aux2(2 * frame), mainMix(2 * frame);
    std::vector<float> scratch(2 * frame);
    const ChannelBuses buses = {signal.work.data(), reverbBus.data(), delayBus.data(), aux1.data(),
                                aux2.data(),        mainMix.data(),   scratch.data()};
    for (auto _ : state) {
        signal.restore();
        render(*channel, buses, frame, rate);
        benchmark::DoNotOptimize(mainMix.data());
    }
    countSamples(state, frame);
}

const char* const oscillatorModes[] = {"off", "saw", "pulse", "sine", "noise", "fm", "aux1", "aux2"};
const char* const filterModes[] = {"bypass", "low", "band", "high", "notch", "peak", "ladderLow", "ladderHigh"};
const char* const distortionModes[] = {
    "off",        "overdrive",  "clip",        "crusher",    "decimator",       "filterLow",
    "filterBand", "filterHigh", "filterNotch", "filterPeak", "filterLadderLow", "filterLadderHigh"};

// A frame costs nanoseconds: a tenth of a second per repeat gives plenty of iterations.
template <typename... Arguments>
void add(const std::string& name, Arguments... arguments)
{
    benchmark::RegisterBenchmark(name.c_str(), arguments...)->MinTime(0.1);
}

// Names are "voice/<component>/<mode>" and "effect/<effect>/<variant>"; the summary groups by them.
[[maybe_unused]] const bool registered = [] {
    for (int m = 1; m < 8; ++m)
        add(std::string("voice/oscillator/") + oscillatorModes[m], oscillator, m);
    for (int m = 0; m < 8; ++m)
        add(std::string("voice/filter/") + filterModes[m], filter, m);
    for (int m = 1; m < 12; ++m)
        add(std::string("voice/distortion/") + distortionModes[m], distortion, m);
    add("voice/dcFilter/mono", dcFilterMono);
    add("voice/envelope/tick", envelopeTick);
    add("voice/lfo/tick", lfoTick);
    add("voice/whole/stress", wholeVoice);
    add("effect/modDelay/chorus", modDelay, false, LanePath::scalar);
    add("effect/modDelay/global", modDelay, true, LanePath::scalar);
    for (int p = 1; p < lanePathCount; ++p) {
        const LanePath path = static_cast<LanePath>(p);
        if (lanePathSupported(path) && laneKernels(path)->globalDelay != nullptr) {
            add(std::string("effect/modDelay/chorus-") + lanePathName(path), modDelay, false, path);
            add(std::string("effect/modDelay/global-") + lanePathName(path), modDelay, true, path);
        }
    }
    add("effect/compressor/peak", compressor, 1, 0);
    add("effect/compressor/peakSeparate", compressor, 1, 1);
    add("effect/compressor/rms", compressor, 2, 0);
    add("effect/compressor/rmsSeparate", compressor, 2, 1);
    add("effect/boost/stereo", boost);
    add("effect/reverb/stereo", reverb, renderSides);
    for (int p = 1; p < lanePathCount; ++p) {
        const LanePath path = static_cast<LanePath>(p);
        if (lanePathSupported(path))
            add(std::string("effect/reverb/") + lanePathName(path), reverb, laneKernels(path)->reverb);
    }
    add("effect/distortion/overdrive", distortionStereo, 1);
    add("effect/distortion/decimator", distortionStereo, 4);
    add("effect/dcFilter/stereo", dcFilterStereo);
    add("effect/channel/plain", channelStrip, 0);
    add("effect/channel/compressorChorus", channelStrip, 1);
    add("effect/channel/full", channelStrip, 2);
    return true;
}();

} // namespace
