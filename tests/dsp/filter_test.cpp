/*
 * Tests the filter's coefficient mapping, its sample loop and its numerical behaviour. set() takes
 * mode, cutoff and resonance and recomputes, scaled by the sample-rate constants, only the
 * coefficients of the kind the mode selects: frequency and damping for modes 1 to 5, the ladder
 * coefficients for 6 and 7. render() then filters count samples from source to destination, one
 * every stride floats. The low, band and five ladder states carry across calls, and mode 0 copies
 * unchanged. The tests pin coefficients to formulas, match output bit for bit against a
 * step-by-step reference, and check bands, denormal-free decay, stride handling, and finiteness
 * and stability across rates.
 */
#include "synth/dsp/filter.h"

#include "synth/dsp/fast_math.h"
#include "measure.h"

#include <array>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

// mode, cutoff, resonance
using FilterParameters = std::array<float, filterParameterCount>;

// Every FilterTest case except the per-rate ones runs at 44100 Hz, where cutoff 64 maps to exactly
// 2^-5.
const SampleRateConstants rate = sampleRateConstantsAt(44100);

class FilterTest : public ::testing::Test {
protected:
    // initialise runs before set, so the states start from their initial values; the constants
    // default to 44100 Hz.
    static Filter make(const FilterParameters& parameters, const SampleRateConstants& at = rate)
    {
        Filter f{};
        initialise(f);
        set(f, parameters.data(), at);
        return f;
    }
};

// The phase is computed in double from the sample index at a fixed 44100 Hz, whatever rate the
// filter uses.
std::vector<float> sine(double hertz, int count, float amplitude = 0.5f)
{
    std::vector<float> out(count);
    for (int n = 0; n < count; ++n)
        out[n] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * n / 44100.0));
    return out;
}

bool denormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

TEST_F(FilterTest, CutoffFollowsTheSampleRate)
{
    struct Case {
        int32_t rate;
        float cutoff, frequency;
    };
    // frequency is exp2Span10(cutoff / 128) times rateScale. Cutoff 64 gives 2^-5 at 44100 and
    // half that at 88200; 0 gives 2^-10; 128 gives 1. Resonance 32 gives damping 1 - 32/128 = 0.75
    // at every rate.
    for (Case c : {Case{44100, 64, 0.03125f},
                   {88200, 64, 0.015625f},
                   {44100, 0, 0x1p-10f},
                   {44100, 128, 1.0f},
                   {88200, 128, 0.5f}}) {
        const Filter f = make({1, c.cutoff, 32}, sampleRateConstantsAt(c.rate));
        EXPECT_EQ(f.frequency, c.frequency) << c.rate << " " << c.cutoff;
        EXPECT_EQ(f.damping, 0.75f);
    }
    // Cutoff 127 gives 2^(-10/128) ≈ 0.9473.
    EXPECT_NEAR(make({1, 127, 0}).frequency, 0.9473f, 1e-4f);
}

TEST_F(FilterTest, LadderCoefficientsAndKindsKeepTheirOwn)
{
    // Cutoff 128: k = 1/4, t = 3/4, p = 1/4 + 0.8 * 3/16 = 0.4.
    Filter f = make({1, 64, 64});
    // The first set was mode 1 with resonance 64, giving damping 1 - 64/128 = 0.5. The ladder set
    // must leave that damping and the 2^-5 frequency in place.
    const FilterParameters ladder{6, 128, 0};
    set(f, ladder.data(), rate);
    EXPECT_NEAR(f.ladderGain, 0.4f, 1e-7f);
    // Resonance 0 makes the loop gain 0 whatever the shape term.
    EXPECT_NEAR(f.ladderFeedback, 0.2f, 1e-7f);
    EXPECT_EQ(f.ladderResonance, 0.0f);
    EXPECT_EQ(f.frequency, 0.03125f) << "ladder set leaves the state-variable coefficients";
    EXPECT_EQ(f.damping, 0.5f);
    const FilterParameters resonant{7, 128, 64};
    set(f, resonant.data(), rate);
    // 4 * 0.5 * (1 + 0.375 * (0.25 + 5.6 * 0.5625))
    EXPECT_NEAR(f.ladderResonance, 2.0f * (1.0f + 0.375f * (0.25f + 5.6f * 0.5625f)), 1e-5f);
    const FilterParameters svf{3, 0, 0};
    set(f, svf.data(), rate);
    EXPECT_NEAR(f.ladderGain, 0.4f, 1e-7f) << "state-variable set leaves the ladder coefficients";
    // Mode 3 at cutoff 0 gives frequency 2^-10.
    EXPECT_EQ(f.frequency, 0x1p-10f);
    // The kind is chosen on the mode as a signed byte: 255 is -1, a state-variable mode.
    set(f, FilterParameters{255, 64, 0}.data(), rate);
    EXPECT_EQ(f.frequency, 0.03125f);
}

