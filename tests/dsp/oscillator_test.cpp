/*
 * Tests the oscillator's pitch and parameter conversion and checks each mode's rendered samples
 * against exact references. Modes 1 and 2 are checked as integrated means of a triangle or pulse.
 * Sine, noise and FM are checked step by step, and the aux modes as reads from the buses. make
 * initialises with an index, sets the note, then calls set with rate constants. render adds into
 * the buffer, multiplies it when ring is on, or for some modes replaces it. renderAlone therefore
 * starts from zeros to get the oscillator's own signal, and most checks compare bit patterns, so
 * reference formulas must follow the same float steps.
 */
#include "synth/dsp/oscillator.h"

#include "synth/dsp/fast_math.h"
#include "measure.h"

#include <array>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// Used to turn increments into hertz. It must match the 44100 that make uses by default.
constexpr double rate = 44100.0;

// mode, ring, transpose, detune, colour, volume
using OscillatorParameters = std::array<float, oscillatorParameterCount>;

class OscillatorTest : public ::testing::Test {
protected:
    static Oscillator make(const OscillatorParameters& parameters, float note = 60.0f, int index = 0,
                           const SampleRateConstants& at = sampleRateConstantsAt(44100))
    {
        Oscillator o{};
        initialise(o, index);
        o.note = note;
        set(o, parameters.data(), at);
        return o;
    }

    // Renders frame by frame over a silent buffer, as a voice does.
    static std::vector<float> renderAlone(Oscillator& o, int count)
    {
        std::vector<float> out(count, 0.0f);
        for (int start = 0; start < count; start += 128)
            render(o, out.data() + start, std::min(128, count - start), nullptr, nullptr);
        return out;
    }
};

// The mean of the ideal waveform over [x - d, x] modulo one cycle, from its antiderivative.
double idealMean(bool pulse, double v, double c, double x, double d)
{
    // Antiderivative of the ideal shape, zero at p = 0. The pulse is +v before the corner c and -v
    // after it. The triangle rises from -v at 0 to v at c, then falls back to -v at 1.
    auto integral = [&](double p) {
        if (pulse)
            return p < c ? v * p : v * c - v * (p - c);
        if (p < c)
            return -v * p + v * p * p / c;
        return v * (p - c) - v * (p - c) * (p - c) / (1.0 - c);
    };
    const double start = x - d;
    // If the window starts before phase 0, it wraps. For x = 0.02 and d = 0.05, before = I(0.97) -
    // I(1), so I(x) - before covers [0.97, 1) plus [0, 0.02].
    const double before = start >= 0.0 ? integral(start) : integral(start + 1.0) - integral(1.0);
    return (integral(x) - before) / d;
}

TEST_F(OscillatorTest, PitchFromNoteTransposeAndDetune)
{
    struct Case {
        const char* name;
        float note, transpose, detune;
        int32_t increment;
        double hertz;
    };
    // 12740060 * 44100 / 2^32 ≈ 130.81 Hz at note 60, and 12 transpose steps double it. An
    // increment of 0 skips the exact check, and hertz 0 skips the frequency check.
    const Case cases[] = {
        {"middle C sounds an octave down", 60, 64, 64, 12740060, 130.81},
        {"transpose 76 restores the octave", 60, 76, 64, 25480120, 261.63},
        {"note 69 plays 220 Hz", 69, 64, 64, 0, 220.0},
        {"overflow saturates at half a cycle", 127, 127, 127, INT32_MIN, 0.0},
    };
    for (const Case& c : cases) {
        Oscillator o = make({3, 0, c.transpose, c.detune, 64, 128}, c.note);
        if (c.increment != 0) {
            EXPECT_EQ(o.increment, c.increment) << c.name;
        }
        if (c.hertz > 0.0) {
            // An increment is a fraction of 2^32 per sample, so hertz = increment * rate / 2^32.
            EXPECT_NEAR(o.increment * rate / 4294967296.0, c.hertz, 0.01) << c.name;
        }
    }
}

