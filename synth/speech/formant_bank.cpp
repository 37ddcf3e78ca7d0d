#include "synth/speech/formant_bank.h"

#include "synth/dsp/fast_math.h"
#include "synth/speech/phoneme_tables.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float levelUnity = 70.0f;
constexpr float levelPerDoubling = 6.0f;
constexpr float noisePole = 0.75f;
constexpr float noiseScale = 0.25f;
// A fixed pole, not scaled by the sample rate.
constexpr float highpassCoefficient = 0.012f;

constexpr float outputFrequency = 12000.0f;
constexpr float outputBandwidth = 4000.0f;
constexpr float outputGain = 2.0f;

// Where each resonator takes its frequency, bandwidth and level from; a column of -1 means the
// constant beside it. Resonators 0 and 1 sit on the voiced branch, 2 to 6 on the upper branch.
struct ResonatorSource {
    int frequencyColumn;
    float frequency;
    int bandwidthColumn;
    float bandwidth;
    int levelColumn;
};

constexpr ResonatorSource resonatorSources[formantCount] = {
    {columnFN, 0.0f, -1, 100.0f, columnAN},     {columnF1, 0.0f, columnB1, 0.0f, columnA1},
    {columnF2, 0.0f, columnB2, 0.0f, columnA2}, {columnF3, 0.0f, columnB3, 0.0f, columnA3},
    {-1, 3200.0f, -1, 200.0f, columnA4},        {-1, 4000.0f, -1, 500.0f, columnA56},
    {-1, 6000.0f, -1, 800.0f, columnA56},
};

constexpr int sourceGainColumns[4] = {columnAV, columnAH, columnAF, columnAB};

inline float lerp(float current, float source, float t) { return current + (source - current) * t; }

float blendColumn(int currentRow, int sourceRow, int column, float t)
{
    return lerp(phonemeParameters[currentRow][column], phonemeParameters[sourceRow][column], t);
}

void buildFrame(const Speech& speech, float* frame, int currentRow, int sourceRow, float t)
{
    for (int k = 0; k < formantCount; ++k) {
        const ResonatorSource& source = resonatorSources[k];
        const float gain = levelGain(blendColumn(currentRow, sourceRow, source.levelColumn, t));
        const float bandwidth = source.bandwidthColumn < 0
                                    ? source.bandwidth
                                    : blendColumn(currentRow, sourceRow, source.bandwidthColumn, t);
        const float frequency =
            (source.frequencyColumn < 0 ? source.frequency
                                        : blendColumn(currentRow, sourceRow, source.frequencyColumn, t)) *
            speech.formantScale;
        const ResonatorCoefficients r = resonatorCoefficients(speech.formantConstants, frequency, bandwidth, gain);
        frame[3 * k] = r.a;
        frame[3 * k + 1] = r.b;
        frame[3 * k + 2] = r.c;
    }
    for (int i = 0; i < 4; ++i)
        frame[sourceGainOffset + i] = levelGain(blendColumn(currentRow, sourceRow, sourceGainColumns[i], t));
}

// Generator step, then a one-pole low-pass that darkens the noise.
inline float nextNoise(uint32_t& state, float& lowpass)
{
    state = dsp::lcgNext(state);
    lowpass = dsp::noiseValue(state) + noisePole * lowpass;
    return noiseScale * lowpass;
}

} // namespace

float levelGain(float level) { return dsp::exp2((level - levelUnity) / levelPerDoubling); }

ResonatorCoefficients resonatorCoefficients(const FormantConstants& constants, float frequency, float bandwidth,
                                            float gain)
{
    // exp and cos are taken wide and rounded once, each a single step of float arithmetic.
    const float radius = static_cast<float>(std::exp(static_cast<double>(constants.radiusScale * bandwidth)));
    const float cosine = static_cast<float>(std::cos(static_cast<double>(constants.angleScale * frequency)));
    ResonatorCoefficients r;
    r.b = 2.0f * radius * cosine;
    r.c = -(radius * radius);
    // Normalised so that a constant input of 1 settles at gain.
    r.a = gain * (1.0f - r.b - r.c);
    return r;
}

void initSampleRate(Speech& speech, int32_t sampleRate)
{
    const double rate = static_cast<double>(static_cast<uint32_t>(sampleRate));
    speech.formantConstants.angleScale = static_cast<float>(2.0 * std::numbers::pi / rate);
    speech.formantConstants.radiusScale = static_cast<float>(-std::numbers::pi / rate);
}

void resetVoice(Speech& speech)
{
    buildFrame(speech, speech.currentFrame, pauseRow, pauseRow, 0.0f);
    buildFrame(speech, speech.targetFrame, pauseRow, pauseRow, 0.0f);
    speech.previousRow = pauseRow;
    speech.currentRow = pauseRow;
    speech.rowSlot = 4;
}

