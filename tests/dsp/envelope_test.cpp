/*
 * Checks the envelope's parameter mapping and its per-tick state machine. started() runs
 * initialise and set, then writes the level and the attack state directly. Each test then drives
 * tick() with a gate of 1 (held) or 0 (released) and reads level, state and output. The states run
 * attack, decay, sustain, release and off. Output is level times amplification, and every set()
 * call recomputes all coefficients from parameter values between 0 and 128.
 */
#include "synth/dsp/envelope.h"

#include "synth/dsp/fast_math.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// attack, decay, sustain, sustain time, release, amplification
using EnvelopeParameters = std::array<float, envelopeParameterCount>;

// A level decaying toward zero switches to off at this level. SustainLevelZeroEndsWhileHeld
// predicts its tick count from it.
constexpr float floorLevel = 0x1p-13f;

// Level and state are written after set(), so whatever initialise or set leave in them is
// overwritten.
Envelope started(const EnvelopeParameters& parameters, float level = 0.0f)
{
    Envelope e{};
    initialise(e);
    set(e, parameters.data());
    e.level = level;
    e.state = envelopeAttack; // as the voice's note-on writes it
    return e;
}

// Ticks until the state changes or the limit is reached; returns the ticks taken.
int ticksUntilLeaving(Envelope& e, int32_t gate, int limit)
{
    // The state is captured before ticking. A return of limit + 1 means the state never changed
    // within the limit.
    const int32_t state = e.state;
    for (int n = 1; n <= limit; ++n) {
        tick(e, gate);
        if (e.state != state)
            return n;
    }
    return limit + 1;
}

TEST(Envelope, ParameterConversions)
{
    struct Case {
        float value;
        float attack, decay, sustainTime, amplification;
    };
    // Each value feeds all six parameters. At 64, attack is exp2(-6 + 7) = 2 per tick, decay is 1
    // - exp2(-5.5) ≈ 0.9779, sustain factor is exp2(0) = 1 and amplification is 64/128 = 0.5. At
    // 0, attack is exp2(7) = 128, a full rise in one tick.
    const Case cases[] = {
        {0, 128.0f, 0.0f, 0.91764f, 0.0f},
        {64, 2.0f, 0.97790f, 1.0f, 0.5f},
        {127, 0.0333f, 0.99948f, 1.08829f, 0.9921875f},
    };
    for (const Case& c : cases) {
        Envelope e{};
        const EnvelopeParameters p{c.value, c.value, c.value, c.value, c.value, c.value};
        set(e, p.data());
        EXPECT_NEAR(e.attackIncrement, c.attack, 1e-4f) << c.value;
        EXPECT_NEAR(e.decayFactor, c.decay, 1e-5f) << c.value;
        // Release uses the same mapping as decay, so equal inputs give an identical factor.
        EXPECT_EQ(e.releaseFactor, e.decayFactor) << c.value;
        // The sustain level is the raw parameter value, not scaled.
        EXPECT_EQ(e.sustainLevel, c.value);
        EXPECT_NEAR(e.sustainFactor, c.sustainTime, 1e-5f) << c.value;
        EXPECT_EQ(e.amplification, c.amplification) << c.value;
    }
    // The points where the maps are exact.
    Envelope e{};
    const EnvelopeParameters p{0, 0, 0, 64, 0, 128};
    set(e, p.data());
    EXPECT_EQ(e.attackIncrement, 128.0f);
    EXPECT_EQ(e.decayFactor, 0.0f);
    EXPECT_EQ(e.sustainFactor, 1.0f);
    EXPECT_EQ(e.amplification, 1.0f);
}

