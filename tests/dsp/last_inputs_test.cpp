// A component set again keeps its coefficients only while every input is the same to the bit:
// whichever parameter (or the rate, or an oscillator's note) moved, the record ends up as one
// that computed everything anew from the new inputs.
#include "synth/dsp/distortion.h"
#include "synth/dsp/envelope.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/lfo.h"
#include "synth/dsp/oscillator.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Two different rate constant sets, so a case can change only the rate between before and after.
// Inputs holds a pointer to one of them.
const SampleRateConstants at44 = sampleRateConstantsAt(44100);
const SampleRateConstants at48 = sampleRateConstantsAt(48000);
// The same seed goes into every LFO record, so two records can differ only through what set
// computed.
constexpr LfoSeed seed{1, 12345};

template <typename... Fields>
std::vector<uint32_t> bitsOf(Fields... fields)
{
    // Each field becomes its raw 32-bit pattern, so the comparison tells -0.0 from 0.0 and
    // compares NaNs by pattern. std::bit_cast needs each field to be exactly four bytes, so a
    // field of another size fails to compile.
    return {std::bit_cast<uint32_t>(fields)...};
}

// Lists the filter fields that set computes, so two filters compare equal only if every one of
// these bit patterns matches.
std::vector<uint32_t> coefficients(const Filter& f)
{
    return bitsOf(f.mode, f.frequency, f.damping, f.ladderFeedback, f.ladderGain, f.ladderResonance);
}

std::vector<uint32_t> coefficients(const Oscillator& o)
{
    return bitsOf(o.mode, o.ring, o.transpose, o.increment, o.noiseFrequency, o.volume, o.colorThreshold,
                  o.noiseDamping);
}

std::vector<uint32_t> coefficients(const Envelope& e)
{
    return bitsOf(e.attackIncrement, e.decayFactor, e.sustainLevel, e.sustainFactor, e.releaseFactor, e.amplification);
}

std::vector<uint32_t> coefficients(const LFO& l)
{
    return bitsOf(l.mode, l.keySync, l.envelopeMode, l.increment, l.startPhase, l.amplitude, l.offset);
}

std::vector<uint32_t> coefficients(const Distortion& d)
{
    // The distortion's own fields come first. The bits of both inner filters follow, so a stale
    // coefficient in either nested filter also makes the comparison fail.
    std::vector<uint32_t> bits =
        bitsOf(d.mode, d.inputGain, d.outputGain, d.bias, d.crushScale, d.crushStep, d.crushMask, d.decimatorIncrement);
    for (const Filter* f : {&d.filterLeft, &d.filterRight}) {
        const std::vector<uint32_t> filter = coefficients(*f);
        bits.insert(bits.end(), filter.begin(), filter.end());
    }
    return bits;
}

// forgetAll clears every remembered-inputs record of a component, nested ones included, so the
// next set has nothing to match and recomputes everything.
void forgetAll(Filter& f) { forget(f.lastInputs); }
void forgetAll(Envelope& e) { forget(e.lastParameters); }
void forgetAll(LFO& l) { forget(l.lastParameters); }

// An oscillator keeps two records, one for its parameters and one for its pitch inputs. Both must
// be cleared, or a kept pitch could survive the forget.
void forgetAll(Oscillator& o)
{
    forget(o.lastParameters);
    forget(o.lastPitchInputs);
}

void forgetAll(Distortion& d)
{
    forget(d.lastInputs);
    forgetAll(d.filterLeft);
    forgetAll(d.filterRight);
}

// Parameters with the rate they are set at.
struct Inputs {
    std::vector<float> parameters;
    // Defaults to 44.1 kHz, so cases that change only a parameter leave the rate the same on both
    // sides.
    const SampleRateConstants* rate = &at44;
};

struct Change {
    // Label streamed into the failure message, so the failing case is named.
    const char* what;
    Inputs before;
    Inputs after;
};

// One record set with before and then after; a second one set the same way but made to forget
// in between, so that it computes everything from after. made gives a fresh record, set sets it.
template <typename Make, typename Set>
void expectChangesFollowed(const Change* changes, int count, Make made, Set set)
{
    // For each case, kept may reuse remembered values when after is set, while recomputed is made
    // to forget first. Equal coefficients mean reuse happened only where the inputs really
    // matched.
    for (int i = 0; i < count; ++i) {
        const Change& c = changes[i];
        auto kept = made();
        auto recomputed = made();
        set(kept, c.before);
        set(recomputed, c.before);
        set(kept, c.after);
        // Clearing the records here makes recomputed's second set work from after alone, as a
        // record that never saw before would.
        forgetAll(recomputed);
        set(recomputed, c.after);
        // The bit patterns of the two records are compared, so even a last-bit difference in a
        // reused coefficient fails.
        EXPECT_EQ(coefficients(kept), coefficients(recomputed)) << c.what;
    }
}

