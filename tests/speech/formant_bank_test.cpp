#include "speech_fixture.h"

#include "synth/dsp/fast_math.h"
#include "synth/speech/formant_bank.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

TEST(FormantBank, LevelsDoubleEverySixUnitsFromSeventy)
{
    struct Case {
        float level;
        double gain;
    };
    // -16 is the silent level of the table, 2^(-86/6); 0 still lets a faint 2^(-70/6) through.
    for (Case c :
         {Case{70.0f, 1.0}, {64.0f, 0.5}, {76.0f, 2.0}, {58.0f, 0.25}, {-16.0f, 4.8443e-5}, {0.0f, 3.0760e-4}}) {
        EXPECT_NEAR(levelGain(c.level), c.gain, c.gain * 1e-4) << c.level;
    }
    EXPECT_EQ(levelGain(64.0f), 0.5f);
}

// A constant input settles at the resonator's gain G.
TEST(FormantBank, ResonatorDcGainIsItsGain)
{
    Speech speech{};
    initSampleRate(speech, 44100);
    struct Case {
        float frequency, bandwidth, gain;
    };
    for (Case c : {Case{490.0f, 60.0f, 0.5f},
                   {3200.0f, 200.0f, levelGain(36.0f)},
                   {270.0f, 100.0f, levelGain(-16.0f)},
                   {12000.0f, 4000.0f, 2.0f}}) {
        const ResonatorCoefficients r =
            resonatorCoefficients(speech.formantConstants, c.frequency, c.bandwidth, c.gain);
        ResonatorState state{};
        float y = 0.0f;
        for (int i = 0; i < 44100; ++i)
            y = resonatorStep(state, r.a, r.b, r.c, 1.0f);
        EXPECT_NEAR(y / c.gain, 1.0f, 2e-4f) << c.frequency;
        // and it rings at its frequency: a sine there comes out much louder than at half of it
        float peak[2] = {0.0f, 0.0f};
        for (int half = 0; half < 2; ++half) {
            ResonatorState s{};
            const double w = 2.0 * std::numbers::pi * c.frequency / (half ? 88200.0 : 44100.0);
            for (int i = 0; i < 22050; ++i)
                peak[half] = std::fmax(peak[half],
                                       std::fabs(resonatorStep(s, r.a, r.b, r.c, static_cast<float>(std::sin(w * i)))));
        }
        EXPECT_GT(peak[0], 1.5f * peak[1]) << c.frequency;
    }
}

// The reset builds the pause frames before it sets the formant scale, so on the zeroed record
// of a synth start they carry a scale of 0 (every resonator at 0 Hz); a text selection later
// builds them at the scale then in force.
TEST(FormantBank, ResetBuildsThePauseFramesBeforeSettingTheFormantScale)
{
    Speech speech{};
    initSampleRate(speech, 44100);
    resetSpeech(speech);
    EXPECT_EQ(speech.formantScale, 1.0f);
    Speech reference = speech;
    reference.formantScale = 0.0f;
    buildTargetFrame(reference, 18, 18, 0.0f);
    expectFramesEqual(speech.currentFrame, reference.targetFrame);
    expectFramesEqual(speech.targetFrame, reference.targetFrame);
    EXPECT_EQ(speech.currentFrame[1],
              2.0f * static_cast<float>(std::exp(static_cast<double>(speech.formantConstants.radiusScale * 100.0f))));

    const char* table[256] = {""};
    setTexts(speech, table);
    control(speech, 4, 0);
    reference.formantScale = 1.0f;
    buildTargetFrame(reference, 18, 18, 0.0f);
    expectFramesEqual(speech.currentFrame, reference.targetFrame);
    EXPECT_NE(speech.currentFrame[1],
              2.0f * static_cast<float>(std::exp(static_cast<double>(speech.formantConstants.radiusScale * 100.0f))));
}

class FormantRenderTest : public SpeechTest {
protected:
    // Starts the text and lets the first row's frame be both current and target.
    void settle(const char* text)
    {
        start(text);
        tick(speech);
        std::memcpy(speech.currentFrame, speech.targetFrame, sizeof speech.currentFrame);
    }

    static std::vector<float> sawtooth(int frames, float hz, float right)
    {
        std::vector<float> buffer(2 * frames);
        for (int i = 0; i < frames; ++i) {
            const float phase = std::fmod(hz * static_cast<float>(i) / 44100.0f, 1.0f);
            buffer[2 * i] = 0.5f * (2.0f * phase - 1.0f);
            buffer[2 * i + 1] = right;
        }
        return buffer;
    }

    static double rms(const std::vector<float>& buffer, int from)
    {
        double sum = 0.0;
        for (size_t i = 2 * from; i < buffer.size(); i += 2)
            sum += static_cast<double>(buffer[i]) * buffer[i];
        const size_t frames = buffer.size() / 2; // interleaved stereo
        return std::sqrt(sum / static_cast<double>(frames - from));
    }
};

