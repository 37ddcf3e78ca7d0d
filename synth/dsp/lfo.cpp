#include "synth/dsp/lfo.h"

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"

#include <chrono>

#if defined(__x86_64__) || defined(_M_X64)
#include <x86intrin.h>
#endif

namespace {

// Low 32 bits of a free-running high-resolution counter, so that every LFO's random sequence
// starts somewhere different from run to run.
uint32_t freeRunningSeed()
{
#if defined(__x86_64__) || defined(_M_X64)
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Unipolar shape values in [0, 1) from the phase at the start of the tick.
using Shape = float (*)(LFO&);

float sawShape(LFO& lfo) { return dsp::phaseToUnit(lfo.phase); }

float triangleShape(LFO& lfo)
{
    uint32_t t = lfo.phase << 1;
    if (lfo.phase & 0x80000000u)
        t = ~t;
    return dsp::phaseToUnit(t);
}

float pulseShape(LFO& lfo) { return lfo.phase < 0x80000000u ? 0.0f : dsp::phaseToUnit(0xFFFFFFFFu); }

float sineFromWave(float sine) { return sine * 0.5f + 0.5f; }

float sineShape(LFO& lfo) { return sineFromWave(dsp::sineFast(sineAngle(lfo))); }

// A new value whenever the phase has wrapped since the last tick; key sync forces one by
// setting lastPhase to the largest phase.
float sampleAndHoldShape(LFO& lfo)
{
    if (lfo.phase < lfo.lastPhase)
        lfo.randomValue = dsp::lcgNext(lfo.randomValue);
    lfo.lastPhase = lfo.phase;
    return dsp::phaseToUnit(lfo.randomValue);
}

constexpr Shape shapes[8] = {sawShape,           triangleShape, pulseShape, sineShape,
                             sampleAndHoldShape, sawShape,      sawShape,   sawShape};

} // namespace

void initialise(LFO& lfo, const LfoSeed& seed)
{
    lfo.phase = 0;
    lfo.lastPhase = 0;
    lfo.randomValue = seed.fixed != 0 ? seed.value : freeRunningSeed();
    forget(lfo.lastParameters);
}

void set(LFO& lfo, const float* parameters)
{
    if (unchanged(lfo.lastParameters, parameters))
        return;
    lfo.mode = dsp::roundToInt(parameters[lfoSlot::mode]);
    lfo.keySync = dsp::roundToInt(parameters[lfoSlot::keySync]);
    lfo.envelopeMode = dsp::roundToInt(parameters[lfoSlot::envelopeMode]);
    lfo.increment = static_cast<uint32_t>(
        dsp::roundToInt(dsp::exp2Span10(slotFraction(parameters[lfoSlot::rate])) * 2147483648.0f * 0.5f));
    // Phase 128 overflows the rounding to 0x80000000, which doubles to 0.
    lfo.startPhase =
        2u * static_cast<uint32_t>(dsp::roundToInt(slotFraction(parameters[lfoSlot::phase]) * 2147483648.0f));
    const int32_t polarity = dsp::roundToInt(parameters[lfoSlot::polarity]) & 0xFF;
    const float a = parameters[lfoSlot::amplification];
    lfo.amplitude = polarity == 1 ? -a : a;
    lfo.offset = polarity == 2 ? -a * 0.5f : 0.0f;
}

void keySync(LFO& lfo)
{
    if (lfo.keySync == 0)
        return;
    lfo.phase = lfo.startPhase;
    lfo.lastPhase = 0xFFFFFFFFu;
}

namespace {

// The rest of a tick from the shape's value s.
void finishTick(LFO& lfo, float s)
{
    lfo.output = s * lfo.amplitude + lfo.offset;
    const uint32_t advanced = lfo.phase + lfo.increment;
    // In envelope mode the end of the cycle pins the phase at its last value; every later
    // tick wraps it again and pins it again.
    if (advanced < lfo.phase && lfo.envelopeMode != 0)
        lfo.phase = 0xFFFFFFFFu;
    else
        lfo.phase = advanced;
}

} // namespace

void tick(LFO& lfo) { finishTick(lfo, shapes[lfo.mode & 7](lfo)); }

bool usesSine(const LFO& lfo) { return (lfo.mode & 7) == 3; }

void tickWithSine(LFO& lfo, float sine) { finishTick(lfo, sineFromWave(sine)); }
