// Channel strip: the path of one channel's summed voices through its effects into the main
// mix and the reverb, delay and aux sends.
#pragma once

#include <cstdint>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/parameter_layout.h"
#include "synth/effects/boost.h"
#include "synth/effects/compressor.h"
#include "synth/effects/moddelay.h"

struct Channel {
    float volume;     // into the main mix
    float reverbSend; // mono, includes the volume
    float delaySend;  // mono, includes the volume
    float aux1Send;   // stereo, independent of the volume
    float aux2Send;
    float aux1Receive; // aux bus added to the input
    float aux2Receive;
    int32_t effectOrder; // 0: distortion before the modulating delay
    DcFilter dcFilter1;
    Boost boost;
    Distortion distortion;
    DcFilter dcFilter2;
    ModDelay modDelay; // its rings are the channel's chorus buffers in the instance
    Compressor compressor;
};

// The frame buffers of the synthesizer instance that a strip reads and writes.
struct ChannelBuses {
    float* channelBuffer; // interleaved stereo, processed in place
    float* reverbSendBus; // mono
    float* delaySendBus;  // mono
    float* auxBus1;       // interleaved stereo
    float* auxBus2;       // interleaved stereo
    float* mainMix;       // interleaved stereo
    float* scratch;       // two floats per frame for the compressor's detector
};

// After the modulating delay has its rings.
void initialise(Channel& channel);
void set(Channel& channel, const float* slots, const SampleRateConstants& rate);
void render(Channel& channel, const ChannelBuses& buses, int count, const SampleRateConstants& rate);
// The last part of render: the aux sends, the reverb and delay sends and the main mix, from the
// strip output in buses.channelBuffer.
void renderSends(const Channel& channel, const ChannelBuses& buses, int count);
// Whether the channel adds an aux bus to its input: its strip then waits for the lower channels.
bool hearsAuxBuses(const Channel& channel);
// Whether the strip does nothing but its two DC filters: the compressor, boost, distortion and
// chorus are all off.
bool onlyFilters(const Channel& channel);
// Whether the strip does nothing but its two DC filters and then, where it is on, the chorus: the
// compressor, boost and distortion are off, and a chorus comes last (effect order 0).
bool filtersThenChorus(const Channel& channel);
// Whether the strip has nothing but the compressor, which is on, and perhaps the boost between its
// two DC filters: the distortion and the chorus are off.
bool compressorBetweenFilters(const Channel& channel);
