// Each effect against a plain sample-by-sample transcription of its formulas, written here
// without the block structure, local copies or templates of the real code: parameter sets that
// exercise every term, several blocks of uneven length, and a bit-for-bit comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/dsp/fast_math.h"
#include "synth/effects/boost.h"
#include "synth/effects/compressor.h"
#include "synth/effects/moddelay.h"
#include "synth/effects/reverb.h"

namespace {

// Every transcription adds this to its input samples, or per frame inside the peak and separate
// RMS detectors; where it enters decides the rounding, so moving it breaks the bit match.
constexpr float bias = 0x1p-18f;

// Noise with a slowly changing level, so that detectors, sweeps and recirculation all move.
std::vector<float> testSignal(int frames, uint32_t seed, float level)
{
    std::vector<float> x(2 * frames);
    for (int i = 0; i < 2 * frames; ++i) {
        seed = dsp::lcgNext(seed);
        // Index i counts interleaved samples: the multiplier steps through 1 to 5 every 300
        // samples, and samples 1400 to 2099 of every 2100 are silent, so level 0.2 peaks at 1.0
        // just before a gap.
        const float envelope = (i / 700) % 3 == 2 ? 0.0f : level * static_cast<float>(1 + (i / 300) % 5);
        x[i] = dsp::noiseValue(seed) * envelope;
    }
    return x;
}

// Blocks of 1 to 140 frames, the range of a control frame at the supported rates.
template <typename Render>
void inBlocks(int frames, Render render)
{
    // One cycle is 501 frames: 6000 frames run 11 full cycles, then 128, 1, 140, 37, 64 and a last
    // 119.
    static constexpr int sizes[] = {128, 1, 140, 37, 64, 128, 3};
    int start = 0;
    for (int k = 0; start < frames; ++k) {
        const int count = std::min(sizes[k % 7], frames - start);
        render(start, count);
        start += count;
    }
}

// Comparing bit patterns tells +0 from -0 and catches differences too small for any tolerance.
void expectBitIdentical(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(actual[i]), std::bit_cast<uint32_t>(expected[i])) << what << " at " << i;
}

// ---------------------------------------------------------------------------------------------
// Modulating delay

struct DelayModel {
    // The rings stand for the lines attached to ModDelay and are compared after rendering; mask is
    // length - 1, so every index wraps only for power-of-two lengths.
    std::vector<float> left, right;
    uint32_t mask = 0, position = 0, phase = 0, increment = 0;
    int32_t leftBase = 0, rightBase = 0, depth = 0;
    uint32_t offset = 0;
    float feedback = 0, dry = 0, wet = 0;

    DelayModel(uint32_t length, const float* v, const SampleRateConstants& constants)
        : left(length, 0.0f), right(length, 0.0f), mask(length - 1)
    {
        // Value 64 is the centre: v[0] = 100 gives wet 0.5625 and dry 0.4375, and for v[0] from 0
        // to 128 the magnitudes of wet and dry sum to 1.
        wet = (v[0] - 64.0f) / 64.0f;
        dry = 1.0f - std::fabs(wet);
        feedback = (v[1] - 64.0f) / 64.0f;
        const float k = static_cast<float>(static_cast<int32_t>(mask) - 1023) / 128.0f;
        leftBase = dsp::roundToInt(v[2] * k);
        rightBase = dsp::roundToInt(v[3] * k);
        increment =
            static_cast<uint32_t>(dsp::roundToInt(dsp::exp2Span10(v[4] / 128.0f) * 1973915.5f * constants.rateScale));
        depth = dsp::roundToInt(v[5] / 128.0f * 1023.0f);
        // Right-channel phase offset in a full 2^32 cycle: 64 gives 0, and 0 gives -2^30, which
        // doubles and wraps to 2^31, half a cycle.
        offset = 2u * static_cast<uint32_t>(dsp::roundToInt((v[6] - 64.0f) / 128.0f * 2147483648.0f));
    }