TEST_F(OscillatorTest, RenderedSineAndFmHaveTheNotesPitch)
{
    struct Case {
        float mode, note;
        double hertz;
    };
    for (Case c : {Case{3, 60, 130.81}, {3, 69, 220.0}, {5, 60, 130.81}, {1, 69, 220.0}, {2, 60, 130.81}}) {
        Oscillator o = make({c.mode, 0, 64, 64, 64, 128}, c.note);
        const std::vector<float> out = renderAlone(o, 44100);
        // Counts rising zero crossings over one second of output.
        EXPECT_NEAR(measure::frequency(out, rate), c.hertz, 0.02) << "mode " << c.mode << " note " << c.note;
    }
}

TEST_F(OscillatorTest, SetConvertsColourVolumeAndNoiseFilter)
{
    struct Case {
        float colour;
        uint32_t threshold;
        float damping;
    };
    for (Case c :
         {Case{0, 0u, 1.0f}, {32, 0x40000000u, 0.5f}, {64, 0x80000000u, 1.0f - std::sqrt(0.5f)}, {128, 0u, 0.0f}}) {
        const Oscillator o = make({1, 0, 64, 64, c.colour, 64});
        EXPECT_EQ(o.colorThreshold, c.threshold) << c.colour;
        EXPECT_EQ(o.noiseDamping, c.damping) << c.colour;
        EXPECT_EQ(o.volume, 0.5f);
        EXPECT_EQ(o.noiseFrequency, 0.03125f);
    }
    // The noise filter follows the oscillator's own transpose only, never the note.
    EXPECT_EQ(make({4, 0, 76, 64, 0, 128}, 30).noiseFrequency, make({4, 0, 76, 64, 0, 128}, 90).noiseFrequency);
    // Doubling the rate halves the noise frequency, from 0.03125 to 0.015625.
    EXPECT_EQ(make({4, 0, 64, 64, 0, 128}, 60.0f, 0, sampleRateConstantsAt(88200)).noiseFrequency, 0.015625f);
}

TEST_F(OscillatorTest, OffLeavesBufferAndPhase)
{
    Oscillator o = make({0, 0, 64, 64, 64, 128});
    o.phase = 0x12345678u;
    std::vector<float> buffer(128, 0.25f);
    render(o, buffer.data(), 128, nullptr, nullptr);
    EXPECT_EQ(o.phase, 0x12345678u);
    for (float s : buffer)
        ASSERT_EQ(s, 0.25f);
}

TEST_F(OscillatorTest, RingOnSilenceStaysSilent)
{
    // Ring multiplies the silent buffer, so every mode gives exact zeros.
    for (float mode : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
        Oscillator o = make({mode, 1, 64, 64, 40, 128});
        const std::vector<float> out = renderAlone(o, 256);
        for (float s : out)
            ASSERT_EQ(s, 0.0f) << "mode " << mode;
    }
}

TEST_F(OscillatorTest, SquareAtColour64)
{
    // Sixteen samples per period from phase 0: the sample ending at phase n/16 averages the
    // sixteenth before it, so samples 1 to 8 are high and 9 to 16 low.
    Oscillator o = make({2, 0, 64, 64, 64, 128});
    // 2^28 is 1/16 of a cycle per sample.
    o.increment = 0x10000000;
    const std::vector<float> out = renderAlone(o, 64);
    for (int n = 0; n < 64; ++n) {
        const int k = n % 16;
        ASSERT_EQ(out[n], (k >= 1 && k <= 8) ? 1.0f : -1.0f) << n;
    }
    // A period that does not divide evenly: samples across a jump take the time-weighted mean.
    o = make({2, 0, 64, 64, 64, 128});
    o.increment = 0x0C000000; // 3/64 cycle
    const std::vector<float> uneven = renderAlone(o, 64);
    EXPECT_EQ(uneven[10], 1.0f);                 // [27/64, 30/64]
    EXPECT_NEAR(uneven[11], 1.0f / 3.0f, 1e-6f); // [30/64, 33/64]: two thirds high, one low
    EXPECT_EQ(uneven[21], -1.0f);                // [60/64, 63/64]
    EXPECT_NEAR(uneven[22], 1.0f / 3.0f, 1e-6f); // [63/64, 66/64]: one third low across the wrap
}