template <int Count>
constexpr int countOf(const Change (&)[Count])
{
    // The array length comes from the parameter's type, so adding a case to a table needs no count
    // kept by hand.
    return Count;
}

TEST(LastInputs, RemembersOnlyExactlyTheSameBits)
{
    LastInputs<2> last{};
    const float first[2] = {1.0f, 2.0f};
    const float negativeZero[2] = {1.0f, -0.0f};
    const float positiveZero[2] = {1.0f, 0.0f};
    // An empty record matches nothing. The call stores first, so the same bits then match.
    EXPECT_FALSE(unchanged(last, first)); // nothing known yet
    EXPECT_TRUE(unchanged(last, first));
    // Changing the second value from 2.0 to -0.0 is a change, and the record now holds -0.0.
    EXPECT_FALSE(unchanged(last, negativeZero));
    // 0.0 == -0.0 as floats, but their sign bits differ, so this still counts as changed and 0.0
    // is stored.
    EXPECT_FALSE(unchanged(last, positiveZero)); // equal as floats, not as bits
    EXPECT_TRUE(unchanged(last, positiveZero));
    // After forget, even the inputs just stored count as changed.
    forget(last);
    EXPECT_FALSE(unchanged(last, positiveZero));
}

TEST(LastInputs, FilterFollowsEveryInput)
{
    // Each case moves exactly one input: cutoff, resonance, the mode value between the kinds the
    // labels name, or the rate alone.
    const Change changes[] = {
        {"cutoff", {{1, 70, 40}}, {{1, 71, 40}}},
        {"resonance", {{1, 70, 40}}, {{1, 70, 41}}},
        {"state-variable to ladder", {{1, 70, 40}}, {{6, 70, 40}}},
        {"ladder to state-variable", {{6, 70, 40}}, {{2, 70, 40}}},
        {"ladder cutoff", {{6, 70, 40}}, {{6, 69, 40}}},
        {"rate", {{1, 70, 40}, &at44}, {{1, 70, 40}, &at48}},
        {"ladder rate", {{6, 70, 40}, &at44}, {{6, 70, 40}, &at48}},
    };
    expectChangesFollowed(
        changes, countOf(changes),
        [] {
            Filter f{};
            // initialise runs before the first set, so the record starts with nothing remembered.
            // InitialiseStartsOver checks this separately.
            initialise(f);
            return f;
        },
        [](Filter& f, const Inputs& in) { set(f, in.parameters.data(), *in.rate); });
}

TEST(LastInputs, OscillatorFollowsEveryInput)
{
    const Change changes[] = {
        {"mode", {{1, 0, 64, 64, 40, 100}}, {{4, 0, 64, 64, 40, 100}}},
        {"ring", {{1, 0, 64, 64, 40, 100}}, {{1, 1, 64, 64, 40, 100}}},
        {"transpose", {{1, 0, 64, 64, 40, 100}}, {{1, 0, 65, 64, 40, 100}}},
        {"detune", {{1, 0, 64, 64, 40, 100}}, {{1, 0, 64, 63, 40, 100}}},
        {"colour", {{1, 0, 64, 64, 40, 100}}, {{1, 0, 64, 64, 41, 100}}},
        {"volume", {{1, 0, 64, 64, 40, 100}}, {{1, 0, 64, 64, 40, 99}}},
        {"rate", {{1, 0, 64, 64, 40, 100}, &at44}, {{1, 0, 64, 64, 40, 100}, &at48}},
    };
    expectChangesFollowed(
        changes, countOf(changes),
        [] {
            Oscillator o{};
            initialise(o, 0);
            // The note is not among the parameters, yet pitch depends on it, so every oscillator
            // record here uses the same note.
            o.note = 60.0f;
            return o;
        },
        [](Oscillator& o, const Inputs& in) { set(o, in.parameters.data(), *in.rate); });
}

// A note-on moves the note between two frames whose parameters are the same.
TEST(LastInputs, OscillatorPitchFollowsTheNote)
{
    // The parameters stay identical across every frame of this test, so only the note moves.
    const float parameters[oscillatorParameterCount] = {1, 0, 64, 64, 40, 100};
    Oscillator kept{};
    initialise(kept, 0);
    kept.note = 60.0f;
    set(kept, parameters, at44);
    for (float note : {61.0f, 48.0f}) {
        kept.note = note;
        // After a note change, updatePitch alone must give the same coefficients as a fresh record
        // set with that note.
        updatePitch(kept, at44);
        Oscillator fresh{};
        initialise(fresh, 0);
        fresh.note = note;
        set(fresh, parameters, at44);
        EXPECT_EQ(coefficients(kept), coefficients(fresh)) << note;
        // The next frame calls set with unchanged parameters but a note two higher. set must see
        // the new note through the pitch record, not keep the old pitch.
        kept.note = note + 2.0f;
        set(kept, parameters, at44); // the next frame: same parameters, another note
        fresh.note = note + 2.0f;
        // fresh forgets here, so its set computes everything for the new note from scratch.
        forgetAll(fresh);
        set(fresh, parameters, at44);
        EXPECT_EQ(coefficients(kept), coefficients(fresh)) << note + 2.0f;
    }
}

