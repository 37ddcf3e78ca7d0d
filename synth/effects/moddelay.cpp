#include "synth/effects/moddelay.h"

#include <cmath>
#include <cstring>

#include "synth/dsp/fast_math.h"

void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask)
{
    delay.leftLine = leftLine;
    delay.rightLine = rightLine;
    delay.mask = mask;
}

void initialise(ModDelay& delay)
{
    delay.writePosition = 0;
    delay.phase = 0;
    std::memset(delay.leftLine, 0, sizeof(float) * (delay.mask + 1));
    std::memset(delay.rightLine, 0, sizeof(float) * (delay.mask + 1));
}

void set(ModDelay& delay, const float* values, const SampleRateConstants& rate)
{
    delay.wetGain = (values[modDelaySlot::amount] - 64.0f) / 64.0f;
    delay.dryGain = 1.0f - std::fabs(delay.wetGain);
    delay.feedbackGain = (values[modDelaySlot::feedback] - 64.0f) / 64.0f;
    // 1023 samples of every ring stay free for the modulation depth.
    const float delayScale = slotFraction(static_cast<float>(delay.mask - 1023));
    delay.leftBaseDelay = dsp::roundToInt(values[modDelaySlot::leftDelay] * delayScale);
    delay.rightBaseDelay = dsp::roundToInt(values[modDelaySlot::rightDelay] * delayScale);
    // 1973915.5 per sample at 44.1 kHz is 20.2678 Hz at the top of the ten octaves.
    const float increment = dsp::exp2Span10(slotFraction(values[modDelaySlot::rate])) * 1973915.5f * rate.rateScale;
    delay.phaseIncrement = static_cast<uint32_t>(dsp::roundToInt(increment));
    delay.modDepth = dsp::roundToInt(slotFraction(values[modDelaySlot::depth]) * 1023.0f);
    // Twice a rounded half-range value: the offset covers a full cycle in 2^31 steps of two.
    const uint32_t halfOffset =
        static_cast<uint32_t>(dsp::roundToInt(slotFraction(values[modDelaySlot::stereoPhase] - 64.0f) * 2147483648.0f));
    delay.rightPhaseOffset = static_cast<int32_t>(halfOffset * 2u);
}

namespace {

struct DelayTap {
    uint32_t delay; // whole samples
    float newerWeight;
};

// The LFO is an integer triangle: the phase doubled, folded down by complementing in the
// second half cycle. Its product with the depth is a 32.32 fixed-point delay.
inline DelayTap modulatedDelay(uint32_t phase, int32_t baseDelay, int32_t depth)
{
    uint32_t triangle = phase << 1;
    if (phase & 0x80000000u)
        triangle = ~triangle;
    const uint64_t product = static_cast<uint64_t>(triangle) * static_cast<uint32_t>(depth);
    const float fraction = dsp::phaseToUnit(static_cast<uint32_t>(product));
    return {static_cast<uint32_t>(baseDelay) + static_cast<uint32_t>(product >> 32), 2.0f - (1.0f + fraction)};
}

inline float readLine(const float* line, uint32_t index, uint32_t mask, float newerWeight)
{
    const float older = line[index & mask];
    const float newer = line[(index + 1) & mask];
    return older + (newer - older) * newerWeight;
}

// One sample of both lines, right first. The left line reads one sample later than the right
// one, so equal base delays still differ by a sample between the sides. With withDry false
// the dry term is left out entirely, as the global delay adds only its wet signal.
template <bool withDry>
struct Core {
    float* left;
    float* right;
    uint32_t mask;
    int32_t leftBaseDelay;
    int32_t rightBaseDelay;
    uint32_t rightPhaseOffset;
    int32_t modDepth;
    float feedbackGain;
    float dryGain;
    float wetGain;

    explicit Core(const ModDelay& d)
        : left(d.leftLine), right(d.rightLine), mask(d.mask), leftBaseDelay(d.leftBaseDelay),
          rightBaseDelay(d.rightBaseDelay), rightPhaseOffset(static_cast<uint32_t>(d.rightPhaseOffset)),
          modDepth(d.modDepth), feedbackGain(d.feedbackGain), dryGain(d.dryGain), wetGain(d.wetGain)
    {
    }

    inline void run(uint32_t position, uint32_t phase, float xLeft, float xRight, float& outLeft, float& outRight) const
    {
        const DelayTap tapRight = modulatedDelay(phase + rightPhaseOffset, rightBaseDelay, modDepth);
        const float wetRight = readLine(right, position - tapRight.delay - 1, mask, tapRight.newerWeight);
        outRight = withDry ? dryGain * xRight + wetGain * wetRight : wetGain * wetRight;
        right[position] = xRight + feedbackGain * wetRight;

        const DelayTap tapLeft = modulatedDelay(phase, leftBaseDelay, modDepth);
        const float wetLeft = readLine(left, position - tapLeft.delay, mask, tapLeft.newerWeight);
        outLeft = withDry ? dryGain * xLeft + wetGain * wetLeft : wetGain * wetLeft;
        left[position] = xLeft + feedbackGain * wetLeft;
    }
};

} // namespace

void renderChannel(ModDelay& delay, float* samples, int count)
{
    // A wet gain of zero switches the effect off and freezes rings, phase and position.
    if (delay.wetGain == 0.0f)
        return;
    const Core<true> core(delay);
    uint32_t position = delay.writePosition;
    uint32_t phase = delay.phase;
    const uint32_t increment = delay.phaseIncrement;
    for (int i = 0; i < count; ++i) {
        float* frame = samples + 2 * i;
        core.run(position, phase, frame[0] + antiDenormal, frame[1] + antiDenormal, frame[0], frame[1]);
        phase += increment;
        position = (position + 1) & core.mask;
    }
    delay.writePosition = position;
    delay.phase = phase;
}

void renderGlobal(ModDelay& delay, const float* delaySendBus, float* mainMix, int count)
{
    if (delay.wetGain == 0.0f)
        return;
    const Core<false> core(delay);
    uint32_t position = delay.writePosition;
    uint32_t phase = delay.phase;
    const uint32_t increment = delay.phaseIncrement;
    for (int i = 0; i < count; ++i) {
        const float x = delaySendBus[i] + antiDenormal;
        float outLeft;
        float outRight;
        core.run(position, phase, x, x, outLeft, outRight);
        mainMix[2 * i] += outLeft;
        mainMix[2 * i + 1] += outRight;
        phase += increment;
        position = (position + 1) & core.mask;
    }
    delay.writePosition = position;
    delay.phase = phase;
}
