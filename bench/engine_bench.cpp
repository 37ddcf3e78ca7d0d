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

PatchData busyPatch()
{
    PatchData patch{};
    patch.voice[0] = 64;
    patch.voice[1] = 64;
    for (int osc = 0; osc < 3; ++osc) {
        uint8_t* o = patch.voice + 2 + 6 * osc;
        o[0] = static_cast<uint8_t>(1 + osc); // saw, pulse, sine
        o[2] = 64;
        o[3] = static_cast<uint8_t>(60 + 4 * osc);
        o[4] = 64;
        o[5] = 80;
    }
    patch.voice[20] = 1; // filter 1 low-pass
    patch.voice[21] = 90;
    patch.voice[22] = 40;
    patch.voice[33] = 64;
    patch.voice[34] = 100;
    patch.voice[35] = 64;
    patch.voice[36] = 64;
    patch.voice[37] = 127;
    patch.voice[47] = 60; // LFO 1 rate
    patch.voice[50] = 40;
    patch.channel[0] = 100;
    patch.channel[5] = 40; // reverb send
    patch.channel[6] = 30; // delay send
    patch.channel[13] = 80; // a light chorus
    patch.polyphony = 8;
    patch.modulation = {{0, 127, 37}, {7, 127, 59}, {10, 80, 21}};
    return patch;
}

void renderBusySynth(benchmark::State& state)
{
    const int32_t rate = 44100;
    const uint32_t request = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> patchMap = buildPatchMap({busyPatch()});
    const std::vector<uint8_t> globals = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64,
                                          0,  121, 0,  0,  1,   2,  90, 32, 18, 64, 84};
    auto synth = std::make_unique<Synth>();
    synthInit(synth.get(), patchMap.data(), rate);
    synthFixLfoSeed(synth.get(), 1);
    synthSetGlobals(synth.get(), globals.data());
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
        for (uint32_t left = static_cast<uint32_t>(rate); left > 0;) {
            const uint32_t n = left < request ? left : request;
            synthRender(synth.get(), out.data(), n, nullptr, 0);
            left -= n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    int32_t counts[17];
    synthGetVoiceCounts(synth.get(), counts);
    state.counters["voices"] = counts[16];
    state.SetLabel("one second of audio per iteration");
}

BENCHMARK(renderBusySynth)->Arg(128)->Arg(735)->Unit(benchmark::kMillisecond);

} // namespace
