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

namespace {

// The strip's stages in one loop per block, frame by frame: each stage's recursion is a chain of
// dependent float operations, and run side by side the chains overlap instead of following one
// another. Every stage does exactly what its own render does, in the same order for each frame,
// so the result is that of running the stages one block after another. The modes are template
// arguments, chosen once per block from the tables below.

// The DC filter, then the compressor unless it is off.
template <int detector>
void renderFront(Channel& channel, float* x, int count, const SampleRateConstants& rate)
{
    DcFilter& dc = channel.dcFilter1;
    const float r = rate.dcCoefficient;
    float x1Left = dc.lastInputLeft, y1Left = dc.lastOutputLeft;
    float x1Right = dc.lastInputRight, y1Right = dc.lastOutputRight;
    CompressorRun compressor(channel.compressor);
    for (int i = 0; i < count; ++i) {
        float left = dcFilterStep(x[2 * i], x1Left, y1Left, r);
        float right = dcFilterStep(x[2 * i + 1], x1Right, y1Right, r);
        if constexpr (detector != compressorOff)
            compressor.step<detector>(left, right);
        x[2 * i] = left;
        x[2 * i + 1] = right;
    }
    dc.lastInputLeft = x1Left;
    dc.lastOutputLeft = y1Left;
    dc.lastInputRight = x1Right;
    dc.lastOutputRight = y1Right;
    if constexpr (detector != compressorOff)
        compressor.finish(channel.compressor);
}

using FrontRenderer = void (*)(Channel&, float*, int, const SampleRateConstants&);
constexpr FrontRenderer frontRenderers[5] = {renderFront<compressorPeakLinked>, renderFront<compressorRmsLinked>,
                                             renderFront<compressorPeakSeparate>, renderFront<compressorRmsSeparate>,
                                             renderFront<compressorOff>};

// After the distortion: the second DC filter, then the chorus (when on), which keeps the
// anti-denormal bias on its dry path.
template <bool chorusOn>
void renderBack(Channel& channel, float* x, int count, const SampleRateConstants& rate)
{
    DcFilter& dc = channel.dcFilter2;
    const float r = rate.dcCoefficient;
    float x1Left = dc.lastInputLeft, y1Left = dc.lastOutputLeft;
    float x1Right = dc.lastInputRight, y1Right = dc.lastOutputRight;
    ModDelay& delay = channel.modDelay;
    const ModDelayRun<true> chorus(delay);
    uint32_t position = delay.writePosition;
    uint32_t phase = delay.phase;
    const uint32_t increment = delay.phaseIncrement;
    for (int i = 0; i < count; ++i) {
        const float left = dcFilterStep(x[2 * i], x1Left, y1Left, r);
        const float right = dcFilterStep(x[2 * i + 1], x1Right, y1Right, r);
        if constexpr (chorusOn) {
            chorus.run(position, phase, left + antiDenormal, right + antiDenormal, x[2 * i], x[2 * i + 1]);
            phase += increment;
            position = (position + 1) & chorus.mask;
        } else {
            x[2 * i] = left;
            x[2 * i + 1] = right;
        }
    }
    dc.lastInputLeft = x1Left;
    dc.lastOutputLeft = y1Left;
    dc.lastInputRight = x1Right;
    dc.lastOutputRight = y1Right;
    if constexpr (chorusOn) {
        delay.writePosition = position;
        delay.phase = phase;
    }
}

// A wet gain of zero switches the chorus off and freezes its rings, phase and position.
inline bool chorusOn(const ModDelay& delay) { return delay.wetGain != 0.0f; }

} // namespace

void render(Channel& channel, const ChannelBuses& buses, int count, const SampleRateConstants& rate)
{
    float* x = buses.channelBuffer;
    if (!isOff(channel.aux1Receive))
        addStereo(x, buses.auxBus1, channel.aux1Receive, count);
    if (!isOff(channel.aux2Receive))
        addStereo(x, buses.auxBus2, channel.aux2Receive, count);
    frontRenderers[compressorDetector(channel.compressor)](channel, x, count, rate);
    render(channel.boost, x, count);
    if (channel.effectOrder == 0) {
        renderStereo(channel.distortion, x, x, count);
        (chorusOn(channel.modDelay) ? renderBack<true> : renderBack<false>)(channel, x, count, rate);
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
