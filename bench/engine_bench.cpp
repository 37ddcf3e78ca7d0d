// Cost of the synthesizer per second of audio: a busy instance with sixteen sounding voices
// spread over four channels, rendered in the player's typical request sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "song/patch_map.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

namespace {

// Builds the one patch this benchmark plays by slot name: three detuned oscillators, a resonant
// low filter, an LFO, reverb and delay sends and a modulated delay, plus three modulation entries
// aimed at envelope amplification, channel volume and filter cutoff.
PatchData busyPatch()
{
    PatchData patch = namedPatch(
        {{"osc1.mode", "saw"},        {"osc2.mode", "pulse"},     {"osc3.mode", "sine"},   {"osc1.detune", 60},
         {"osc2.detune", 64},         {"osc3.detune", 68},        {"osc1.volume", 80},     {"osc2.volume", 80},
         {"osc3.volume", 80},         {"filter1.mode", "low"},    {"filter1.cutoff", 90},  {"filter1.resonance", 40},
         {"env1.amplification", 127}, {"lfo1.mode", "saw"},       {"lfo1.rate", 60},       {"lfo1.amplification", 40},
         {"channel.reverbSend", 40},  {"channel.delaySend", 30},  {"modDelay.amount", 80}, // a light chorus
         {"modDelay.feedback", 0},    {"modDelay.stereoPhase", 0}},
        8);
    patch.modulation = {{0, 127, namedSlot("env1.amplification")},
                        {7, 127, namedSlot("channel.volume")},
                        {10, 80, namedSlot("filter1.cutoff")}};
    return patch;
}

void renderBusySynth(benchmark::State& state)
{
    const int32_t rate = 44100;
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> patchMap = buildPatchMap({busyPatch()});
    const std::vector<uint8_t> globals = defaultGlobals();
    auto synth = std::make_unique<Synth>();
    synthInit(synth.get(), patchMap.data(), rate);
    synthFixLfoSeed(synth.get(), 1);
    synthSetGlobals(synth.get(), globals.data());
    // Sixteen notes go in one MIDI batch. Each channel c gets a note-on status byte (0x90 | c)
    // followed by four key/velocity pairs under running status, with keys 36 + 12c + 3k. Channel 0
    // plays 36, 39, 42 and 45, and channel 3 plays 72, 75, 78 and 81, all at velocity 100.
    std::vector<uint8_t> batch;
    for (int c = 0; c < 4; ++c) {
        batch.push_back(static_cast<uint8_t>(0x90 | c));
        for (int k = 0; k < 4; ++k) {
            batch.push_back(static_cast<uint8_t>(36 + 12 * c + 3 * k));
            batch.push_back(100);
        }
    }
    batch.push_back(0xFD);
    synthProcessMidi(synth.get(), batch.data());
    std::vector<float> out(2 * request);
    for (auto _ : state) {
        // Each iteration renders exactly 44100 frames, one second at this rate, in request-sized
        // calls with a shorter last call. At 128 that is 344 calls of 128 frames and one of 68; at
        // 735 it is 60 even calls.
        for (uint32_t left = static_cast<uint32_t>(rate); left > 0;) {
            const uint32_t n = left < request ? left : request;
            synthRender(synth.get(), out.data(), n, nullptr, 0);
            left -= n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // This is read once after timing, so the voices counter shows the last of the 17 counts as the
    // final iteration left them.
    int32_t counts[17];
    synthGetVoiceCounts(synth.get(), counts);
    state.counters["voices"] = counts[16];
    state.SetLabel("one second of audio per iteration");
}

// 735 frames is one-sixtieth of a second at 44100 Hz.
BENCHMARK(renderBusySynth)->Arg(128)->Arg(735)->Unit(benchmark::kMillisecond);

} // namespace
