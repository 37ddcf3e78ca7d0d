// One of the synthesizer's polyphonic sound generators: three oscillators, two filters in one
// of three routings, distortion and DC filter, shaped by two envelopes and two LFOs, mixed
// with a gain ramp and an equal-power pan into its channel's stereo buffer.
#pragma once

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/envelope.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/lfo.h"
#include "synth/dsp/oscillator.h"
#include "synth/dsp/parameter_layout.h"

#include <cstdint>

struct Voice {
    int32_t note;
    float velocity; // 0..127, a modulation source only
    int32_t gate;   // 1 from note-on to note-off
    float gain;     // output gain, ramped per sample toward envelope 1
    float gainIncrement;
    float transpose; // semitones
    int32_t routing; // low byte: 0 single, 2 parallel, anything else serial
    float panLeft;
    float panRight;
    float filter1Gain; // parallel routing weights
    float filter2Gain;
    int32_t keySync; // 0 none, 1 oscillator phases, low byte 2 everything
    Oscillator oscillators[3];
    Filter filters[2];
    Envelope envelopes[2]; // the first shapes the amplitude
    LFO lfos[2];
    Distortion distortion;
    DcFilter dcFilter;
};

// The frame buffers a voice renders with; all belong to the synthesizer instance.
struct VoiceBuffers {
    float* voiceBuffer;       // mono work buffer
    float* secondVoiceBuffer; // mono work buffer for parallel filter routing
    float* channelBuffer;     // interleaved stereo, the voice adds into it
    const float* auxBus1;     // interleaved stereo, read by oscillators in aux mode
    const float* auxBus2;
};

void initialise(Voice& voice, const LfoSeed& seed);
void set(Voice& voice, const float* parameters, const SampleRateConstants& rate);
void noteOn(Voice& voice, int32_t note, int32_t velocity, const SampleRateConstants& rate);
void noteOff(Voice& voice);
void tick(Voice& voice, const SampleRateConstants& rate);
// The last step of a tick, after the envelopes and LFOs.
void rampGain(Voice& voice, const SampleRateConstants& rate);

void render(Voice& voice, const VoiceBuffers& buffers, int count, const SampleRateConstants& rate);
// The two halves of render: the voice's own mono signal (oscillators, filters, distortion, DC
// filter) into buffers.voiceBuffer, then that signal ramped, panned and added to the channel.
void renderSource(Voice& voice, const VoiceBuffers& buffers, int count, const SampleRateConstants& rate);
void mixInto(Voice& voice, const float* mono, float* channelBuffer, int count);
enum class VoiceRouting { single, serial, parallel };
VoiceRouting routingOf(const Voice& voice);
// The parallel routing's balance: filter 1's output in mix (every stride-th float, as in a lane
// block), filter 2's in second, the sum into mix.
void mixParallelOutputs(const Voice& voice, float* mix, const float* second, int count, int stride = 1);
// The stages after the filters, for a voice whose filters ran elsewhere (voice_lanes.cpp).
void renderAfterFilters(Voice& voice, float* mono, int count, const SampleRateConstants& rate);
// True while an oscillator picks up an aux bus: such a voice can render only in its channel's
// turn, after the lower channels have sent to the buses.
bool readsAuxBuses(const Voice& voice);
bool isFinished(const Voice& voice);

// Modulation sources 8..11: envelope 1, envelope 2, LFO 1, LFO 2 outputs.
float modulationOutput(const Voice& voice, int index);