    float read(const std::vector<float>& line, uint32_t p, int32_t base, uint32_t extraBack) const
    {
        uint32_t t = p * 2u;
        // Folding the doubled phase in its upper half turns the ramp into a triangle: t rises to
        // its maximum near phase 2^31 and falls back.
        if (p >= 0x80000000u)
            t = ~t;
        // The upper 32 bits of t times depth are whole slots of delay added to the base; the lower
        // 32 bits, cut to 23, become the fraction f.
        const uint64_t product = static_cast<uint64_t>(t) * static_cast<uint64_t>(static_cast<uint32_t>(depth));
        const uint32_t d = static_cast<uint32_t>(base) + static_cast<uint32_t>(product >> 32);
        const float f = static_cast<float>(static_cast<uint32_t>(product) >> 9) / 8388608.0f;
        const float w = 2.0f - (1.0f + f);
        // Reads d + extraBack slots back from the write position and interpolates toward the next
        // newer slot with weight w = 1 - f; with depth 0, w is 1 and the newer slot is returned.
        const uint32_t i = (position - d - extraBack) & mask;
        const float older = line[i];
        const float newer = line[(i + 1) & mask];
        return older + (newer - older) * w;
    }

    void core(float xL, float xR, bool withDry, float& outL, float& outR)
    {
        // The right channel reads one slot further back and at the offset phase; each line is read
        // before its slot at position is overwritten, so the tap sees the old value.
        const float dR = read(right, phase + offset, rightBase, 1);
        // withDry separates the channel insert, which mixes dry and wet, from the global send,
        // which adds only the wet signal.
        outR = withDry ? dry * xR + wet * dR : wet * dR;
        right[position] = xR + feedback * dR;
        const float dL = read(left, phase, leftBase, 0);
        outL = withDry ? dry * xL + wet * dL : wet * dL;
        left[position] = xL + feedback * dL;
        // Phase and position advance once per frame, after both channels.
        phase += increment;
        position = (position + 1) & mask;
    }
};

TEST(ExactFormulas, ModulatingDelayOnAChannel)
{
    const SampleRateConstants constants = sampleRateConstantsAt(44100);
    const float sets[][7] = {
        {100, 90, 20, 30, 90, 40, 10},                 // modulated, opposite-ish phases, positive feedback
        {10, 20, 0, 1, 127, 128, 128},                 // taps at the oldest slots, deepest sweep
        {127.5f, 64, 3.5f, 4.5f, 50.25f, 0.5f, 64.5f}, // rounding ties
        {33, 127, 127, 127, 10, 127, 95},
        {200, 64, 255, 250, 255, 255, 255}, // patch bytes past 128: taps wrap round the ring
    };
    for (const auto& v : sets) {
        std::vector<float> left(2048, 0.0f), right(2048, 0.0f);
        ModDelay delay{};
        // 2047 matches the model's mask for a 2048-slot line.
        attachLines(delay, left.data(), right.data(), 2047);
        initialise(delay);
        set(delay, v, constants);
        DelayModel model(2048, v, constants);
        const int frames = 6000;
        std::vector<float> samples = testSignal(frames, 7, 0.2f);
        std::vector<float> expected = samples;
        for (int i = 0; i < frames; ++i)
            model.core(expected[2 * i] + bias, expected[2 * i + 1] + bias, true, expected[2 * i], expected[2 * i + 1]);
        inBlocks(frames, [&](int start, int count) { renderChannel(delay, samples.data() + 2 * start, count); });
        expectBitIdentical(samples, expected, "channel output");
        expectBitIdentical(left, model.left, "left ring");
        expectBitIdentical(right, model.right, "right ring");
        // Equal phase confirms one increment per frame across blocks of uneven length.
        EXPECT_EQ(delay.phase, model.phase);
    }
}

TEST(ExactFormulas, GlobalDelayAddsTheWetSignalAlone)
{
    // The three rates change rateScale and so the phase increment; 32768-slot lines give a tap
    // scale of 248.
    for (int rate : {44100, 48000, 22050}) {
        const SampleRateConstants constants = sampleRateConstantsAt(rate);
        const float v[7] = {20, 100, 3, 2, 100, 30, 0};
        std::vector<float> left(32768, 0.0f), right(32768, 0.0f);
        ModDelay delay{};
        attachLines(delay, left.data(), right.data(), 32767);
        initialise(delay);
        set(delay, v, constants);
        DelayModel model(32768, v, constants);
        const int frames = 3000;
        const std::vector<float> send = testSignal(frames, 11, 0.3f);
        std::vector<float> mix = testSignal(frames, 12, 0.1f);
        std::vector<float> expected = mix;
        for (int i = 0; i < frames; ++i) {
            float outL, outR;
            // The send is mono, one value per frame, fed to both lines.
            const float x = send[i] + bias;
            model.core(x, x, false, outL, outR);
            expected[2 * i] += outL;
            expected[2 * i + 1] += outR;
        }
        inBlocks(frames, [&](int start, int count) {
            renderGlobal(delay, send.data() + start, mix.data() + 2 * start, count);
        });
        expectBitIdentical(mix, expected, "main mix");
    }
}