TEST_F(OscillatorTest, IntegratedShapesAreExactMeans)
{
    struct Case {
        float mode, colour;
        int32_t increment;
    };
    const Case cases[] = {
        {1, 64, 0x0C003039}, {1, 20, 0x05123457}, {1, 110, 0x0A987651}, {1, 0, 0x07000001},  {1, 128, 0x11111111},
        {2, 64, 0x0C003039}, {2, 20, 0x05123457}, {2, 110, 0x0A987651}, {2, 97, 0x31000003}, {1, 50, 0x31000003},
    };
    for (const Case& c : cases) {
        Oscillator o = make({c.mode, 0, 64, 64, c.colour, 100});
        o.increment = c.increment;
        const double v = o.volume;
        const double corner = dsp::phaseToUnit(o.colorThreshold);
        // Window width: the fraction of a cycle one sample spans.
        const double d = dsp::phaseToUnit(static_cast<uint32_t>(c.increment));
        std::vector<float> out = renderAlone(o, 1000);
        // The reference starts at phase 0, where a fresh oscillator is.
        uint32_t phase = 0;
        for (int n = 0; n < 1000; ++n, phase += static_cast<uint32_t>(c.increment)) {
            const double expected = idealMean(c.mode == 2, v, corner, dsp::phaseToUnit(phase), d);
            ASSERT_NEAR(out[n], expected, 1e-5) << "mode " << c.mode << " colour " << c.colour << " sample " << n;
        }
    }
}

// The value of one sample of modes 1 and 2, written term by term from the case table.
float referenceIntegrated(bool pulse, float v, uint32_t threshold, uint32_t increment, uint32_t phase)
{
    const float d = dsp::phaseToUnit(increment);
    const float c = dsp::phaseToUnit(threshold);
    const float x = dsp::phaseToUnit(phase);
    // Three comparisons become bits. 4 means the phase one sample back, wrapping unsigned, was
    // below the threshold. 2 means the phase wrapped during this sample. 1 means the current phase
    // is below the threshold. Each value picks the formula for the window's contents.
    const int s = 4 * (phase - increment < threshold) + 2 * (phase < increment) + (phase < threshold);
    if (pulse) {
        switch (s) {
        case 0:
        case 6:
            return -v;
        case 1:
        case 5:
            return v;
        case 2:
            return 2.0f * c * v / d - v;
        case 3:
            return v * (2.0f * x / d - 1.0f);
        case 4:
            return v + 2.0f * (c - x) * v / d;
        default:
            return v + (2.0f * c - 2.0f) * v / d;
        }
    }
    // a and b are the factors of the triangle's rising and falling parts, v/c and -v/(1 - c).
    const float a = v / c;
    const float b = -v / (1.0f - c);
    switch (s) {
    case 0:
    case 6:
        return v + b * (2.0f * (x - c) - d);
    case 1:
    case 5:
        return v + a * (2.0f * (x - c) - d);
    case 2:
        return v - (v + b * (1.0f - d) * (2.0f * (x - c) + 1.0f - d)) / d;
    case 3:
        return v - (v + b * ((x - c + 1.0f - d) * (x - c + 1.0f - d)) - a * ((x - c) * (x - c))) / d;
    case 4:
        return v + (b * ((x - c) * (x - c)) - a * ((x - c - d) * (x - c - d))) / d;
    default:
        return v - (v + a * (1.0f - d) * (2.0f * (x - c) + 1.0f - d)) / d;
    }
}

