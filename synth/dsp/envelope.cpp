/*
 * Drives an envelope one tick at a time: tick runs the current state's step, which may switch
 * state and run the new state's step in the same tick, then scales the level by amplification into
 * output. set turns the parameters into per-tick increments and factors, and skips that work when
 * they match the previous ones.
 */
#include "synth/dsp/envelope.h"

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"

namespace {

// The level is clamped at ceiling at the end of attack and during sustain. A level falling below
// floorLevel is set to exactly 0 and the envelope goes off, since multiplying by a factor below 1
// would never reach zero.
constexpr float ceiling = 128.0f;
constexpr float floorLevel = 0x1p-13f;

// A step may hand over to another state's step within the same tick: a released key moves
// attack, decay and sustain straight into the release step, a pressed one moves off and
// release straight into the attack step.
using Step = void (*)(Envelope&, bool gate);

void attackStep(Envelope& e, bool gate);
void releaseStep(Envelope& e, bool gate);

void offStep(Envelope& e, bool gate)
{
    if (!gate) {
        e.level = 0.0f;
        return;
    }
    e.state = envelopeAttack;
    attackStep(e, gate);
}

void attackStep(Envelope& e, bool gate)
{
    if (!gate) {
        e.state = envelopeRelease;
        releaseStep(e, gate);
        return;
    }
    e.level = e.level + e.attackIncrement;
    if (e.level >= ceiling) {
        e.level = ceiling;
        e.state = envelopeDecay;
    }
}

void decayStep(Envelope& e, bool gate)
{
    if (!gate) {
        e.state = envelopeRelease;
        releaseStep(e, gate);
        return;
    }
    e.level = e.level * e.decayFactor;
    // The sustain check comes first, so the floor branch is taken only when the sustain level is
    // itself below floorLevel, for example sustain 0, where the decay runs down to 2^-13 and the
    // envelope switches off.
    if (e.level <= e.sustainLevel) {
        e.level = e.sustainLevel;
        e.state = envelopeSustain;
    } else if (e.level <= floorLevel) {
        e.level = 0.0f;
        e.state = envelopeOff;
    }
}

void sustainStep(Envelope& e, bool gate)
{
    if (!gate) {
        e.state = envelopeRelease;
        releaseStep(e, gate);
        return;
    }
    // A sustainTime of 64 gives a factor of 2^0 = 1 and holds the level. Below 64 the level
    // decays, and above 64 it grows up to the ceiling.
    e.level = e.level * e.sustainFactor;
    if (e.level <= floorLevel) {
        e.level = 0.0f;
        e.state = envelopeOff;
    } else if (e.level >= ceiling) {
        e.level = ceiling;
    }
}

void releaseStep(Envelope& e, bool gate)
{
    if (gate) {
        e.state = envelopeAttack;
        attackStep(e, gate);
        return;
    }
    e.level = e.level * e.releaseFactor;
    if (e.level <= floorLevel) {
        e.level = 0.0f;
        e.state = envelopeOff;
    }
}

constexpr Step steps[5] = {offStep, attackStep, decayStep, sustainStep, releaseStep};

} // namespace

void initialise(Envelope& envelope)
{
    envelope.state = envelopeOff;
    forget(envelope.lastParameters);
}

void set(Envelope& envelope, const float* parameters)
{
    if (unchanged(envelope.lastParameters, parameters))
        return;
    // An attack of 0 gives 2^7 = 128, which reaches the ceiling in one tick. An attack of 64 gives
    // 2^(7-6) = 2, which takes 64 ticks from zero.
    envelope.attackIncrement = dsp::exp2(parameters[envelopeSlot::attack] * -0.09375f + 7.0f);
    envelope.decayFactor = 1.0f - dsp::exp2Span11(1.0f - slotFraction(parameters[envelopeSlot::decay]));
    envelope.sustainLevel = parameters[envelopeSlot::sustain];
    envelope.sustainFactor = dsp::exp2((parameters[envelopeSlot::sustainTime] - 64.0f) * 0.0019375f);
    envelope.releaseFactor = 1.0f - dsp::exp2Span11(1.0f - slotFraction(parameters[envelopeSlot::release]));
    envelope.amplification = slotFraction(parameters[envelopeSlot::amplification]);
}

void tick(Envelope& envelope, int32_t gate)
{
    steps[envelope.state](envelope, gate != 0);
    envelope.output = envelope.level * envelope.amplification;
}