// One sample of each kind written step by step from its formulas; the rendered output has to
// match it to the bit.
struct ReferenceFilter {
    // low and band are the state-variable integrators. l1 to l4 are the ladder stages, and l0 is
    // the previous raw input.
    float low = 0, band = 0;
    float l0 = 0, l1 = 0, l2 = 0, l3 = 0, l4 = 0;

    // Makes two updates per sample on the same input and returns outputs from the second. The
    // 2^-18 offset is added to the input and taken from the first low update, so a silent input
    // still moves the states.
    float stateVariable(const Filter& f, int mode, float x)
    {
        const float e = 0x1p-18f;
        const float xe = x + e;
        low = low + (f.frequency * band - e);
        float high = (xe - f.damping * band) - low;
        band = band + f.frequency * high;
        low = low + f.frequency * band;
        high = (xe - f.damping * band) - low;
        band = band + f.frequency * high;
        // Mode 1 is low, 2 band, 3 high, 4 high + low, and 5 high + band + low, each summed in
        // this order.
        const float outputs[5] = {low, band, high, high + low, (high + band) + low};
        return outputs[mode - 1];
    }

    // Makes two passes per sample. Each stage adds its input to the previous input of that stage,
    // scales the sum by ladderGain and adds its own last output times ladderFeedback. The fourth
    // stage is clipped as n - n^3/6 and the offset removed.
    float ladder(const Filter& f, int mode, float x)
    {
        const float e = 0x1p-18f;
        for (int pass = 0; pass < 2; ++pass) {
            const float in = (x + e) - f.ladderResonance * l4;
            const float n1 = (in + l0) * f.ladderGain + l1 * f.ladderFeedback;
            const float n2 = (n1 + l1) * f.ladderGain + l2 * f.ladderFeedback;
            const float n3 = (n2 + l2) * f.ladderGain + l3 * f.ladderFeedback;
            float n4 = (n3 + l3) * f.ladderGain + l4 * f.ladderFeedback;
            const float cube = n4 * n4 * n4;
            n4 = (n4 - cube * 0.1666666716337204f) - e;
            // l0 keeps the plain input x, not the input after the resonance term was subtracted.
            l1 = n1, l2 = n2, l3 = n3, l4 = n4, l0 = x;
        }
        // Mode 6 returns the fourth stage, and mode 7 subtracts it from the raw input.
        return mode == 6 ? l4 : x - l4;
    }
};

TEST_F(FilterTest, EveryModeMatchesItsStepsExactly)
{
    // A 330 Hz sine plus an irregular term whose sign and scale change every seventh sample, so
    // the states visit many values.
    std::vector<float> input = sine(330, 600, 0.9f);
    for (int n = 0; n < 600; ++n)
        input[n] += 0.3f * static_cast<float>(std::sin(n * 0.71)) * (n % 7 == 0 ? 1.0f : -0.5f);
    struct Case {
        float mode, cutoff, resonance;
    };
    // Covers every state-variable mode and both ladder modes, including the highest ladder
    // settings and a ladder with no resonance.
    const Case cases[] = {
        {1, 90, 40}, {2, 70, 100}, {3, 100, 10},  {4, 60, 64}, {5, 110, 80},
        {6, 90, 40}, {7, 70, 100}, {6, 127, 128}, {7, 20, 0},
    };
    for (const Case& c : cases) {
        for (int stride : {1, 2}) {
            Filter f = make({c.mode, c.cutoff, c.resonance});
            f.stride = stride;
            // The gaps between strided samples hold 5.0, so a write to the other channel is
            // caught.
            std::vector<float> buffer(600 * stride, 5.0f);
            for (int n = 0; n < 600; ++n)
                buffer[n * stride] = input[n];
            // Three runs of 200 samples: the state carries across calls.
            for (int start = 0; start < 600; start += 200)
                render(f, buffer.data() + start * stride, buffer.data() + start * stride, 200);
            // The reference applies f's coefficients, as left after the renders, to every sample.
            ReferenceFilter r;
            const int mode = static_cast<int>(c.mode);
            for (int n = 0; n < 600; ++n) {
                const float expected = mode < 6 ? r.stateVariable(f, mode, input[n]) : r.ladder(f, mode, input[n]);
                ASSERT_EQ(std::bit_cast<uint32_t>(buffer[n * stride]), std::bit_cast<uint32_t>(expected))
                    << "mode " << c.mode << " stride " << stride << " sample " << n;
                if (stride == 2) {
                    ASSERT_EQ(buffer[n * stride + 1], 5.0f) << "the other side stays untouched";
                }
            }
        }
    }
}