TEST(Envelope, ConversionsStepByStep)
{
    // Each coefficient is compared bitwise with the formula in steps of 0.25 over the whole 0..128
    // range, so a change in float operation order inside set() shows up here.
    for (float value = 0.0f; value <= 128.0f; value += 0.25f) {
        Envelope e{};
        const EnvelopeParameters p{value, value, value, value, value, value};
        set(e, p.data());
        EXPECT_EQ(e.attackIncrement, dsp::exp2(value * -0.09375f + 7.0f)) << value;
        // (1 - v/128 - 1) * 11 is -11v/128 evaluated in this order; v = 128 gives 1 - 2^-11.
        const float factor = 1.0f - dsp::exp2((1.0f - value / 128.0f - 1.0f) * 11.0f);
        EXPECT_EQ(e.decayFactor, factor) << value;
        EXPECT_EQ(e.releaseFactor, factor) << value;
        EXPECT_EQ(e.sustainFactor, dsp::exp2((value - 64.0f) * 0.0019374999683350325f)) << value;
        EXPECT_EQ(e.amplification, value * 0.0078125f) << value;
    }
}

TEST(Envelope, AttackRisesLinearlyThenDecaysToSustain)
{
    // Attack 64 adds 2 per tick from level 0. Ticks 1 to 63 stay in attack, and the 64th reaches
    // the ceiling 128 and hands over to decay.
    Envelope e = started({64, 64, 64, 64, 64, 64}); // 2 per frame
    for (int n = 1; n < 64; ++n) {
        tick(e, 1);
        ASSERT_EQ(e.level, 2.0f * n);
        ASSERT_EQ(e.state, envelopeAttack);
        ASSERT_EQ(e.output, e.level * 0.5f);
    }
    tick(e, 1);
    EXPECT_EQ(e.level, 128.0f);
    EXPECT_EQ(e.state, envelopeDecay);
    const int frames = ticksUntilLeaving(e, 1, 1000);
    EXPECT_EQ(e.state, envelopeSustain);
    // On arrival the level is caught at the sustain level, so it reads exactly 64 rather than the
    // last decay product.
    EXPECT_EQ(e.level, 64.0f);
    // 128 * 0.9779^n reaches 64 after ceil(ln 2 / -ln 0.9779) frames.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(std::log(0.5) / std::log(static_cast<double>(e.decayFactor)))));
}

TEST(Envelope, AttackZeroReachesCeilingInFirstFrame)
{
    // Attack 0 adds 128 in one tick, and amplification 128 makes output equal to level.
    Envelope e = started({0, 64, 100, 64, 64, 128});
    tick(e, 1);
    EXPECT_EQ(e.level, 128.0f);
    EXPECT_EQ(e.output, 128.0f);
    EXPECT_EQ(e.state, envelopeDecay);
}

TEST(Envelope, DecayZeroWithSustain64HandsOverInOneTick)
{
    // Decay 0 gives factor 0, so the second tick takes 128 to 0 and the level is caught at the
    // sustain level 64.
    Envelope e = started({0, 0, 64, 64, 64, 128});
    tick(e, 1);
    tick(e, 1);
    EXPECT_EQ(e.state, envelopeSustain);
    EXPECT_EQ(e.level, 64.0f);
}

TEST(Envelope, SustainLevelZeroEndsWhileHeld)
{
    // Sustain level 0 is never met, so the level falls geometrically to floorLevel and goes off.
    // At 0.9779 that takes ln(2^-20) / ln(0.9779), about 620 ticks.
    Envelope e = started({0, 64, 0, 64, 64, 128});
    tick(e, 1);
    const int frames = ticksUntilLeaving(e, 1, 10000);
    EXPECT_EQ(e.state, envelopeOff) << "never enters sustain";
    EXPECT_EQ(e.level, 0.0f);
    const double expected = std::log(floorLevel / 128.0) / std::log(static_cast<double>(e.decayFactor));
    EXPECT_NEAR(frames, expected, 1.0);
}