TEST(LastInputs, EnvelopeFollowsEveryInput)
{
    const Change changes[] = {
        {"attack", {{20, 64, 100, 60, 64, 127}}, {{21, 64, 100, 60, 64, 127}}},
        {"decay", {{20, 64, 100, 60, 64, 127}}, {{20, 65, 100, 60, 64, 127}}},
        {"sustain", {{20, 64, 100, 60, 64, 127}}, {{20, 64, 99, 60, 64, 127}}},
        {"sustain time", {{20, 64, 100, 60, 64, 127}}, {{20, 64, 100, 61, 64, 127}}},
        {"release", {{20, 64, 100, 60, 64, 127}}, {{20, 64, 100, 60, 63, 127}}},
        {"amplification", {{20, 64, 100, 60, 64, 127}}, {{20, 64, 100, 60, 64, 126}}},
    };
    expectChangesFollowed(
        changes, countOf(changes),
        [] {
            Envelope e{};
            initialise(e);
            return e;
        },
        [](Envelope& e, const Inputs& in) { set(e, in.parameters.data()); });
}

TEST(LastInputs, LfoFollowsEveryInput)
{
    const Change changes[] = {
        {"mode", {{3, 0, 0, 80, 10, 2, 60}}, {{1, 0, 0, 80, 10, 2, 60}}},
        {"key sync", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 1, 0, 80, 10, 2, 60}}},
        {"envelope mode", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 0, 1, 80, 10, 2, 60}}},
        {"rate", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 0, 0, 81, 10, 2, 60}}},
        {"phase", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 0, 0, 80, 11, 2, 60}}},
        {"polarity", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 0, 0, 80, 10, 1, 60}}},
        {"amplification", {{3, 0, 0, 80, 10, 2, 60}}, {{3, 0, 0, 80, 10, 2, 61}}},
    };
    expectChangesFollowed(
        changes, countOf(changes),
        [] {
            LFO l{};
            initialise(l, seed);
            return l;
        },
        [](LFO& l, const Inputs& in) { set(l, in.parameters.data()); });
}

TEST(LastInputs, DistortionFollowsEveryInput)
{
    // Besides the distortion's own parameters, these cases move the inner filters' inputs: cutoff,
    // a switch to ladder and the rate. The crusher case uses fractional step values 0.5 and 0.25.
    const Change changes[] = {
        {"overdrive to clip", {{1, 40, 90, 70}}, {{2, 40, 90, 70}}},
        {"input gain", {{1, 40, 90, 70}}, {{1, 41, 90, 70}}},
        {"parameter 1", {{1, 40, 90, 70}}, {{1, 40, 89, 70}}},
        {"parameter 2", {{1, 40, 90, 70}}, {{1, 40, 90, 71}}},
        {"crusher step", {{3, 40, 0.5f, 3}}, {{3, 40, 0.25f, 3}}},
        {"decimator rate", {{4, 40, 90, 70}}, {{4, 40, 91, 70}}},
        {"filter cutoff", {{6, 40, 90, 70}}, {{6, 40, 91, 70}}},
        {"filter to ladder", {{6, 40, 90, 70}}, {{11, 40, 90, 70}}},
        {"filter rate", {{6, 40, 90, 70}, &at44}, {{6, 40, 90, 70}, &at48}},
    };
    expectChangesFollowed(
        changes, countOf(changes),
        [] {
            Distortion d{};
            initialise(d);
            return d;
        },
        [](Distortion& d, const Inputs& in) { set(d, in.parameters.data(), *in.rate); });
}

// A record's memory before its initialise may hold anything, also inputs that seem to match.
TEST(LastInputs, InitialiseStartsOver)
{
    const float parameters[filterParameterCount] = {1, 70, 40};
    Filter f{};
    initialise(f);
    set(f, parameters, at44);
    const std::vector<uint32_t> expected = coefficients(f);
    // Overwrites computed coefficients without going through set. If the later initialise left the
    // record holding the old inputs, the second set would keep these values and the comparison
    // would fail.
    f.frequency = 0.5f;
    f.damping = 0.25f;
    initialise(f);
    set(f, parameters, at44);
    EXPECT_EQ(coefficients(f), expected);
}

} // namespace