TEST_F(OscillatorTest, IntegratedCasesMatchTheirFormulasExactly)
{
    struct Case {
        float mode, colour;
        int32_t increment;
    };
    const Case cases[] = {
        {1, 64, 0x0C003039}, {1, 20, 0x05123457},  {1, 110, 0x0A987651}, {1, 0, 0x07000001},   {1, 128, 0x11111111},
        {2, 64, 0x0C003039}, {2, 20, 0x05123457},  {2, 110, 0x0A987651}, {2, 97, 0x31000003},  {1, 50, 0x31000003},
        {2, 0, 0x0A987651},  {2, 128, 0x05123457}, {1, 3, 0x00812345},   {2, 125, 0x00812345},
    };
    for (const Case& c : cases) {
        for (float ring : {0.0f, 1.0f}) {
            Oscillator o = make({c.mode, ring, 64, 64, c.colour, 93});
            o.increment = c.increment;
            // Starting at an arbitrary phase and over a prefilled cosine tests both adding and
            // ring multiplying against the buffer's earlier values.
            o.phase = 0x9E3779B9u;
            std::vector<float> buffer(640);
            for (int n = 0; n < 640; ++n)
                buffer[n] = 0.25f * static_cast<float>(std::cos(0.1 * n));
            const std::vector<float> before = buffer;
            for (int start = 0; start < 640; start += 128)
                render(o, buffer.data() + start, 128, nullptr, nullptr);
            uint32_t phase = 0x9E3779B9u;
            for (int n = 0; n < 640; ++n, phase += static_cast<uint32_t>(c.increment)) {
                const float w = referenceIntegrated(c.mode == 2, o.volume, o.colorThreshold,
                                                    static_cast<uint32_t>(c.increment), phase);
                const float expected = ring != 0.0f ? before[n] * w : before[n] + w;
                // Bit equality needs the reference to follow render's float operations term for
                // term.
                ASSERT_EQ(std::bit_cast<uint32_t>(buffer[n]), std::bit_cast<uint32_t>(expected))
                    << "mode " << c.mode << " colour " << c.colour << " ring " << ring << " sample " << n;
            }
            // After 640 samples the phase must have advanced by exactly 640 increments, wrapping.
            EXPECT_EQ(o.phase, phase);
        }
    }
}

TEST_F(OscillatorTest, SineNoiseAndFmMatchTheirStepsExactly)
{
    std::vector<float> modulator(384);
    for (int n = 0; n < 384; ++n)
        modulator[n] = 0.9f * static_cast<float>(std::sin(0.05 * n)) - 0.2f; // down to -1.1: unfolded angles
    for (float mode : {3.0f, 4.0f, 5.0f}) {
        for (float ring : {0.0f, 1.0f}) {
            // Index 1 selects the noise seed that seed holds below, as NoiseSeedsPerIndex also
            // checks.
            Oscillator o = make({mode, ring, 71, 37, 90, 111}, 62.0f, 1);
            o.phase = 0xC0FFEE00u;
            o.noiseLow = 0.125f;
            o.noiseBand = -0.0625f;
            std::vector<float> buffer = modulator;
            for (int start = 0; start < 384; start += 128)
                render(o, buffer.data() + start, 128, nullptr, nullptr);
            const float v = o.volume;
            uint32_t phase = 0xC0FFEE00u;
            uint32_t seed = 0xBAADF00Du;
            float low = 0.125f, band = -0.0625f;
            for (int n = 0; n < 384; ++n) {
                const float m = modulator[n];
                float w;
                if (mode == 3.0f) {
                    // Shifts the phase a quarter ahead and folds it to u in [0, 1]. Then y = (u -
                    // 0.5) * pi lies in [-pi/2, pi/2], the range sinePolynomial is evaluated on.
                    uint32_t q = phase + 0x40000000u;
                    if (q >= 0x80000000u)
                        q = ~q;
                    const float u = static_cast<float>(q >> 8) / 8388608.0f;
                    const float y =
                        (1.0f + u) * static_cast<float>(std::numbers::pi) - static_cast<float>(1.5 * std::numbers::pi);
                    w = v * y * dsp::sinePolynomial(y);
                } else if (mode == 4.0f) {
                    // One LCG step. The top 23 bits over 2^22, minus 1, give r in [-1, 1).
                    seed = seed * 0x0BB38435u + 0x3619636Bu;
                    const float r = static_cast<float>(seed >> 9) / 4194304.0f - 1.0f;
                    // A state-variable filter step in this order: low from the old band, then
                    // high, then band from the new high.
                    low = low + o.noiseFrequency * band;
                    const float high = r - o.noiseDamping * band - low;
                    band = band + o.noiseFrequency * high;
                    w = v * (o.noiseDamping * (high + low) + band);
                } else {
                    const float angle =
                        (2.0f * m + 1.0f + dsp::phaseToUnit(phase)) * static_cast<float>(2.0 * std::numbers::pi);
                    w = v * dsp::sineFast(angle);
                }
                // Without ring, FM replaces the buffer, which held its modulator, while the other
                // modes add to it.
                const float expected = ring != 0.0f ? m * w : (mode == 5.0f ? w : m + w);
                ASSERT_EQ(std::bit_cast<uint32_t>(buffer[n]), std::bit_cast<uint32_t>(expected))
                    << "mode " << mode << " ring " << ring << " sample " << n;
                // Noise never advances the phase.
                if (mode != 4.0f)
                    phase += static_cast<uint32_t>(o.increment);
            }
            EXPECT_EQ(o.phase, phase) << mode;
            // Only noise moves the seed; every other mode leaves it at its initial value.
            EXPECT_EQ(o.noiseSeed, mode == 4.0f ? seed : 0xBAADF00Du) << mode;
            EXPECT_EQ(o.noiseLow, low) << mode;
            EXPECT_EQ(o.noiseBand, band) << mode;
        }
    }
}