// ---------------------------------------------------------------------------------------------
// Compressor

struct CompressorModel {
    // previousMode 0 matches a cleared record, so a first mode of 0 skips the reset and starts
    // from zero gain.
    int32_t mode = 2, previousMode = 0;
    float inverseThreshold = 0, ratio = 0, output = 0, attack = 0, release = 0;
    int32_t length = 0, lookPosition = 0, rmsPosition = 0;
    float gain[2] = {0, 0}, peak[2] = {0, 0}, sum[2] = {0, 0};
    // The lookahead line holds 5700 interleaved frames; history holds 8192 frames of squares,
    // indexed per frame in linked mode and per channel in separate mode.
    std::vector<float> line = std::vector<float>(2 * 5700, 0.0f);
    std::vector<float> history = std::vector<float>(2 * 8192, 0.0f);

    void set(const float* v)
    {
        // The low two bits pick the detector and 4 bypasses: detection 1 link 0 gives 0, detection
        // 2 link 1 gives 1 + 2 = 3, and detection 0 wraps to 5 or 7.
        mode = static_cast<int32_t>(((static_cast<uint32_t>(dsp::roundToInt(v[0])) - 1u) & 5u) +
                                    2u * static_cast<uint32_t>(dsp::roundToInt(v[1])));
        if (mode != previousMode) {
            previousMode = mode;
            peak[0] = peak[1] = sum[0] = sum[1] = 0.0f;
            std::fill(history.begin(), history.end(), 0.0f);
            gain[0] = gain[1] = 1.0f;
        }
        // Lookahead 2 gives round(88.2) = 88 slots.
        length = dsp::roundToInt(v[3] * 44.0999985f);
        const float t = 8.0f * dsp::exp2Span10(v[4] / 128.0f);
        inverseThreshold = 1.0f / t;
        // Without auto gain the threshold returns in the output factor, undoing the division on
        // the way into the line; output 84 multiplies by 2^(20/16).
        output = (dsp::roundToInt(v[2]) != 0 ? 1.0f : t) * dsp::exp2((v[8] - 64.0f) / 16.0f);
        ratio = v[5] / 128.0f;
        // Value 0 gives coefficient 1, an instant step; attack 128 gives 2^-12 per frame and
        // release 128 gives 2^-16.
        attack = dsp::exp2(-12.0f * v[6] / 128.0f);
        release = dsp::exp2(-16.0f * v[7] / 128.0f);
    }

    // Whole-signal render in the given blocks; levels per frame as the detectors define them.
    void renderBlock(float* x, int n)
    {
        // Bypass leaves the block and every state untouched.
        if (mode & 4)
            return;
        // All levels are computed first, one per frame and channel, and the gain pass then applies
        // each level to the sample leaving the lookahead line at that frame.
        std::vector<float> level(2 * n);
        for (int i = 0; i < n; ++i) {
            float* s = x + 2 * i;
            switch (mode & 3) {
            case 0: {
                const float m = (s[0] + s[1]) * 0.5f;
                // The peak jumps to the mid magnitude at once and otherwise decays, with the bias
                // holding it above a small floor in silence.
                peak[0] = std::max(std::fabs(m), peak[0] * 0.9998000264f + bias);
                level[2 * i] = level[2 * i + 1] = peak[0] * inverseThreshold;
                break;
            }
            case 1: {
                const float m = (s[0] + s[1]) * 0.5f + bias;
                const float q = m * m;
                // The square leaving the 8192-frame window is subtracted before the new one is
                // added; the running sum is never rebuilt from the history.
                sum[0] = (sum[0] - history[rmsPosition]) + q;
                history[rmsPosition] = q;
                level[2 * i] = level[2 * i + 1] = std::sqrt(sum[0]) * 0.0110485433f * inverseThreshold;
                rmsPosition = (rmsPosition + 1) & 8191;
                break;
            }
            case 2:
                for (int c = 0; c < 2; ++c) {
                    peak[c] = std::max(std::fabs(s[c]), peak[c] * 0.9998000264f + bias);
                    level[2 * i + c] = peak[c] * inverseThreshold;
                }
                break;
            default:
                for (int c = 0; c < 2; ++c) {
                    // Here the bias joins the sum but not the stored square, so it is never
                    // subtracted again.
                    sum[c] = ((sum[c] - history[2 * rmsPosition + c]) + bias) + s[c] * s[c];
                    history[2 * rmsPosition + c] = s[c] * s[c];
                    level[2 * i + c] = std::sqrt(sum[c]) * 0.0110485433f * inverseThreshold;
                }
                rmsPosition = (rmsPosition + 1) & 8191;
                break;
            }
        }
        // Each channel starts from the same lookPosition; the position after the right pass is
        // kept for the next block.
        int32_t p = lookPosition;
        for (int c = 0; c < 2; ++c) {
            p = lookPosition;
            for (int i = 0; i < n; ++i) {
                const float d = line[2 * p + c];
                line[2 * p + c] = x[2 * i + c] * inverseThreshold;
                p = p + 1;
                // Wrapping after length gives a ring of length + 1 slots, so samples come back
                // length + 1 frames later.
                if (p > length)
                    p = 0;
                const float lvl = level[2 * i + c];
                // Above threshold the target is 1 / ((level - 1) * ratio + 1): level 3 gives 1/2
                // at ratio 0.5, 1/3 at ratio 1 and 1 at ratio 0.
                const float target = lvl < 1.0f ? 1.0f : 1.0f / ((lvl - 1.0f) * ratio + 1.0f);
                // The attack coefficient applies only while the gain is falling, the release while
                // it rises or holds.
                const float coef = target < gain[c] ? attack : release;
                gain[c] = gain[c] + (target - gain[c]) * coef;
                x[2 * i + c] = d * output * gain[c];
            }
        }
        lookPosition = p;
    }
};