TEST_F(FilterTest, LadderCoefficientsStepByStep)
{
    for (float cutoff : {0.0f, 37.0f, 64.0f, 101.0f, 127.0f, 128.0f}) {
        for (float resonance : {0.0f, 45.0f, 128.0f}) {
            const Filter f = make({6, cutoff, resonance});
            // The steps are the same c, k, t and p as in the worked comment above, here with the
            // float forms of 0.8 and 5.6 and compared bitwise over the cutoff and resonance
            // extremes.
            const float c = dsp::exp2Span10(cutoff * 0.0078125f) * rate.rateScale;
            const float k = c * 0.5f * 0.5f;
            const float t = 1.0f - k;
            const float p = k + 0.800000011920929f * k * t;
            EXPECT_EQ(f.ladderGain, p) << cutoff;
            EXPECT_EQ(f.ladderFeedback, 1.0f - 2.0f * p) << cutoff;
            const float amount = 4.0f * (resonance * 0.0078125f);
            const float shape = 1.0f + 0.5f * t * (k + 5.599999904632568f * (t * t));
            EXPECT_EQ(f.ladderResonance, amount * shape) << cutoff << " " << resonance;
        }
    }
}

TEST_F(FilterTest, BypassCopiesExactlyOrLeavesInPlace)
{
    // Mode 0 copies exactly count samples and leaves the sentinel after them. In place, it changes
    // nothing.
    Filter f = make({0, 64, 0});
    std::vector<float> source = sine(1000, 64);
    std::vector<float> destination(65, 7.0f);
    render(f, source.data(), destination.data(), 64);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(destination[n], source[n]);
    EXPECT_EQ(destination[64], 7.0f);
    const std::vector<float> before = source;
    render(f, source.data(), source.data(), 64);
    EXPECT_EQ(source, before);
}

TEST_F(FilterTest, PassAndStopBands)
{
    // Cutoff 64 puts the corners of both kinds at a few hundred hertz: well below them the
    // low-pass passes and the high-pass stops, well above it is the other way round.
    struct Case {
        float mode;
        double hertz;
        // Each range bounds output RMS divided by input RMS.
        double low, high; // accepted gain range
    };
    const Case cases[] = {
        {1, 50, 0.95, 1.05},  {1, 8000, 0.0, 0.05}, {3, 50, 0.0, 0.05},  {3, 8000, 0.95, 1.1}, {6, 50, 0.9, 1.05},
        {6, 8000, 0.0, 0.05}, {7, 8000, 0.9, 1.1},  {4, 50, 0.95, 1.05}, {4, 8000, 0.95, 1.1},
    };
    for (const Case& c : cases) {
        Filter f = make({c.mode, 64, 0});
        std::vector<float> signal = sine(c.hertz, 44100, 0.05f); // small enough to keep the ladder's clip linear
        // Only the second half second is measured, after the filter has settled from its zero
        // state.
        const double in = measure::rms(signal.data() + 22050, 22050);
        render(f, signal.data(), signal.data(), 44100);
        const double gain = measure::rms(signal.data() + 22050, 22050) / in;
        EXPECT_GE(gain, c.low) << "mode " << c.mode << " at " << c.hertz;
        EXPECT_LE(gain, c.high) << "mode " << c.mode << " at " << c.hertz;
    }
}

TEST_F(FilterTest, SilenceAfterSignalNeverLeavesDenormals)
{
    // For each mode, 0.1 s of a loud 440 Hz tone is followed by 9.9 s of silence. No output sample
    // or state may be subnormal, and the tail must have died below 1e-4.
    for (float mode = 1; mode <= 7; ++mode) {
        Filter f = make({mode, 90, 40});
        std::vector<float> signal = sine(440, 4410, 0.9f);
        signal.resize(441000, 0.0f);
        render(f, signal.data(), signal.data(), static_cast<int>(signal.size()));
        for (float s : signal)
            ASSERT_FALSE(denormal(s)) << mode;
        for (float state : {f.low, f.band, f.ladder0, f.ladder1, f.ladder2, f.ladder3, f.ladder4})
            EXPECT_FALSE(denormal(state)) << mode;
        EXPECT_LT(std::fabs(signal.back()), 1e-4f) << mode;
    }
}

