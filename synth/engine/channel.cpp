#include "synth/engine/channel.h"
#include "synth/dsp/clones.h"

#include <bit>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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

} // namespace

namespace {

// The strip's DC filters and chorus in one loop per block, frame by frame: each stage's
// recursion is a chain of dependent float operations, and run side by side the chains overlap
// instead of following one another. Every stage does exactly what its own render does, in the
// same order for each frame, so the result is that of running the stages one block after
// another. The choices are template arguments, made once per block.

// The chorus over a block, its write position and phase in locals; it takes each frame with the
// anti-denormal bias, as on its own.
struct ChorusBlock {
    ModDelay& delay;
    ModDelayRun<true> chorus;
    uint32_t increment;
    uint32_t position;
    uint32_t phase;

    explicit ChorusBlock(ModDelay& d)
        : delay(d), chorus(d), increment(d.phaseIncrement), position(d.writePosition), phase(d.phase)
    {
    }

    [[gnu::always_inline]] void step(float left, float right, float& outLeft, float& outRight)
    {
        chorus.run(position, phase, left + antiDenormal, right + antiDenormal, outLeft, outRight);
        phase += increment;
        position = (position + 1) & chorus.mask;
    }

    [[gnu::always_inline]] void finish() const
    {
        delay.writePosition = position;
        delay.phase = phase;
    }
};

// After the distortion: the second DC filter, then the chorus (when on), which keeps the
// anti-denormal bias on its dry path. With withFirstFilter the first DC filter runs ahead of
// them in the same loop, for a strip whose compressor, boost and distortion are all off and so
// leave nothing to do between the two filters.
template <bool withFirstFilter, bool chorusOn>
GLIMMER_CLONED void renderFiltersAndChorus(Channel& channel, float* x, int count, const SampleRateConstants& rate)
{
    const float r = rate.dcCoefficient;
    // The filters' states in local copies, which stay in registers over the block.
    DcFilter first = channel.dcFilter1;
    DcFilter second = channel.dcFilter2;
    ChorusBlock chorus(channel.modDelay);
    for (int i = 0; i < count; ++i) {
        float inLeft = x[2 * i];
        float inRight = x[2 * i + 1];
        if constexpr (withFirstFilter) {
            inLeft = dcFilterStep(inLeft, first.lastInputLeft, first.lastOutputLeft, r);
            inRight = dcFilterStep(inRight, first.lastInputRight, first.lastOutputRight, r);
        }
        const float left = dcFilterStep(inLeft, second.lastInputLeft, second.lastOutputLeft, r);
        const float right = dcFilterStep(inRight, second.lastInputRight, second.lastOutputRight, r);
        if constexpr (chorusOn) {
            chorus.step(left, right, x[2 * i], x[2 * i + 1]);
        } else {
            x[2 * i] = left;
            x[2 * i + 1] = right;
        }
    }
    if constexpr (withFirstFilter)
        channel.dcFilter1 = first;
    channel.dcFilter2 = second;
    if constexpr (chorusOn)
        chorus.finish();
}

// a where mask has all bits set, b where it has none.
inline float pickBits(uint32_t mask, float a, float b)
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// The chorus first with nothing before it but the first DC filter (compressor and boost off), and
// after it no distortion or the decimator: the two filters, the chorus and the decimator in one
// loop, frame by frame, so that the filters' recursions overlap each other and the chorus's reads.
// One loop serves both, to keep the program small.
GLIMMER_CLONED void renderFilterThenChorus(Channel& channel, float* x, int count, const SampleRateConstants& rate,
                                           bool decimate)
{
    const float r = rate.dcCoefficient;
    DcFilter first = channel.dcFilter1;
    DcFilter second = channel.dcFilter2;
    Distortion& distortion = channel.distortion;
    const uint32_t decimatorIncrement = distortion.decimatorIncrement;
    uint32_t counter = distortion.decimatorCounter;
    float holdLeft = distortion.holdLeft;
    float holdRight = distortion.holdRight;
    ChorusBlock chorus(channel.modDelay);
    for (int i = 0; i < count; ++i) {
        const float inLeft = dcFilterStep(x[2 * i], first.lastInputLeft, first.lastOutputLeft, r);
        const float inRight = dcFilterStep(x[2 * i + 1], first.lastInputRight, first.lastOutputRight, r);
        float left, right;
        chorus.step(inLeft, inRight, left, right);
        // The decimator takes a new sample whenever its counter wraps; without it, every frame.
        // Chosen by bits: as a branch, the wraps would be mispredicted.
        const uint32_t next = counter + decimatorIncrement;
        const uint32_t take = 0u - static_cast<uint32_t>(next < counter || !decimate);
        counter = next;
        holdLeft = pickBits(take, left, holdLeft);
        holdRight = pickBits(take, right, holdRight);
        x[2 * i] = dcFilterStep(holdLeft, second.lastInputLeft, second.lastOutputLeft, r);
        x[2 * i + 1] = dcFilterStep(holdRight, second.lastInputRight, second.lastOutputRight, r);
    }
    channel.dcFilter1 = first;
    channel.dcFilter2 = second;
    if (decimate) {
        distortion.decimatorCounter = counter;
        distortion.holdLeft = holdLeft;
        distortion.holdRight = holdRight;
    }
    chorus.finish();
}

// A wet gain of zero switches the chorus off and freezes its rings, phase and position.
inline bool chorusOn(const ModDelay& delay) { return delay.wetGain != 0.0f; }

// Neither the boost nor the distortion does anything. Distortion mode 0 copies its input, here
// in place: nothing at all.
inline bool boostAndDistortionOff(const Channel& channel)
{
    return channel.boost.boostAmount == 0 && (channel.distortion.mode & 15) == 0;
}

// Nothing between the two DC filters but, perhaps, the chorus.
inline bool filtersFirst(const Channel& channel) { return isOff(channel.compressor) && boostAndDistortionOff(channel); }

// The post-fader sends and the main mix in one pass over the strip output; each bus gets the
// same single addition per sample as from a pass of its own.
template <bool reverbOn, bool delayOn>
GLIMMER_CLONED void mixOut(const Channel& channel, const ChannelBuses& buses, int count)
{
    const float* x = buses.channelBuffer;
    float* reverbBus = buses.reverbSendBus;
    float* delayBus = buses.delaySendBus;
    float* mainMix = buses.mainMix;
    const float reverbSend = channel.reverbSend;
    const float delaySend = channel.delaySend;
    const float volume = channel.volume;
    int i = 0;
#if defined(__SSE2__)
    // Four frames at a time: the lefts and the rights gathered by shuffles, each lane with the
    // same operations as one frame below.
    const __m128 volumes = _mm_set1_ps(volume);
    for (; i + 4 <= count; i += 4) {
        const __m128 first = _mm_loadu_ps(x + 2 * i);
        const __m128 second = _mm_loadu_ps(x + 2 * i + 4);
        const __m128 sums = _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)),
                                       _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        if constexpr (reverbOn)
            _mm_storeu_ps(reverbBus + i,
                          _mm_add_ps(_mm_loadu_ps(reverbBus + i), _mm_mul_ps(sums, _mm_set1_ps(reverbSend))));
        if constexpr (delayOn)
            _mm_storeu_ps(delayBus + i,
                          _mm_add_ps(_mm_loadu_ps(delayBus + i), _mm_mul_ps(sums, _mm_set1_ps(delaySend))));
        _mm_storeu_ps(mainMix + 2 * i, _mm_add_ps(_mm_loadu_ps(mainMix + 2 * i), _mm_mul_ps(first, volumes)));
        _mm_storeu_ps(mainMix + 2 * i + 4, _mm_add_ps(_mm_loadu_ps(mainMix + 2 * i + 4), _mm_mul_ps(second, volumes)));
    }
