#include "synth/engine/channel.h"

#include <bit>

#include "synth/dsp/fast_math.h"

void initialise(Channel& channel)
{
    initialise(channel.distortion);
    initialise(channel.modDelay);
    initialise(channel.compressor);
    initialise(channel.boost);
    initialise(channel.dcFilter1);
    initialise(channel.dcFilter2);
}

void set(Channel& channel, const float* slots, const SampleRateConstants& rate)
{
    constexpr float perStep = 0.0078125f; // one slot step of 128
    constexpr float headroom = 0.6f;
    channel.aux1Receive = slots[1] * perStep;
    channel.aux2Receive = slots[2] * perStep;
    channel.aux1Send = slots[3] * perStep * headroom;
    channel.aux2Send = slots[4] * perStep * headroom;
    channel.volume = slots[0] * perStep * headroom;
    // Reverb and delay sends are post-fader.
    channel.reverbSend = slots[5] * perStep * headroom * channel.volume;
    channel.delaySend = slots[6] * perStep * headroom * channel.volume;
    channel.effectOrder = dsp::roundToInt(slots[7]);
    set(channel.distortion, slots + 9, rate);
    set(channel.modDelay, slots + 13, rate);
    set(channel.compressor, slots + 20);
    set(channel.boost, slots[8], rate);
}

namespace {

// Only +0.0 skips a pass: any other pattern, -0.0 included, can still change the sign of a
// zero sample, so it runs.
inline bool isOff(float gain) { return std::bit_cast<uint32_t>(gain) == 0u; }

void addStereo(float* destination, const float* source, float gain, int count)
{
    for (int i = 0; i < 2 * count; ++i)
        destination[i] += source[i] * gain;
}

void addMonoSum(float* bus, const float* x, float gain, int count)
{
    for (int i = 0; i < count; ++i)
        bus[i] += (x[2 * i] + x[2 * i + 1]) * gain;
}

} // namespace

void render(Channel& channel, const ChannelBuses& buses, int count, const SampleRateConstants& rate)
{
    float* x = buses.channelBuffer;
    if (!isOff(channel.aux1Receive))
        addStereo(x, buses.auxBus1, channel.aux1Receive, count);
    if (!isOff(channel.aux2Receive))
        addStereo(x, buses.auxBus2, channel.aux2Receive, count);
    renderStereo(channel.dcFilter1, x, x, count, rate);
    render(channel.compressor, x, count, buses.scratch);
    render(channel.boost, x, count);
    if (channel.effectOrder == 0) {
        renderStereo(channel.distortion, x, x, count);
        renderStereo(channel.dcFilter2, x, x, count, rate);
        renderChannel(channel.modDelay, x, count);
    } else {
        renderChannel(channel.modDelay, x, count);
        renderStereo(channel.distortion, x, x, count);
        renderStereo(channel.dcFilter2, x, x, count, rate);
    }
    // The sends leave x as it is, so the channel meter reads the strip output before volume.
    if (!isOff(channel.reverbSend))
        addMonoSum(buses.reverbSendBus, x, channel.reverbSend, count);
    if (!isOff(channel.delaySend))
        addMonoSum(buses.delaySendBus, x, channel.delaySend, count);
    if (!isOff(channel.aux1Send))
        addStereo(buses.auxBus1, x, channel.aux1Send, count);
    if (!isOff(channel.aux2Send))
        addStereo(buses.auxBus2, x, channel.aux2Send, count);
    addStereo(buses.mainMix, x, channel.volume, count);
}