TEST_F(OscillatorTest, SetConvertsEachParameterStepByStep)
{
    for (float note : {12.0f, 60.0f, 83.5f}) {
        for (float transpose : {0.0f, 40.0f, 64.0f, 101.0f}) {
            for (float detune : {0.0f, 63.0f, 127.0f}) {
                // Fractional mode and ring values become integers: 2.4 gives 2 and 0.6 gives 1.
                const Oscillator o = make({2.4f, 0.6f, transpose, detune, 77, 99}, note);
                EXPECT_EQ(o.mode, 2);
                EXPECT_EQ(o.ring, 1);
                // Transpose is in semitones from 64, and detune adds steps of 1/128 semitone.
                const float t = (transpose - 64.0f) + (detune - 64.0f) * 0.0078125f;
                EXPECT_EQ(o.transpose, t);
                EXPECT_EQ(o.noiseFrequency, dsp::exp2Span10((t + 64.0f) / 128.0f) * 1.0f);
                // 0.0833333358168602 is the float nearest 1/12, so the increment is 2^((t + note -
                // 60) / 12) * 12740060, rounded to nearest.
                const float product = dsp::exp2((t + note - 60.0f) * 0.0833333358168602f) * 12740060.0f;
                EXPECT_EQ(o.increment, static_cast<int32_t>(std::nearbyint(product))) << note << " " << transpose;
                EXPECT_EQ(o.volume, 99.0f * 0.0078125f);
                // colour/128 of a half cycle, rounded, then doubled, so the threshold's lowest bit
                // is always 0.
                EXPECT_EQ(o.colorThreshold,
                          2u * static_cast<uint32_t>(std::nearbyint(77.0f * 0.0078125f * 2147483648.0f)));
                EXPECT_EQ(o.noiseDamping, 1.0f - std::sqrt(77.0f * 0.0078125f));
            }
        }
    }
}

TEST_F(OscillatorTest, PulseStaysWithinItsVolume)
{
    for (float note : {24.0f, 60.0f, 96.0f, 120.0f}) {
        Oscillator o = make({2, 0, 64, 70, 64, 127}, note);
        const std::vector<float> out = renderAlone(o, 4096);
        for (float s : out)
            ASSERT_LE(std::fabs(s), 0.9921875f) << note;
    }
}