// Two samples worked through the branch structure by hand: noise into the voiced branch, the
// nasal and first formants on it, the first difference into formants 2 to 6 with alternating
// signs, the two high-pass stages and the output resonator.
TEST_F(FormantRenderTest, FirstSamplesFollowTheBranchStructure)
{
    settle("s"); // a fricative row: every source gain and level is audible
    const float* f = speech.targetFrame;
    float samples[4] = {0.5f, 7.0f, -0.25f, 7.0f};
    const float input[2] = {0.5f, -0.25f};

    uint32_t state = 0;
    float lowpass = 0.0f;
    auto noise = [&] {
        state = dsp::lcgNext(state);
        lowpass = dsp::noiseValue(state) + 0.75f * lowpass;
        return 0.25f * lowpass;
    };
    float y1[8] = {}, y2[8] = {};
    auto resonate = [&](int k, float a, float b, float c, float x) {
        const float y = a * x + b * y1[k] + c * y2[k];
        y2[k] = y1[k];
        y1[k] = y;
        return y;
    };
    auto formant = [&](int k, float x) { return resonate(k, f[3 * k], f[3 * k + 1], f[3 * k + 2], x); };
    const ResonatorCoefficients o = speech.formantConstants.output;
    float previous = 0.0f, highpass1 = 0.0f, highpass2 = 0.0f;
    float expected[2];
    for (int i = 0; i < 2; ++i) {
        const float x = noise() * f[gainAH] + f[gainAV] * input[i];
        const float lower = formant(0, x) + formant(1, x);
        const float upper = noise() * f[gainAF] + x - previous;
        previous = x;
        const float r2 = formant(2, upper), r3 = formant(3, upper), r4 = formant(4, upper);
        const float r5 = formant(5, upper), r6 = formant(6, upper);
        const float s = r6 - (r5 - (r4 - (r3 - (r2 - lower))));
        const float v = f[gainAB] * upper - s - highpass1;
        highpass1 = highpass1 + 0.012f * v;
        const float u = v - highpass2;
        highpass2 = highpass2 + 0.012f * u;
        expected[i] = resonate(7, o.a, o.b, o.c, u) - u;
    }

    render(speech, samples, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(samples[2 * i], expected[i]) << i;
        EXPECT_EQ(samples[2 * i + 1], expected[i]) << i;
    }
    EXPECT_EQ(speech.noiseState, state);
    EXPECT_EQ(speech.previousSource, previous);
}

TEST_F(FormantRenderTest, OutputIsMonoFromTheLeftSide)
{
    settle("aa");
    const Speech before = speech;
    std::vector<float> a = sawtooth(512, 110.0f, 0.3f);
    std::vector<float> b = sawtooth(512, 110.0f, -0.9f);
    for (int i = 0; i < 512; ++i)
        b[2 * i + 1] = std::sin(0.1f * i);
    render(speech, a.data(), 512);
    speech = before;
    render(speech, b.data(), 512);
    EXPECT_GT(rms(a, 0), 0.01);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(a[2 * i], a[2 * i + 1]) << i;
        ASSERT_EQ(a[2 * i], b[2 * i]) << i;
    }
}

TEST_F(FormantRenderTest, PauseRowIsCloseToSilentAndVowelsLetNoiseThrough)
{
    double level[2];
    const char* texts[2] = {"", "aa"};
    for (int i = 0; i < 2; ++i) {
        settle(texts[i]);
        std::vector<float> buffer = sawtooth(8192, 110.0f, 0.0f);
        render(speech, buffer.data(), 8192);
        level[i] = rms(buffer, 4096);
    }
    EXPECT_LT(level[0], 0.01 * level[1]);

    // Aspiration and frication at table level 0 are faint, not silent.
    settle("aa");
    std::vector<float> quiet(2 * 8192, 0.0f);
    render(speech, quiet.data(), 8192);
    EXPECT_GT(rms(quiet, 4096), 1e-7);
    EXPECT_LT(rms(quiet, 4096), 1e-3);
}

TEST_F(FormantRenderTest, CoefficientsGlideToTheTargetOverTheBlock)
{
    start("aa");
    tick(speech);
    float start[coefficientCount];
    std::memcpy(start, speech.currentFrame, sizeof start);
    std::vector<float> buffer = sawtooth(128, 110.0f, 0.0f);
    render(speech, buffer.data(), 128);
    for (int i = 0; i < coefficientCount; ++i) {
        const float target = speech.targetFrame[i];
        EXPECT_NEAR(speech.currentFrame[i], target, 1e-5f * std::fmax(1.0f, std::fabs(target))) << i;
    }
    EXPECT_NE(start[1], speech.targetFrame[1]);
}

// Controller 4 at 63 asks for zero frames per step; the sound must stay finite.
TEST_F(FormantRenderTest, FastestSpeedKeepsFiltersFinite)
{
    start("aa_ !kwIH_k 3sh zh");
    control(speech, 4, 63);
    for (int frame = 0; frame < 400; ++frame) {
        if (frame % 40 == 0) {
            speechNoteOn(speech);
            speechNoteOff(speech);
        }
        tick(speech);
        std::vector<float> buffer = sawtooth(128, 220.0f, 0.0f);
        render(speech, buffer.data(), 128);
        for (float s : buffer)
            ASSERT_TRUE(std::isfinite(s)) << frame;
    }
    for (int k = 0; k < formantCount; ++k)
        EXPECT_TRUE(std::isfinite(speech.formants[k].y1) && std::isfinite(speech.formants[k].y2));
    EXPECT_TRUE(std::isfinite(speech.highpass1) && std::isfinite(speech.highpass2));
}

} // namespace
