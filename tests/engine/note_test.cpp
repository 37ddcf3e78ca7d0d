// A note from its MIDI note-on to the end of its release, measured in the rendered sound: the
// pitch of the note number, the amplitude envelope frame by frame, and the voice freed at the
// control update where its amplitude envelope ends.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/measure.h"
#include "engine_fixture.h"

namespace {

constexpr int frame = 128; // samples per frame at 44100 Hz

// A centred sine voice: instant attack, decay 64 toward sustain 100, held sustain, release 32.
PatchData sinePatch()
{
    PatchData patch = sawPatch(4);
    setNamed(patch, {{"osc1.mode", "sine"}, {"env1.release", 32}});
    return patch;
}

// Envelope 1 of sinePatch, stepped once per frame in double precision from the envelope's
// formulas; gain() is where the voice's output gain arrives at the end of the coming frame.
struct EnvelopeModel {
    const double attackIncrement = std::exp2(7.0);
    const double decayFactor = 1.0 - std::exp2(-11.0 * 64.0 / 128.0);
    const double sustainLevel = 100.0;
    const double releaseFactor = 1.0 - std::exp2(-11.0 * 32.0 / 128.0);
    const double amplification = 127.0 / 128.0;
    const double floor = std::exp2(-13.0);
    int state = 1; // the note-on starts the attack
    double level = 0.0;

    void tick(bool gate)
    {
        if (!gate && state != 0 && state != 4)
            state = 4;
        if (state == 1) {
            level += attackIncrement;
            if (level >= 128.0) {
                level = 128.0;
                state = 2;
            }
        } else if (state == 2) {
            level *= decayFactor;
            if (level <= sustainLevel) {
                level = sustainLevel;
                state = 3;
            }
        } else if (state == 4) {
            level *= releaseFactor;
            if (level <= floor) {
                level = 0.0;
                state = 0;
            }
        }
    }
    double gain() const { return level * amplification / 128.0; }
};

// Largest magnitude on the left side over the last period of a frame.
double frameEndAmplitude(const std::vector<float>& frameSamples, int period)
{
    double peak = 0.0;
    for (int i = frame - period; i < frame; ++i)
        peak = std::fmax(peak, std::fabs(frameSamples[2 * i]));
    return peak;
}

// The gain ramps in a straight line over the frame from its previous to its new value, so the
// peak of the frame's last period lies between the gains at the two ends of that period (with
// 2 % for the sampling of the sine's crest).
void expectAmplitude(const std::vector<float>& frameSamples, int period, double unit, double fromGain, double toGain,
                     const char* what, int index)
{
    const double periodStart = fromGain + (toGain - fromGain) * (frame - period) / frame;
    const double low = unit * std::fmin(periodStart, toGain) * 0.98;
    const double high = unit * std::fmax(periodStart, toGain) * 1.02;
    const double measured = frameEndAmplitude(frameSamples, period);
    EXPECT_GE(measured, low) << what << " " << index;
    EXPECT_LE(measured, high) << what << " " << index;
}

TEST(Note, PitchOfTheNoteNumber)
{
    struct Case {
        uint8_t note;
        double hertz; // an oscillator sounds half the frequency of its nominal pitch
    };
    for (Case c : {Case{57, 110.0}, {69, 220.0}, {81, 440.0}, {93, 880.0}}) {
        EngineFixture f({sinePatch()});
        f.midi({0x90, c.note, 100});
        f.render(20 * frame); // past the decay
        const std::vector<float> held = f.render(200 * frame);
        EXPECT_NEAR(measure::frequency(held, 44100.0, 2, 0), c.hertz, c.hertz * 2e-4) << int(c.note);
        EXPECT_NEAR(measure::frequency(held, 44100.0, 2, 1), c.hertz, c.hertz * 2e-4) << int(c.note);
    }
}

TEST(Note, EnvelopeFromNoteOnToTheVoiceBeingFreed)
{
    constexpr uint8_t note = 105; // 1760 Hz: a period of about 25 samples
    constexpr int period = 26;
    // Sine volume 100/128, centre pan sqrt(1/2), channel volume 127/128 x 0.6.
    const double unitAmplitude = 100.0 / 128.0 * std::sqrt(0.5) * (127.0 / 128.0 * 0.6);
    EngineFixture f({sinePatch()});
    const std::vector<float> before = f.render(frame);
    EXPECT_TRUE(allZero(before));

    f.midi({0x90, note, 100});
    EXPECT_EQ(f.synth->voiceChannel[0], 0);
    EnvelopeModel model;
    // The first frame ramps the gain from 0 up to the attack's peak.
    model.tick(true);
    std::vector<float> samples = f.render(frame);
    EXPECT_NE(samples[0], 0.0f);
    EXPECT_LT(std::fabs(samples[0]), 0.01);
    expectAmplitude(samples, period, unitAmplitude, 0.0, model.gain(), "attack frame", 0);
    // Decay down to the sustain level, then held.
    for (int j = 1; j < 60; ++j) {
        const double previous = model.gain();
        model.tick(true);
        samples = f.render(frame);
        expectAmplitude(samples, period, unitAmplitude, previous, model.gain(), "held frame", j);
    }
    EXPECT_EQ(model.state, 3);

    // Release: the voice sounds until the control update at which its envelope is off.
    f.midi({0x80, note, 0});
    int releaseFrames = 0;
    for (;;) {
        const double previous = model.gain();
        model.tick(false);
        samples = f.render(frame);
        if (model.state == 0)
            break;
        ++releaseFrames;
        EXPECT_EQ(f.synth->voiceChannel[0], 0) << "release frame " << releaseFrames;
        expectAmplitude(samples, period, unitAmplitude, previous, model.gain(), "release frame", releaseFrames);
        ASSERT_LT(releaseFrames, 1000);
    }
    EXPECT_EQ(releaseFrames, 84); // 100 x 0.8513^n reaches 2^-13 at n = 85
    EXPECT_EQ(f.synth->voiceChannel[0], -1);
    int32_t counts[17];
    synthGetVoiceCounts(f.synth.get(), counts);
    EXPECT_EQ(counts[16], 0);
    float left = 1.0f, right = 1.0f;
    synthGetChannelLevels(f.synth.get(), 0, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    // What is left is the master DC filter letting go of the last tiny sample.
    double after = 0.0;
    for (float s : f.render(4 * frame))
        after = std::fmax(after, std::fabs(s));
    EXPECT_LT(after, 1e-6);
}

} // namespace
