#include "synth/engine/frame.h"

#include <cstring>
#include <iterator>

#include "synth/engine/level_meter.h"
#include "synth/engine/modulation.h"
#include "synth/engine/strip_lanes.h"
#include "synth/engine/synth_instance.h"

namespace {

// Each channel's voices in voice order, gathered once per frame: the owners do not change while
// the channels render.
struct ChannelVoices {
    int voices[channelCount][voiceCount];
    int counts[channelCount];
};

void gatherChannelVoices(const Synth& synth, ChannelVoices& lists)
{
    for (int c = 0; c < channelCount; ++c)
        lists.counts[c] = 0;
    for (int v = 0; v < voiceCount; ++v) {
        const int32_t channel = synth.voiceChannel[v];
        if (channel >= 0 && channel < channelCount)
            lists.voices[channel][lists.counts[channel]++] = v;
    }
}

// Voices gathered for one lane render; each is marked as rendered ahead of its channel's mix.
struct LaneVoices {
    Voice* voices[voiceCount];
    float* outputs[voiceCount];
    float* seconds[voiceCount];
    int used = 0;

    void add(Synth& synth, int v)
    {
        voices[used] = &synth.voices[v];
        outputs[used] = synth.voiceSignals[v];
        seconds[used] = synth.voiceSeconds[v];
        synth.voiceRendered[v] = 1;
        ++used;
    }