void buildTargetFrame(Speech& speech, int currentRow, int sourceRow, float t)
{
    buildFrame(speech, speech.targetFrame, currentRow, sourceRow, t);
}

namespace {

// The seven resonators side by side in two four-float vectors (resonator k in lane k % 4 of
// vector k / 4; lane 3 of the second idles on zeros), each lane with exactly the float
// operations of resonatorStep; and their coefficients gathered by kind, so that the frame's
// glide is one vector addition per four coefficients.
typedef float Quad __attribute__((vector_size(16)));

// The vectors of a frame: the a, b and c of both resonator vectors, then the source gains
// (AV, AH, AF, AB in lanes 0 to 3).
constexpr int quadA = 0, quadB = 2, quadC = 4, quadGains = 6, quadCount = 7;

// Where coefficient i of a frame goes: vector and lane.
constexpr int quadOf(int i)
{
    return i >= sourceGainOffset ? quadGains : (i % 3 == 0 ? quadA : i % 3 == 1 ? quadB : quadC) + i / 3 / 4;
}
constexpr int laneOf(int i) { return i >= sourceGainOffset ? i - sourceGainOffset : i / 3 % 4; }

} // namespace

void render(Speech& speech, float* samples, int count)
{
    if (count <= 0)
        return;
    // Every coefficient glides linearly over the block and reaches the target on its last sample.
    Quad frame[quadCount] = {};
    Quad increment[quadCount] = {};
    const float inverse = 1.0f / static_cast<float>(count);
    for (int i = 0; i < coefficientCount; ++i) {
        frame[quadOf(i)][laneOf(i)] = speech.currentFrame[i];
        increment[quadOf(i)][laneOf(i)] = (speech.targetFrame[i] - speech.currentFrame[i]) * inverse;
    }
    Quad y1[2] = {}, y2[2] = {};
    for (int k = 0; k < formantCount; ++k) {
        y1[k / 4][k % 4] = speech.formants[k].y1;
        y2[k / 4][k % 4] = speech.formants[k].y2;
    }
    ResonatorState output = speech.outputResonator;
    const ResonatorCoefficients out = speech.formantConstants.output;
    float previousSource = speech.previousSource;
    uint32_t noiseState = speech.noiseState;
    float noiseLowpass = speech.noiseLowpass;
    float highpass1 = speech.highpass1;
    float highpass2 = speech.highpass2;

    for (int n = 0; n < count; ++n) {
#pragma GCC unroll 7
        for (int q = 0; q < quadCount; ++q)
            frame[q] += increment[q];
        const Quad gains = frame[quadGains];
        const float in = samples[2 * n];
        const float aspiration = nextNoise(noiseState, noiseLowpass);
        const float voiced = aspiration * gains[1] + gains[0] * in;
        // The upper branch hears the first difference of the voiced branch, a gentle tilt up.
        const float frication = nextNoise(noiseState, noiseLowpass);
        const float upper = frication * gains[2] + voiced - previousSource;
        previousSource = voiced;
        const Quad inputs[2] = {{voiced, voiced, upper, upper}, {upper, upper, upper, 0.0f}};
        Quad y[2];
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v) {
            y[v] = frame[quadA + v] * inputs[v] + frame[quadB + v] * y1[v] + frame[quadC + v] * y2[v];
            y2[v] = y1[v];
            y1[v] = y[v];
        }
        // Subtracting the running sum alternates the signs: R6 - R5 + R4 - R3 + R2 - R1 - R0.
        float sum = y[0][0] + y[0][1];
        sum = y[0][2] - sum;
        sum = y[0][3] - sum;
        sum = y[1][0] - sum;
        sum = y[1][1] - sum;
        sum = y[1][2] - sum;
        const float v = gains[3] * upper - sum - highpass1;
        highpass1 = highpass1 + highpassCoefficient * v;
        const float u = v - highpass2;
        highpass2 = highpass2 + highpassCoefficient * u;
        const float result = resonatorStep(output, out.a, out.b, out.c, u) - u;
        samples[2 * n] = result;
        samples[2 * n + 1] = result;
    }

    for (int i = 0; i < coefficientCount; ++i)
        speech.currentFrame[i] = frame[quadOf(i)][laneOf(i)];
    for (int k = 0; k < formantCount; ++k)
        speech.formants[k] = {y1[k / 4][k % 4], y2[k / 4][k % 4]};
    speech.outputResonator = output;
    speech.previousSource = previousSource;
    speech.noiseState = noiseState;
    speech.noiseLowpass = noiseLowpass;
    speech.highpass1 = highpass1;
    speech.highpass2 = highpass2;
}

void computeOutputResonator(Speech& speech)
{
    FormantConstants& constants = speech.formantConstants;
    constants.output = resonatorCoefficients(constants, outputFrequency, outputBandwidth, outputGain);
}