TEST(Envelope, SustainTimeSlopes)
{
    struct Case {
        const char* name;
        float sustainTime;
        int32_t endState;
        float endLevel;
    };
    const Case cases[] = {
        {"64 holds exactly", 64, envelopeSustain, 64.0f},
        {"127 swells to the ceiling", 127, envelopeSustain, 128.0f},
        {"0 falls off while held", 0, envelopeOff, 0.0f},
    };
    for (const Case& c : cases) {
        // Two ticks reach sustain at 64, after which the sustain factor multiplies the level each
        // tick. Time 64 holds at factor 1. Time 127 climbs by about 1.088 per tick and is capped
        // at 128 after about nine ticks. Time 0 falls by about 0.918 per tick and reaches
        // floorLevel within the 200 ticks, about 153.
        Envelope e = started({0, 0, 64, c.sustainTime, 64, 128});
        tick(e, 1);
        tick(e, 1);
        ASSERT_EQ(e.state, envelopeSustain) << c.name;
        float previous = e.level;
        for (int n = 0; n < 200 && e.state == envelopeSustain; ++n) {
            tick(e, 1);
            if (c.sustainTime > 64 && e.level < 128.0f) {
                ASSERT_GT(e.level, previous) << c.name;
            }
            if (c.sustainTime < 64 && e.state == envelopeSustain) {
                ASSERT_LT(e.level, previous) << c.name;
            }
            previous = e.level;
        }
        EXPECT_EQ(e.state, c.endState) << c.name;
        EXPECT_EQ(e.level, c.endLevel) << c.name;
    }
}

TEST(Envelope, ReleaseAndRetrigger)
{
    // Release 0 goes off in the first tick with the gate off.
    Envelope e = started({0, 0, 64, 64, 0, 128});
    tick(e, 1);
    tick(e, 1);
    tick(e, 0);
    EXPECT_EQ(e.state, envelopeOff);
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.output, 0.0f);

    // A gate that comes back during release resumes the attack from the current level.
    Envelope r = started({64, 0, 64, 64, 64, 128});
    // 70 ticks cover 64 attack ticks plus one decay tick at factor 0, so the envelope is in
    // sustain.
    for (int n = 0; n < 70; ++n)
        tick(r, 1);
    ASSERT_EQ(r.state, envelopeSustain);
    tick(r, 0);
    EXPECT_EQ(r.state, envelopeRelease);
    // One released tick multiplies by releaseFactor once. A returning gate goes back to attack and
    // adds the increment of 2 to that level.
    EXPECT_EQ(r.level, 64.0f * r.releaseFactor);
    const float released = r.level;
    tick(r, 1);
    EXPECT_EQ(r.state, envelopeAttack);
    EXPECT_EQ(r.level, released + 2.0f);
}

TEST(Envelope, GateOffRightAfterNoteOnSkipsAttack)
{
    // The level is 0 when the gate drops, so one released tick goes straight to off.
    Envelope e = started({64, 64, 64, 64, 64, 128}, 0.0f);
    tick(e, 0);
    EXPECT_EQ(e.state, envelopeOff);
    EXPECT_EQ(e.level, 0.0f);
}

TEST(Envelope, OffStateRestartsWithGateAndClearsWithout)
{
    Envelope e{};
    const EnvelopeParameters p{64, 64, 64, 64, 64, 128};
    set(e, p.data());
    // In off, a low gate zeroes any leftover level. A high gate restarts the attack, and that same
    // tick already adds the increment of 2.
    e.state = envelopeOff;
    e.level = 5.0f;
    tick(e, 0);
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_EQ(e.state, envelopeOff);
    tick(e, 1);
    EXPECT_EQ(e.state, envelopeAttack);
    EXPECT_EQ(e.level, 2.0f);
}

TEST(Envelope, AmplificationZeroSilencesOutputOnly)
{
    // Amplification 0 only scales output; the level and the state machine run as usual.
    Envelope e = started({0, 0, 64, 64, 64, 0});
    tick(e, 1);
    tick(e, 1);
    EXPECT_EQ(e.state, envelopeSustain);
    EXPECT_EQ(e.level, 64.0f);
    EXPECT_EQ(e.output, 0.0f);
}

} // namespace