TEST_F(FilterTest, StrideFiltersOneSideOfInterleavedStereo)
{
    // Mode 2 (state-variable band) and mode 6 (ladder low) cover both kinds.
    for (float mode : {2.0f, 6.0f}) {
        Filter mono = make({mode, 70, 40});
        std::vector<float> signal = sine(300, 512);
        std::vector<float> stereo(1024);
        for (int n = 0; n < 512; ++n) {
            stereo[2 * n] = 9.0f;
            stereo[2 * n + 1] = signal[n];
        }
        Filter side = make({mode, 70, 40});
        side.stride = 2;
        // Starting at index 1 with stride 2 filters the odd samples. They must equal a mono render
        // of the same signal, and the even samples must keep their 9.0.
        render(side, stereo.data() + 1, stereo.data() + 1, 512);
        render(mono, signal.data(), signal.data(), 512);
        for (int n = 0; n < 512; ++n) {
            ASSERT_EQ(stereo[2 * n + 1], signal[n]) << n;
            ASSERT_EQ(stereo[2 * n], 9.0f) << n;
        }
    }
}

TEST_F(FilterTest, SwitchingToLadderStartsFromItsOwnState)
{
    // After 256 samples through the state-variable kind, switching to the ladder must behave like
    // a fresh ladder. So the state-variable run leaves the ladder states untouched, and set()
    // carries nothing between the kinds.
    Filter f = make({1, 64, 30});
    std::vector<float> signal = sine(200, 256);
    render(f, signal.data(), signal.data(), 256);
    set(f, FilterParameters{6, 64, 30}.data(), rate);
    Filter fresh = make({6, 64, 30});
    float a[4] = {0.5f, -0.25f, 0.125f, 0.0f};
    float b[4] = {0.5f, -0.25f, 0.125f, 0.0f};
    render(f, a, a, 4);
    render(fresh, b, b, 4);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(a[n], b[n]) << n;
}

TEST_F(FilterTest, LadderHighIsInputMinusLadderLow)
{
    // Same settings and input in modes 6 and 7, so the high output must be exactly input minus
    // low.
    Filter low = make({6, 80, 50});
    Filter high = make({7, 80, 50});
    const std::vector<float> input = sine(120, 1024);
    std::vector<float> lowOut(1024), highOut(1024);
    render(low, input.data(), lowOut.data(), 1024);
    render(high, input.data(), highOut.data(), 1024);
    for (int n = 0; n < 1024; ++n)
        ASSERT_EQ(highOut[n], input[n] - lowOut[n]) << n;
}

TEST_F(FilterTest, LadderSoftClipsItsLastStage)
{
    // Resonance 0 is a plain four-stage low-pass whose first three stages pass a held input at
    // unity. The last settles where the cubic of its own update balances:
    // y = u - u^3 / 6 with u = 2p * input + (1 - 2p) y.
    Filter f = make({6, 64, 0});
    std::vector<float> held(20000, 0.8f);
    render(f, held.data(), held.data(), 20000);
    const double p = f.ladderGain;
    // balance is positive below the fixed point, so bisection over [0, 0.8] keeps lo below it. 60
    // halvings narrow the interval far below the 1e-4 tolerance.
    auto balance = [p](double y) {
        const double u = 2.0 * p * 0.8 + (1.0 - 2.0 * p) * y;
        return u - u * u * u / 6.0 - y;
    };
    double lo = 0.0, hi = 0.8;
    for (int i = 0; i < 60; ++i)
        (balance((lo + hi) / 2) > 0.0 ? lo : hi) = (lo + hi) / 2;
    EXPECT_NEAR(held.back(), lo, 1e-4);
    // The clip holds the settled output well below the 0.8 input.
    EXPECT_LT(held.back(), 0.6f);
}

} // namespace

