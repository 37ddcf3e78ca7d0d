/*
 * Stereo modulated delay over two rings the caller owns, each mask + 1 floats long. attachLines
 * hands over the rings, initialise clears them with the write position and phase, set turns
 * parameter values into gains, base delays and modulation steps, and both renders run
 * renderDelayFrames. attachLines must come before initialise, since initialise clears mask + 1
 * floats of each ring.
 */
#include "synth/effects/moddelay.h"
#include "synth/dsp/clones.h"

#include <cmath>
#include <cstring>

void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask)
{
    delay.leftLine = leftLine;
    delay.rightLine = rightLine;
    delay.mask = mask;
    // Forgetting the last inputs makes the next set recompute everything, because the delay scale
    // depends on the new mask.
    forget(delay.lastInputs);
}

void initialise(ModDelay& delay)
{
    delay.writePosition = 0;
    delay.phase = 0;
    forget(delay.lastInputs);
    std::memset(delay.leftLine, 0, sizeof(float) * (delay.mask + 1));
    std::memset(delay.rightLine, 0, sizeof(float) * (delay.mask + 1));
}

void set(ModDelay& delay, const float* values, const SampleRateConstants& rate)
{
    if (unchanged(delay.lastInputs, values, rate.rateScale))
        return;
    delay.wetGain = (values[modDelaySlot::amount] - 64.0f) / 64.0f;
    // Amount 96 gives a wet gain of 0.5 and a dry gain of 0.5, while amount 0 gives -1 wet and no
    // dry.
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
    // The doubling is unsigned, so it wraps modulo 2^32 and the offset stays within one phase
    // cycle.
    delay.rightPhaseOffset = static_cast<int32_t>(halfOffset * 2u);
}

GLIMMER_CLONED void renderChannel(ModDelay& delay, float* samples, int count)
{
    // The channel form works in place on the same frames.
    renderDelayFrames<true>(delay, samples, samples, count);
}

GLIMMER_CLONED void renderGlobal(ModDelay& delay, const float* delaySendBus, float* mainMix, int count)
{
    renderDelayFrames<false>(delay, delaySendBus, mainMix, count);
}
