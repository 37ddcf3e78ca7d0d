// Cost of the instrument plugin's audio work: all 64 voices sounding on 16 channels, rendered in
// host blocks of 256 sample frames at 44100 and 48000 Hz, through the same calls the plugin
// formats make (block start, render).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/instrument.h"
#include "synth/engine/synth.h"

namespace {

// Three oscillators, a resonant filter, an LFO and the channel's chorus and sends: a full voice.
const char* const busyBank = R"(
[programs]
0 = "busy"
[patch.busy]
polyphony = 4
[patch.busy.osc1]
mode = "saw"
volume = 80
[patch.busy.osc2]
mode = "pulse"
detune = 66
volume = 80
[patch.busy.osc3]
mode = "sine"
volume = 80
[patch.busy.filter1]
mode = "low"
cutoff = 90
resonance = 40
[patch.busy.lfo1]
rate = 60
amplification = 40
[patch.busy.channel]
reverbSend = 40
delaySend = 30
)";

void renderInstrumentBlock(benchmark::State& state)
{
    const int32_t rate = static_cast<int32_t>(state.range(0));
    constexpr uint32_t block = 256;
    Instrument instrument;
    instrumentCreate(instrument);
    auto bank = std::make_unique<InstrumentBank>();
    std::string error;
    if (!loadBank(*bank, busyBank, "busy.toml", error) || !instrumentActivate(instrument, rate, error)) {
        state.SkipWithError(error.c_str());
        instrumentDestroy(instrument);
        return;
    }
    instrumentOffer(instrument, std::move(bank));
    instrumentBeginBlock(instrument);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t k = 0; k < 4; ++k) {
            const uint8_t on[] = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(36 + 3 * channel + 5 * k),
                                  100};
            instrumentMidi(instrument, on, 3);
        }
    }
    std::vector<float> left(block), right(block);
    for (auto _ : state) {
        instrumentBeginBlock(instrument);
        instrumentRender(instrument, left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    int32_t counts[17];
    synthGetVoiceCounts(instrument.synth, counts);
    state.counters["voices"] = counts[16];
    // Seconds of sound rendered per second of CPU time.
    state.counters["realTimeFactor"] =
        benchmark::Counter(static_cast<double>(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
    instrumentDestroy(instrument);
}

BENCHMARK(renderInstrumentBlock)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

} // namespace
