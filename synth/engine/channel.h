// Channel strip: the path of one channel's summed voices into the master mix and the sends.
#pragma once

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/effects/boost.h"
#include "synth/effects/compressor.h"
#include "synth/effects/moddelay.h"

struct Channel {
    float volume;
    float reverbSend;
    float delaySend;
    float aux1Send;
    float aux2Send;
    float aux1Receive;
    float aux2Receive;
    int32_t effectOrder;
    DcFilter dcFilter1;
    Boost boost;
    Distortion distortion;
    DcFilter dcFilter2;
    ModDelay modDelay;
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

constexpr int channelParameterCount = 29;

void initialise(Channel& channel);
void set(Channel& channel, const float* slots);
void render(Channel& channel, const ChannelBuses& buses, int count);