TEST_F(OscillatorTest, ZeroThresholdGivesFallingSaw)
{
    for (float colour : {0.0f, 128.0f}) {
        Oscillator o = make({1, 0, 64, 64, colour, 128});
        o.increment = 0x10000000;
        const std::vector<float> out = renderAlone(o, 32);
        for (int n = 0; n < 32; ++n) {
            // With no corner the wave falls from 1 to -1. Sample 1 averages [0, 1/16] to 15/16.
            // Sample 0 wraps to window [15/16, 1], where k = 16 gives -15/16.
            const int k = n % 16 == 0 ? 16 : n % 16;
            ASSERT_EQ(out[n], 1.0f - (2 * k - 1) / 16.0f) << "colour " << colour << " sample " << n;
        }
    }
}

TEST_F(OscillatorTest, ColourAHairAboveZeroStaysAFiniteFallingSaw)
{
    // Colours whose threshold is nonzero but whose corner converts to 0.
    for (float colour : {1e-6f, 7.5e-6f, 1.4e-5f}) {
        Oscillator o = make({1, 0, 64, 64, colour, 128});
        // The threshold is below 2^9, so phaseToUnit's 23 bits turn the corner into 0. The output
        // must still equal colour 0 exactly.
        ASSERT_NE(o.colorThreshold, 0u) << colour;
        ASSERT_EQ(o.colorThreshold >> 9, 0u) << colour;
        Oscillator saw = make({1, 0, 64, 64, 0.0f, 128});
        o.increment = saw.increment = 0x10000000;
        const std::vector<float> out = renderAlone(o, 64);
        const std::vector<float> expected = renderAlone(saw, 64);
        for (int n = 0; n < 64; ++n)
            ASSERT_EQ(out[n], expected[n]) << "colour " << colour << " sample " << n;
    }
}

TEST_F(OscillatorTest, TrianglePeaksAtHalfCycle)
{
    Oscillator o = make({1, 0, 64, 64, 64, 128});
    // 2^26 is 1/64 of a cycle per sample.
    o.increment = 0x04000000; // 64 samples per cycle
    const std::vector<float> out = renderAlone(o, 64);
    // The sample ending at phase 1/2 and the one after it straddle the peak symmetrically.
    EXPECT_EQ(out[32], out[33]);
    // Window [31/64, 32/64] on a triangle rising from -1 to 1 over half a cycle has mean -1 + 2 *
    // (31.5/32) = 1 - 1/32.
    EXPECT_EQ(out[32], 1.0f - 1.0f / 32.0f);
    EXPECT_EQ(out[0], out[1]);
    // Window [63/64, 1], just before the wrap, is the mirror image, -1 + 1/32.
    EXPECT_EQ(out[0], -1.0f + 1.0f / 32.0f);
}

TEST_F(OscillatorTest, NoiseSeedsPerIndex)
{
    const uint32_t seeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};
    std::vector<float> outputs[3];
    for (int i = 0; i < 3; ++i) {
        Oscillator o = make({4, 0, 64, 64, 0, 128}, 60, i);
        EXPECT_EQ(o.noiseSeed, seeds[i]);
        outputs[i] = renderAlone(o, 200);
        uint32_t expected = seeds[i];
        for (int n = 0; n < 200; ++n)
            expected = dsp::lcgNext(expected);
        EXPECT_EQ(o.noiseSeed, expected) << i;
        // Noise renders 200 samples, moving the seed 200 LCG steps while the phase stays 0.
        EXPECT_EQ(o.phase, 0u) << "noise never advances the phase";
    }
    // The first value uses lcgNext of the seed; the band state is still 0, the damping 1.
    const float r = dsp::noiseValue(dsp::lcgNext(0xDEADBEEFu));
    // On the first sample low and band are 0 and damping is 1. So high = r, band = 0.03125 * r,
    // and the output is r + 0.03125 * r.
    EXPECT_EQ(outputs[0][0], 1.0f * (1.0f * (r + 0.0f) + 0.03125f * r));
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[1], outputs[2]);
    EXPECT_NE(outputs[0], outputs[2]);
}