namespace {

// A square wave of the given amplitude, a few periods per frame: the input that excites a
// filter most at its highest settings.
std::vector<float> square(int count, float amplitude)
{
    std::vector<float> out(count);
    for (int n = 0; n < count; ++n)
        out[n] = (n / 7) % 2 ? amplitude : -amplitude;
    return out;
}

// At every supported rate, every mode at its highest cutoff and resonance settings stays
// finite on a loud input, and a ladder stays finite on an input far beyond full scale (an FM
// oscillator can swing to many times full scale). Each setting is re-applied every 128
// samples, as a voice does once per frame.
TEST(FilterStability, FiniteAtEveryRateAndSetting)
{
    struct Case {
        const char* name;
        float mode;
        float amplitude;
    };
    const Case cases[] = {
        {"low", 1, 1.0f},
        {"band", 2, 1.0f},
        {"high", 3, 1.0f},
        {"notch", 4, 1.0f},
        {"peak", 5, 1.0f},
        {"ladder low", 6, 1.0f},
        {"ladder high", 7, 1.0f},
        {"ladder low, loud", 6, 60.0f},
        {"ladder high, loud", 7, 60.0f},
    };
    for (int32_t rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000}) {
        const SampleRateConstants constants = sampleRateConstantsAt(rate);
        for (const Case& c : cases) {
            for (float cutoff : {96.0f, 112.0f, 120.0f, 128.0f}) {
                for (float resonance : {0.0f, 64.0f, 120.0f, 128.0f}) {
                    Filter f{};
                    initialise(f);
                    const float parameters[3] = {c.mode, cutoff, resonance};
                    std::vector<float> buffer = square(8192, c.amplitude);
                    // Coefficients are recomputed every block while the states carry over from
                    // block to block.
                    for (int start = 0; start < 8192; start += 128) {
                        set(f, parameters, constants);
                        render(f, buffer.data() + start, buffer.data() + start, 128);
                    }
                    for (float x : buffer)
                        ASSERT_TRUE(std::isfinite(x))
                            << c.name << " at " << rate << " Hz, cutoff " << cutoff << ", resonance " << resonance;
                }
            }
        }
    }
}

// Where the state-variable filter was already stable (every setting at 32000 Hz and above) its
// coefficient is exactly the formula's: the stored renders do not move.
TEST(FilterStability, CoefficientUnchangedWhereStable)
{
    for (int32_t rate : {32000, 44100, 48000, 96000}) {
        const SampleRateConstants constants = sampleRateConstantsAt(rate);
        for (int cutoff = 0; cutoff <= 128; ++cutoff) {
            for (int resonance = 0; resonance <= 128; resonance += 8) {
                const float parameters[3] = {1.0f, static_cast<float>(cutoff), static_cast<float>(resonance)};
                Filter f{};
                set(f, parameters, constants);
                // c is the unclamped state-variable coefficient and q the damping. Below the bound
                // c^2 + 2cq < 4, set must keep c bit for bit; otherwise the stored frequency must
                // satisfy that bound.
                const float c = dsp::exp2Span10(cutoff * (1.0f / 128.0f)) * constants.rateScale;
                const float q = 1.0f - resonance * (1.0f / 128.0f);
                if (c * c + 2.0f * c * q < 4.0f)
                    ASSERT_EQ(std::bit_cast<uint32_t>(f.frequency), std::bit_cast<uint32_t>(c))
                        << rate << " Hz, cutoff " << cutoff << ", resonance " << resonance;
                else
                    ASSERT_LT(f.frequency * f.frequency + 2.0f * f.frequency * q, 4.0f)
                        << rate << " Hz, cutoff " << cutoff << ", resonance " << resonance;
            }
        }
    }
}

TEST(FilterStability, StableFrequencyKeepsStableValuesAndPullsBackTheRest)
{
    struct Case {
        float frequency;
        float damping;
        bool kept;
    };
    const Case cases[] = {
        {1.0f, 1.0f, true},      // 44100 Hz at the highest cutoff, no resonance
        {1.2f, 1.0f, true},      // 1.44 + 2.4 = 3.84
        {1.25f, 1.0f, false},    // 1.5625 + 2.5 = 4.06
        {1.95f, 0.0f, true},     // undamped, just inside
        {2.0f, 0.0f, false},     // undamped, on the edge
        {5.5f, 0.53125f, false}, // 8000 Hz at the highest cutoff
    };
    for (const Case& c : cases) {
        // Values with f^2 + 2fd < 4 come back unchanged; the rest come back as a positive f with
        // f^2 + 2fd = 3.9. For example, 1.25 at damping 1 becomes sqrt(4.9) - 1 ≈ 1.214.
        const float f = dsp::stableStateVariableFrequency(c.frequency, c.damping);
        if (c.kept) {
            EXPECT_EQ(f, c.frequency) << c.frequency << ", " << c.damping;
        } else {
            EXPECT_NEAR(f * f + 2.0f * f * c.damping, 3.9f, 1e-5f) << c.frequency << ", " << c.damping;
            EXPECT_GT(f, 0.0f);
        }
    }
}

} // namespace