#endif
    for (; i < count; ++i) {
        const float left = x[2 * i];
        const float right = x[2 * i + 1];
        if constexpr (reverbOn)
            reverbBus[i] += (left + right) * reverbSend;
        if constexpr (delayOn)
            delayBus[i] += (left + right) * delaySend;
        mainMix[2 * i] += left * volume;
        mainMix[2 * i + 1] += right * volume;
    }
}

using MixOut = void (*)(const Channel&, const ChannelBuses&, int);
constexpr MixOut mixOuts[2][2] = {{mixOut<false, false>, mixOut<false, true>},
                                  {mixOut<true, false>, mixOut<true, true>}};

} // namespace

void render(Channel& channel, const ChannelBuses& buses, int count, const SampleRateConstants& rate)
{
    float* x = buses.channelBuffer;
    if (!isOff(channel.aux1Receive))
        addStereo(x, buses.auxBus1, channel.aux1Receive, count);
    if (!isOff(channel.aux2Receive))
        addStereo(x, buses.auxBus2, channel.aux2Receive, count);
    const bool chorus = chorusOn(channel.modDelay);
    const int32_t distortion = channel.distortion.mode & 15;
    if (filtersFirst(channel) && (channel.effectOrder == 0 || !chorus)) {
        (chorus ? renderFiltersAndChorus<true, true> : renderFiltersAndChorus<true, false>)(channel, x, count, rate);
    } else if (!chorus && distortion == 0) {
        // Nothing but the compressor and the boost between the two filters: one pass for them all.
        render(channel.compressor, channel.dcFilter1, channel.boost, channel.dcFilter2, x, count, rate);
    } else if (channel.effectOrder != 0 && chorus && isOff(channel.compressor) && channel.boost.boostAmount == 0 &&
               (distortion == 0 || distortion == distortionMode::decimator)) {
        renderFilterThenChorus(channel, x, count, rate, distortion != 0);
    } else {
        render(channel.compressor, channel.dcFilter1, x, count, rate);
        render(channel.boost, x, count);
        if (channel.effectOrder == 0) {
            renderStereo(channel.distortion, x, x, count);
            (chorus ? renderFiltersAndChorus<false, true> : renderFiltersAndChorus<false, false>)(channel, x, count,
                                                                                                  rate);
        } else {
            renderChannel(channel.modDelay, x, count);
            renderStereo(channel.distortion, x, x, count);
            renderStereo(channel.dcFilter2, x, x, count, rate);
        }
    }
    renderSends(channel, buses, count);
}

void renderSends(const Channel& channel, const ChannelBuses& buses, int count)
{
    // The sends leave the strip output as it is, so the channel meter reads it before volume.
    const float* x = buses.channelBuffer;
    if (!isOff(channel.aux1Send))
        addStereo(buses.auxBus1, x, channel.aux1Send, count);
    if (!isOff(channel.aux2Send))
        addStereo(buses.auxBus2, x, channel.aux2Send, count);
    mixOuts[!isOff(channel.reverbSend)][!isOff(channel.delaySend)](channel, buses, count);
}

bool hearsAuxBuses(const Channel& channel) { return !isOff(channel.aux1Receive) || !isOff(channel.aux2Receive); }

bool onlyFilters(const Channel& channel) { return filtersFirst(channel) && !chorusOn(channel.modDelay); }

bool filtersThenChorus(const Channel& channel)
{
    return filtersFirst(channel) && (channel.effectOrder == 0 || !chorusOn(channel.modDelay));
}

bool compressorBetweenFilters(const Channel& channel)
{
    return !isOff(channel.compressor) && !chorusOn(channel.modDelay) && (channel.distortion.mode & 15) == 0;
}