TEST_F(OscillatorTest, FmOverSilenceIsASine)
{
    Oscillator o = make({5, 0, 64, 64, 64, 128});
    // 2^24 is 1/256 of a cycle, so 512 samples cover two cycles.
    o.increment = 0x01000000;
    const std::vector<float> out = renderAlone(o, 512);
    uint32_t phase = 0;
    for (int n = 0; n < 512; ++n, phase += 0x01000000u)
        ASSERT_NEAR(out[n], std::sin(2.0 * std::numbers::pi * phase / 4294967296.0), 1e-5) << n;
}

TEST_F(OscillatorTest, FmStronglyNegativeModulatorIsNotFolded)
{
    // Modulator -0.875 at phase 0 gives the angle -3 pi / 2, which sineFast leaves unfolded.
    Oscillator o = make({5, 0, 64, 64, 64, 128});
    float buffer[4] = {-0.875f, -0.875f, -0.875f, -0.875f};
    // An increment of 0 keeps the phase at 0. The angle is then (2 * -0.875 + 1) * 2pi = -1.5pi,
    // where sineFast returns about 2.98.
    o.increment = 0;
    render(o, buffer, 4, nullptr, nullptr);
    EXPECT_NEAR(buffer[0], 2.98f, 0.01f);
    // With the ring bit the result multiplies the modulator.
    Oscillator ring = make({5, 1, 64, 64, 64, 128});
    ring.increment = 0;
    float ringBuffer[1] = {-0.875f};
    render(ring, ringBuffer, 1, nullptr, nullptr);
    EXPECT_EQ(ringBuffer[0], -0.875f * buffer[0]);
}

TEST_F(OscillatorTest, AuxModesReadTheirBus)
{
    const float bus1[4] = {0.5f, 0.25f, -1.0f, 0.0f};
    const float bus2[4] = {0.125f, 0.125f, 1.0f, 1.0f};
    struct Case {
        float mode, ring;
        float expected[2];
    };
    // Each expected sample sums two consecutive bus values: 0.5 + 0.25 and -1 + 0 from the first
    // bus, 0.125 + 0.125 and 1 + 1 from the second. It is scaled by 0.5 * 0.6. Without ring the
    // buffer's 3.0 does not appear; with ring the result is 3.0 times the value.
    const Case cases[] = {
        {6, 0, {0.75f * 0.5f * 0.6f, -1.0f * 0.5f * 0.6f}},
        {7, 0, {0.25f * 0.5f * 0.6f, 2.0f * 0.5f * 0.6f}},
        {7, 1, {3.0f * (0.25f * 0.5f * 0.6f), 3.0f * (2.0f * 0.5f * 0.6f)}},
    };
    for (const Case& c : cases) {
        Oscillator o = make({c.mode, c.ring, 64, 64, 64, 64});
        o.phase = 77;
        float buffer[2] = {3.0f, 3.0f};
        render(o, buffer, 2, bus1, bus2);
        EXPECT_EQ(buffer[0], c.expected[0]) << c.mode;
        EXPECT_EQ(buffer[1], c.expected[1]) << c.mode;
        EXPECT_EQ(o.phase, 77u);
    }
}

TEST_F(OscillatorTest, AddsToEarlierOscillators)
{
    Oscillator o = make({3, 0, 64, 64, 64, 128});
    std::vector<float> alone = renderAlone(o, 128);
    Oscillator again = make({3, 0, 64, 64, 64, 128});
    std::vector<float> buffer(128, 0.5f);
    render(again, buffer.data(), 128, nullptr, nullptr);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(buffer[n], 0.5f + alone[n]);
    // A sine at phase 0 gives exactly 0, with all bits clear.
    EXPECT_EQ(std::bit_cast<uint32_t>(alone[0]), 0u) << "phase 0 gives 0";
}

} // namespace