TEST(ExactFormulas, CompressorInEveryDetectionMode)
{
    struct Case {
        const char* name;
        float values[9];
        float level;
    };
    const Case cases[] = {
        {"peak linked, first mode 0", {1, 0, 0, 2, 60, 100, 18, 64, 84}, 0.3f},
        {"RMS linked, auto gain", {2, 0, 1, 5, 70, 64, 30, 40, 70}, 0.4f},
        {"peak separate, instant", {1, 1, 0, 0, 40, 128, 0, 0, 64}, 0.2f},
        {"RMS separate", {2, 1, 1, 1.5f, 50, 90, 10, 20, 50}, 0.3f},
        {"off", {0, 1, 0, 10, 50, 90, 10, 20, 50}, 0.3f},
    };
    for (const Case& c : cases) {
        auto compressor = std::make_unique<Compressor>();
        initialise(*compressor);
        set(*compressor, c.values);
        auto model = std::make_unique<CompressorModel>();
        model->set(c.values);
        const int frames = 12000; // past the RMS window
        std::vector<float> samples = testSignal(frames, 5, c.level);
        std::vector<float> expected = samples;
        // Scratch for the largest block inBlocks issues, 140 frames.
        std::vector<float> scratch(2 * 140);
        inBlocks(frames, [&](int start, int count) {
            render(*compressor, samples.data() + 2 * start, count, scratch.data());
            model->renderBlock(expected.data() + 2 * start, count);
        });
        expectBitIdentical(samples, expected, c.name);
        // The final gain shows that the state matched as well as the output.
        EXPECT_EQ(compressor->gain[1], model->gain[1]) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Boost

TEST(ExactFormulas, BoostDirectFormOne)
{
    for (int rate : {44100, 48000}) {
        const SampleRateConstants constants = sampleRateConstantsAt(rate);
        for (float amount : {1.0f, 64.0f, 100.3f, 128.0f}) {
            // Shelf gain A = 2^(amount / 128): sqrt 2 at amount 64, 2 at 128.
            const float A = dsp::exp2(amount / 128.0f);
            const float c = constants.boostCosine, s = constants.boostSine;
            const float beta = std::sqrt(2.0f * A) * s;
            // Dividing by a0 here leaves the recursion below with a unit weight on its output.
            const float a0 = (A + 1.0f) + (A - 1.0f) * c + beta;
            const float a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
            const float a2 = ((A + 1.0f) + (A - 1.0f) * c - beta) / a0;
            const float b0 = A * ((A + 1.0f) - (A - 1.0f) * c + beta) / a0;
            const float b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
            const float b2 = A * ((A + 1.0f) - (A - 1.0f) * c - beta) / a0;

            Boost boost{};
            set(boost, amount, constants);
            const int frames = 2000;
            std::vector<float> samples = testSignal(frames, 3, 0.25f);
            std::vector<float> expected = samples;
            inBlocks(frames, [&](int start, int count) { render(boost, samples.data() + 2 * start, count); });
            // Each side runs its own filter state over its samples of the interleaved buffer, with
            // the bias added to every input.
            for (int side = 0; side < 2; ++side) {
                float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
                for (int i = 0; i < frames; ++i) {
                    const float x = expected[2 * i + side] + bias;
                    // Direct form one: the last two inputs and the last two outputs feed each new
                    // output, with the terms summed left to right.
                    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                    x2 = x1;
                    x1 = x;
                    y2 = y1;
                    y1 = y;
                    expected[2 * i + side] = y;
                }
            }
            expectBitIdentical(samples, expected, "boost");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reverb

TEST(ExactFormulas, ReverbNetwork)
{
    // Per side, four feedback lines then two all-pass lines; the lengths differ between sides and
    // stay the same at both rates.
    constexpr int lengths[2][6] = {{1309, 1635, 1811, 1926, 220, 74}, {1327, 1631, 1833, 1901, 205, 77}};
    const float base[6] = {0.9663845897f, 0.9581863880f, 0.9537839293f, 0.9509331584f, 0.9942600727f, 0.9980447292f};
    for (int rate : {44100, 48000}) {
        const SampleRateConstants constants = sampleRateConstantsAt(rate);
        const float v[4] = {42, 112, 32, 63};
        auto reverb = std::make_unique<Reverb>();
        clear(*reverb);
        set(*reverb, v, constants);

        // v[0] = 42 gives (64 / 43)^2, about 2.215, times rateScale as the exponent each line's
        // base is raised to.
        const float e = (64.0f / (v[0] + 1.0f)) * (64.0f / (v[0] + 1.0f)) * constants.rateScale;
        float gains[6];
        for (int k = 0; k < 6; ++k)
            gains[k] = dsp::power(base[k], e);
        const float damping = v[1] / 128.0f * constants.rateScale;
        const float quarter = v[2] / 128.0f;
        // Fourth power of v[2] / 128: 32 gives 0.25^4 = 1/256 before rateScale.
        const float lowCut = quarter * quarter * quarter * quarter * constants.rateScale;
        const float inputGain = v[3] / 128.0f;

        const int frames = 5000;
        std::vector<float> send(frames);
        const std::vector<float> noise = testSignal(frames, 9, 0.5f);
        for (int i = 0; i < frames; ++i)
            send[i] = noise[2 * i];
        std::vector<float> mix = testSignal(frames, 10, 0.1f);
        std::vector<float> expected = mix;
        inBlocks(frames,
                 [&](int start, int count) { render(*reverb, send.data() + start, mix.data() + 2 * start, count); });

        for (int side = 0; side < 2; ++side) {
            std::vector<float> rings[6];
            int pos[6] = {};
            for (int r = 0; r < 6; ++r)
                rings[r].assign(lengths[side][r], 0.0f);
            float lp[4] = {}, h = 0.0f;
            for (int i = 0; i < frames; ++i) {
                // The mono send, scaled and biased once, feeds every feedback line of both sides.
                const float in = send[i] * inputGain + bias;
                float acc = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const float sign = k % 2 ? -1.0f : 1.0f;
                    const float value = gains[k] * rings[k][pos[k]] + sign * in;
                    // A one-pole low-pass inside each feedback loop damps the recirculated signal,
                    // and its output is what is written back.
                    lp[k] = lp[k] + damping * (value - lp[k]);
                    rings[k][pos[k]] = lp[k];
                    pos[k] = (pos[k] + 1) % lengths[side][k];
                    // The sum starts from the first line's output and adds the rest left to right;
                    // a different order would change the rounding.
                    acc = k == 0 ? lp[0] : acc + lp[k];
                }
                for (int j = 0; j < 2; ++j) {
                    const float d = rings[4 + j][pos[4 + j]];
                    // All-pass stage: the input plus g times the delayed value is written, and the
                    // delayed value minus g times what was written goes on.
                    const float w = acc + gains[4 + j] * d;
                    rings[4 + j][pos[4 + j]] = w;
                    acc = d - gains[4 + j] * w;
                    pos[4 + j] = (pos[4 + j] + 1) % lengths[side][4 + j];
                }
                // Subtracting a slow one-pole low-pass leaves a high-passed result, which is added
                // to the existing mix.
                h = h + lowCut * (acc - h);
                expected[2 * i + side] += acc - h;
            }
        }
        expectBitIdentical(mix, expected, "reverb mix");
    }
}

} // namespace
