#include "synth/engine/channel.h"

#include <bit>

#include "synth/dsp/fast_math.h"
#include "synth/dsp/parameter_layout.h"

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
    constexpr float headroom = 0.6f;
    channel.aux1Receive = slotFraction(slots[channelSlot::aux1Receive]);
    channel.aux2Receive = slotFraction(slots[channelSlot::aux2Receive]);
    channel.aux1Send = slotFraction(slots[channelSlot::aux1Send]) * headroom;
    channel.aux2Send = slotFraction(slots[channelSlot::aux2Send]) * headroom;
    channel.volume = slotFraction(slots[channelSlot::volume]) * headroom;
    // Reverb and delay sends are post-fader.
    channel.reverbSend = slotFraction(slots[channelSlot::reverbSend]) * headroom * channel.volume;
    channel.delaySend = slotFraction(slots[channelSlot::delaySend]) * headroom * channel.volume;
    channel.effectOrder = dsp::roundToInt(slots[channelSlot::effectOrder]);
    set(channel.distortion, slots + channelSlot::distortion, rate);
    set(channel.modDelay, slots + channelSlot::modDelay, rate);
    set(channel.compressor, slots + channelSlot::compressor);
    set(channel.boost, slots[channelSlot::boost], rate);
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