    // The aux buses are those the voices' aux oscillators read, or null where none reads them.
    void render(Synth& synth, int count, const float* auxBus1, const float* auxBus2) const
    {
        const VoiceLaneSet set = {voices, outputs, seconds, used, auxBus1, auxBus2};
        synth.laneWidths.render(set, count, synth.rate, synth.laneWidths, synth.laneBlock);
    }
};

// On a lane path, the channel's voices that read the aux buses, in lanes as the others were
// ahead of the channels: in the channel's turn, when the lower channels have sent to the buses.
void renderAuxVoices(Synth& synth, const int* voices, int voiceTotal, int count)
{
    if (synth.laneWidths.render == nullptr)
        return;
    LaneVoices aux;
    for (int i = 0; i < voiceTotal; ++i) {
        if (!synth.voiceRendered[voices[i]])
            aux.add(synth, voices[i]);
    }
    if (aux.used != 0)
        aux.render(synth, count, synth.auxBus1, synth.auxBus2);
}

// True when the channel's signal waits in meterInputs for its peak meter.
bool renderChannel(Synth& synth, int channel, const int* voices, int voiceTotal, int count)
{
    if (voiceTotal == 0) {
        synth.channelLevels[channel][0] = 0.0f;
        synth.channelLevels[channel][1] = 0.0f;
        return false;
    }
    std::memset(synth.channelBuffer, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    const VoiceBuffers voiceBuffers = {synth.voiceBuffers, synth.voiceBuffers + maxFrameLength, synth.channelBuffer,
                                       synth.auxBus1, synth.auxBus2};
    renderAuxVoices(synth, voices, voiceTotal, count);
    for (int i = 0; i < voiceTotal; ++i) {
        const int v = voices[i];
        if (synth.voiceRendered[v])
            mixRenderedVoice(synth, v, synth.channelBuffer, count);
        else
            render(synth.voices[v], voiceBuffers, count, synth.rate);
    }
    // The speech takes the channel's voices as its source and replaces them.
    if (channel == speechChannel)
        render(synth.speechState, synth.channelBuffer, count);
    const ChannelBuses buses = {synth.channelBuffer, synth.reverbSendBus, synth.delaySendBus, synth.auxBus1,
                                synth.auxBus2,       synth.mainMix,       synth.voiceBuffers};
    render(synth.channels[channel], buses, count, synth.rate);
    // Taken after the strip and before the channel volume.
    if (synth.meterMode != 0) {
        meterLevels(synth.meterMode, synth.channelLevels[channel], synth.channelBuffer, count);
        return false;
    }
    std::memcpy(synth.meterInputs[channel], synth.channelBuffer, sizeof(float) * 2 * static_cast<size_t>(count));
    return true;
}

// Ahead of the channels, the signal of every sounding voice that reads no aux bus, with the
// filters in lanes; the channels then only mix these in voice order. A voice that picks up an aux
// bus still renders in its channel's turn, after the lower channels have sent to the buses.
void renderVoiceSignals(Synth& synth, int count)
{
    std::memset(synth.voiceRendered, 0, sizeof synth.voiceRendered);
    if (synth.laneWidths.render == nullptr)
        return;
    LaneVoices ahead;
    for (int v = 0; v < voiceCount; ++v) {
        const int32_t channel = synth.voiceChannel[v];
        if (channel >= 0 && channel < channelCount && !readsAuxBuses(synth.voices[v]))
            ahead.add(synth, v);
    }
    ahead.render(synth, count, nullptr, nullptr);
}

// A channel whose strip ran in lanes: its output, in meterInputs, goes to the buses in the
// channel's turn. True, as for renderChannel, when it waits there for its peak meter.
bool sendLanedChannel(Synth& synth, int channel, int count)
{
    float* x = synth.meterInputs[channel];
    const ChannelBuses buses = {
        x, synth.reverbSendBus, synth.delaySendBus, synth.auxBus1, synth.auxBus2, synth.mainMix, synth.voiceBuffers};
    renderSends(synth.channels[channel], buses, count);
    if (synth.meterMode == 0)
        return true;
    meterLevels(synth.meterMode, synth.channelLevels[channel], x, count);
    return false;
}

void renderMasterChain(Synth& synth, int count)
{
    const LaneWidths& lanes = synth.laneWidths;
    render(synth.reverb, synth.reverbSendBus, synth.mainMix, count,
           lanes.count > 0 ? lanes.kernels[lanes.count - 1]->reverb : renderSides);
    const auto laneDelay = lanes.count > 0 ? lanes.kernels[lanes.count - 1]->globalDelay : nullptr;
    const int done = laneDelay != nullptr ? laneDelay(synth.globalDelay, synth.delaySendBus, synth.mainMix, count) : 0;
    renderGlobal(synth.globalDelay, synth.delaySendBus + done, synth.mainMix + 2 * done, count - done);
    // On a lane path the rest of the chain runs in one loop, where the main meter reads peaks.
    if (lanes.count > 0 && synth.meterMode == 0) {
        lanes.kernels[lanes.count - 1]->master(synth.masterFilter, synth.masterDcFilter, synth.masterCompressor,
                                               synth.mainLevels, synth.mainMix, count, synth.rate.dcCoefficient);
        return;
    }
    render(synth.masterFilter, synth.masterDcFilter, synth.mainMix, count, synth.rate);
    // The voice buffers are free at this point of the frame and serve as detector scratch.
    render(synth.masterCompressor, synth.mainMix, count, synth.voiceBuffers);
    meterLevels(synth.meterMode, synth.mainLevels, synth.mainMix, count);
}

} // namespace

static_assert(std::size(DeferredSines{}.angles) >= 2 * voiceCount, "every voice's two LFOs can wait for a sine");

void controlUpdate(Synth& synth)
{
    // On a lane path the sine LFOs take their sines together, in the lanes, once every voice has
    // ticked: nothing reads an LFO's output before the channel passes.
    const LaneWidths& lanes = synth.laneWidths;
    DeferredSines deferred;
    deferred.count = 0;
    for (int v = 0; v < voiceCount; ++v) {
        if (synth.voiceChannel[v] < 0)
            continue;
        voicePass(synth, v);
        if (lanes.tick != nullptr)
            lanes.tick(synth.voices[v], synth.rate, deferred);
        else
            tick(synth.voices[v], synth.rate);
        if (isFinished(synth.voices[v]))
            synth.voiceChannel[v] = -1;
    }
    if (deferred.count > 0)
        lanes.finishSines(deferred, lanes);
    for (int c = 0; c < channelCount; ++c)
        channelPass(synth, c);
    tick(synth.speechState);
}

void renderFrame(Synth& synth)
{
    const int count = synth.rate.frameLength;
    std::memset(synth.mainMix, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    std::memset(synth.reverbSendBus, 0, sizeof(float) * static_cast<size_t>(count));
    std::memset(synth.delaySendBus, 0, sizeof(float) * static_cast<size_t>(count));
    std::memset(synth.auxBus1, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    std::memset(synth.auxBus2, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    renderVoiceSignals(synth, count);
    // In index order: a channel hears on the aux buses only what lower channels sent.
    float* levels[channelCount];
    const float* meterInputs[channelCount];
    int metered = 0;
    ChannelVoices lists;
    gatherChannelVoices(synth, lists);
    bool laned[channelCount];
    renderStripLanes(synth, lists.voices, lists.counts, laned, count);
    for (int c = 0; c < channelCount; ++c) {
        const bool waits = laned[c] ? sendLanedChannel(synth, c, count)
                                    : renderChannel(synth, c, lists.voices[c], lists.counts[c], count);
        if (waits) {
            levels[metered] = synth.channelLevels[c];
            meterInputs[metered++] = synth.meterInputs[c];
        }
    }
    meterPeaks(levels, meterInputs, metered, count);
    renderMasterChain(synth, count);
}
