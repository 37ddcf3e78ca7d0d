// Stereo modulating delay: the chorus/flanger of every channel strip and the global delay
// that the delay send bus feeds. Both share the record, the set operation and the sample core.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include <cstdint>

#include "synth/dsp/fast_math.h"
#include "synth/dsp/last_inputs.h"
#include "synth/dsp/sample_rate.h"

struct ModDelay {
    float* leftLine; // rings owned by the synthesizer instance
    float* rightLine;
    uint32_t mask; // ring length - 1; ring lengths are powers of two
    uint32_t writePosition;
    int32_t leftBaseDelay;    // samples
    int32_t rightBaseDelay;   // samples
    uint32_t phase;           // LFO phase, 2^32 per cycle
    uint32_t phaseIncrement;  // per sample
    int32_t rightPhaseOffset; // added to phase for the right line
    int32_t modDepth;         // samples, 0..1023 for parameters up to 128
    float feedbackGain;
    float dryGain;
    float wetGain;
    LastInputs<modDelaySlot::count + 1> lastInputs; // the seven values, rate scale
};

constexpr int modDelayParameterCount = modDelaySlot::count;

// The rings belong to the synthesizer instance; they are handed over before initialise.
void attachLines(ModDelay& delay, float* leftLine, float* rightLine, uint32_t mask);
void initialise(ModDelay& delay);
// values: amount, feedback, left delay, right delay, rate, depth, stereo phase (0..128)
void set(ModDelay& delay, const float* values, const SampleRateConstants& rate);
// In place on interleaved stereo frames; the dry path keeps the anti-denormal bias.
void renderChannel(ModDelay& delay, float* samples, int count);
// Reads the mono send bus and adds the wet output alone into the interleaved main mix.
void renderGlobal(ModDelay& delay, const float* delaySendBus, float* mainMix, int count);

// Where a modulated read falls: whole samples back and the weight of the newer neighbour.
struct ModDelayTap {
    uint32_t delay; // whole samples
    float newerWeight;
};

// The LFO is an integer triangle: the phase doubled, folded down by complementing in the
// second half cycle. Its product with the depth is a 32.32 fixed-point delay.
inline ModDelayTap modDelayTap(uint32_t phase, int32_t baseDelay, int32_t depth)
{
    uint32_t triangle = phase << 1;
    if (phase & 0x80000000u)
        triangle = ~triangle;
    const uint64_t product = static_cast<uint64_t>(triangle) * static_cast<uint32_t>(depth);
    const float fraction = dsp::phaseToUnit(static_cast<uint32_t>(product));
    return {static_cast<uint32_t>(baseDelay) + static_cast<uint32_t>(product >> 32), 2.0f - (1.0f + fraction)};
}

inline float modDelayRead(const float* line, uint32_t index, uint32_t mask, float newerWeight)
{
    const float older = line[index & mask];
    const float newer = line[(index + 1) & mask];
    return older + (newer - older) * newerWeight;
}

// Whether a render that takes lanes frames side by side can run the delay: it is on, and both base
// delays reach past lanes frames, so that no frame of such a vector reads what another frame of it
// writes (the left line's newer neighbour lies a sample closer than the right one's). The reads
// must stay short of the ring's length as well.
inline bool delayFitsLanes(const ModDelay& delay, int lanes)
{
    const uint32_t longest =
        static_cast<uint32_t>(delay.leftBaseDelay > delay.rightBaseDelay ? delay.leftBaseDelay : delay.rightBaseDelay) +
        static_cast<uint32_t>(delay.modDepth);
    return delay.wetGain != 0.0f && delay.leftBaseDelay >= lanes + 1 && delay.rightBaseDelay >= lanes &&
           delay.modDepth >= 0 && longest + 2 <= delay.mask;
}

// The delay's settings in locals for a block; run is one sample of both lines, right first (a
// channel strip calls it in the same loop as its other stages). The left line reads one sample
// later than the right one, so equal base delays still differ by a sample between the sides.
// With withDry false the dry term is left out entirely, as the global delay adds only its wet
// signal.
template <bool withDry>
struct ModDelayRun {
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

    explicit ModDelayRun(const ModDelay& d)
        : left(d.leftLine), right(d.rightLine), mask(d.mask), leftBaseDelay(d.leftBaseDelay),
          rightBaseDelay(d.rightBaseDelay), rightPhaseOffset(static_cast<uint32_t>(d.rightPhaseOffset)),
          modDepth(d.modDepth), feedbackGain(d.feedbackGain), dryGain(d.dryGain), wetGain(d.wetGain)
    {
    }

    [[gnu::always_inline]] inline void run(uint32_t position, uint32_t phase, float xLeft, float xRight, float& outLeft,
                                           float& outRight) const
    {
        const ModDelayTap tapRight = modDelayTap(phase + rightPhaseOffset, rightBaseDelay, modDepth);
        const float wetRight = modDelayRead(right, position - tapRight.delay - 1, mask, tapRight.newerWeight);
        outRight = withDry ? dryGain * xRight + wetGain * wetRight : wetGain * wetRight;
        right[position] = xRight + feedbackGain * wetRight;

        const ModDelayTap tapLeft = modDelayTap(phase, leftBaseDelay, modDepth);
        const float wetLeft = modDelayRead(left, position - tapLeft.delay, mask, tapLeft.newerWeight);
        outLeft = withDry ? dryGain * xLeft + wetGain * wetLeft : wetGain * wetLeft;
        left[position] = xLeft + feedbackGain * wetLeft;
    }
};

// The frame loop of renderChannel (channel: in place on interleaved stereo frames, input and
// output the same) and of renderGlobal (the mono send bus in, the wet signal alone added into the
// interleaved main mix); the lane renders finish their blocks with it.
template <bool channel>
[[gnu::always_inline]] inline void renderDelayFrames(ModDelay& delay, const float* input, float* output, int count)
{
    // A wet gain of zero switches the effect off and freezes rings, phase and position.
    if (delay.wetGain == 0.0f)
        return;
    const ModDelayRun<channel> core(delay);
    uint32_t position = delay.writePosition;
    uint32_t phase = delay.phase;
    const uint32_t increment = delay.phaseIncrement;
    for (int i = 0; i < count; ++i) {
        float* frame = output + 2 * i;
        if constexpr (channel) {
            core.run(position, phase, input[2 * i] + antiDenormal, input[2 * i + 1] + antiDenormal, frame[0], frame[1]);
        } else {
            const float x = input[i] + antiDenormal;
            float outLeft;
            float outRight;
            core.run(position, phase, x, x, outLeft, outRight);
            frame[0] += outLeft;
            frame[1] += outRight;
        }
        phase += increment;
        position = (position + 1) & core.mask;
    }
    delay.writePosition = position;
    delay.phase = phase;
}
