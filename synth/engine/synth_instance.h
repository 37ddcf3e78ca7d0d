// The synthesizer's one work area: every voice, channel strip, master effect, the speech state
// and all frame buffers live here at fixed places, so nothing is allocated after synthInit.
#pragma once

#include <cstdint>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/lfo.h"
#include "synth/dsp/sample_rate.h"
#include "synth/dsp/voice.h"
#include "synth/dsp/voice_lanes.h"
#include "synth/effects/compressor.h"
#include "synth/effects/moddelay.h"
#include "synth/effects/reverb.h"
#include "synth/engine/channel.h"
#include "synth/engine/master_filter.h"
#include "synth/speech/speech.h"

constexpr int voiceCount = 64;
constexpr int channelCount = 16;
constexpr int speechChannel = 15;
constexpr uint32_t globalDelayLength = 32768; // floats per side, a power of two
constexpr uint32_t chorusLength = 2048;       // floats per side and channel, a power of two

struct Synth {
    // The one setting that synthInit keeps, so that a reset (a player restarting, a MIDI system
    // reset) repeats the same random sequences. A fresh instance must start zeroed (static or
    // value-initialised storage), which means free-running seeds.
    LfoSeed lfoSeed;
    const uint8_t* patchMap;
    uint32_t runningStatus;
    uint32_t noteCounter;
    SampleRateConstants rate;         // the frame length kept within 1..maxFrameLength
    int32_t voiceChannel[voiceCount]; // owning channel, -1 when free
    uint32_t voiceStamp[voiceCount];  // noteCounter at allocation: smaller is older
    int32_t channelLastVoice[channelCount];
    int32_t frameSamplesLeft;
    uint8_t channelControllers[channelCount][8]; // [0] program, [1..7] controllers 1..7
    float voiceParams[voiceCount][voiceParameterCount];
    Voice voices[voiceCount];
    float channelParams[channelCount][channelParameterCount];
    Channel channels[channelCount];
    float globalParameters[globalParameterCount];
    Reverb reverb;
    ModDelay globalDelay;
    DcFilter masterDcFilter;
    Compressor masterCompressor;
    MasterFilter masterFilter;
    float globalDelayLines[2][globalDelayLength];
    float chorusLines[channelCount][2][chorusLength];
    // The voice buffer and the second voice buffer lie back to back so that the compressors
    // can borrow both as one scratch block of two floats per sample frame.
    float voiceBuffers[2 * maxFrameLength];
    float channelBuffer[2 * maxFrameLength];
    float reverbSendBus[maxFrameLength];
    float delaySendBus[maxFrameLength];
    float mainMix[2 * maxFrameLength];
    float auxBus1[2 * maxFrameLength];
    float auxBus2[2 * maxFrameLength];
    // How the voices render: on their own in their channel's turn (scalar), or with their filters
    // side by side in vector lanes ahead of the channels, every voice that reads no aux bus into
    // its own signal buffer. Both give the same bits. lanePathChoice is kept by synthInit like
    // the seed: 0 for the widest path the processor runs, otherwise the path plus one.
    int32_t lanePathChoice;
    LanePath lanePath;
    LaneWidths laneWidths;             // no kernels on the scalar path
    uint8_t voiceRendered[voiceCount]; // this frame's signal is waiting in voiceSignals
    float voiceSignals[voiceCount][maxFrameLength];
    float voiceSeconds[voiceCount][maxFrameLength];
    VoiceLaneBlock laneBlock;
    Speech speechState;
    int32_t meterMode;
    float channelLevels[channelCount][2];
    // Each channel's signal as its peak meter sees it, kept until every channel has rendered:
    // the meters then run side by side (meterPeaks).
    float meterInputs[channelCount][2 * maxFrameLength];
    float mainLevels[2];
};

// Mixes the signal of voice v, rendered ahead of the channels (which happens only on a lane path),
// into a channel's buffer with that path's widest kernels.
inline void mixRenderedVoice(const Synth& synth, int v, float* buffer, int count)
{
    const Voice& voice = synth.voices[v];
    synth.laneWidths.kernels[synth.laneWidths.count - 1]->mixRamped(synth.voiceSignals[v], voice.panLeft,
                                                                    voice.panRight, buffer, count);
}
