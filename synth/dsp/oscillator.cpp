#include "synth/dsp/oscillator.h"

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"

#include <cmath>

namespace {

constexpr uint32_t noiseSeeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};

// Modes 1 to 4 mix into the buffer; FM and the aux pick-ups replace it. Ring modulation
// multiplies in either case.
template <bool Ring>
inline float mixIn(float sample, float value)
{
    return Ring ? sample * value : sample + value;
}

template <bool Ring>
inline float replace(float sample, float value)
{
    return Ring ? sample * value : value;
}

// Band-limiting by exact integration: each sample is the mean of the ideal waveform over the
// phase interval [x - d, x] (modulo one cycle) that the last increment swept. Where that
// interval lies relative to the corner C and the wrap gives an index
// s = 4 (previous phase < corner) + 2 (phase wrapped) + (phase < corner),
// and each index has its own closed form. Phases are in cycles here.
using Integration = IntegratedShape;

using CaseValue = float (*)(const Integration&, float x);

inline float sweptSideMean(float v, float slope, float x, float c, float d) { return v + slope * (2.0f * (x - c) - d); }

constexpr CaseValue triangleCases[8] = {
    // 0: falling side
    [](const Integration& k, float x) { return sweptSideMean(k.v, k.b, x, k.c, k.d); },
    // 1: cannot arise
    [](const Integration& k, float x) { return sweptSideMean(k.v, k.a, x, k.c, k.d); },
    // 2: falling side, wrap, the whole rising side, back onto the falling side
    spanningCase::triangleSweepingRise,
    // 3: falling side across the wrap onto the rising side
    spanningCase::triangleAcrossWrap,
    // 4: rising side across the corner
    spanningCase::triangleAcrossCorner,
    // 5: rising side
    [](const Integration& k, float x) { return sweptSideMean(k.v, k.a, x, k.c, k.d); },
    // 6: cannot arise
    [](const Integration& k, float x) { return sweptSideMean(k.v, k.b, x, k.c, k.d); },
    // 7: rising side, corner, wrap, back onto the rising side
    spanningCase::triangleSweepingFall,
};

constexpr CaseValue pulseCases[8] = {
    [](const Integration& k, float) { return -k.v; },
    [](const Integration& k, float) { return k.v; },
    [](const Integration& k, float) { return k.f; },
    spanningCase::pulseAcrossWrap,
    spanningCase::pulseAcrossCorner,
    [](const Integration& k, float) { return k.v; },
    [](const Integration& k, float) { return -k.v; },
    [](const Integration& k, float) { return k.e; },
};

struct AuxBuses {
    const float* bus1;
    const float* bus2;
};

using RenderMode = void (*)(Oscillator&, float*, int, const AuxBuses&);

void renderOff(Oscillator&, float*, int, const AuxBuses&) {}

// The closed form's index for the sample at phase.
inline unsigned caseIndex(uint32_t phase, uint32_t increment, uint32_t threshold)
{
    return (static_cast<unsigned>(phase - increment < threshold) << 2) |
           (static_cast<unsigned>(phase < increment) << 1) | static_cast<unsigned>(phase < threshold);
}

template <bool Ring, const CaseValue* Cases>
void renderIntegrated(Oscillator& o, float* buffer, int count, const AuxBuses&)
{
    const Integration k = integratedShape(o, Cases == triangleCases);
    const uint32_t increment = k.increment;
    const uint32_t threshold = k.threshold;
    uint32_t phase = o.phase;
    for (int n = 0; n < count; ++n) {
        const float x = dsp::phaseToUnit(phase);
        buffer[n] = mixIn<Ring>(buffer[n], Cases[caseIndex(phase, increment, threshold)](k, x));
        phase += increment;
    }
    o.phase = phase;
}

// The sine polynomial fed with a triangle of the phase: the triangle already folds the angle
// into [-pi/2, pi/2], so no range reduction is needed.
template <bool Ring>
void renderSine(Oscillator& o, float* buffer, int count, const AuxBuses&)
{
    const float v = o.volume;
    const uint32_t increment = static_cast<uint32_t>(o.increment);
    uint32_t phase = o.phase;
    for (int n = 0; n < count; ++n) {
        uint32_t q = phase + 0x40000000u;
        if (q >= 0x80000000u)
            q = ~q;
        const float u = static_cast<float>(q >> 8) * 0x1p-23f;
        const float y = (1.0f + u) * dsp::pi - dsp::threeHalfPi;
        buffer[n] = mixIn<Ring>(buffer[n], v * y * dsp::sinePolynomial(y));
        phase += increment;
    }
    o.phase = phase;
}

// White noise through a state-variable filter; the damping doubles as the mix factor, so a
// low colour passes the noise nearly white and a high one narrows it to a resonant band.
template <bool Ring>
void renderNoise(Oscillator& o, float* buffer, int count, const AuxBuses&)
{
    const float v = o.volume;
    const float damping = o.noiseDamping;
    const float frequency = dsp::stableStateVariableFrequency(o.noiseFrequency, damping);
    uint32_t seed = o.noiseSeed;
    float low = o.noiseLow;
    float band = o.noiseBand;
    for (int n = 0; n < count; ++n) {
        seed = dsp::lcgNext(seed);
        const float r = dsp::noiseValue(seed);
        low = low + frequency * band;
        const float high = r - damping * band - low;
        band = band + frequency * high;
        buffer[n] = mixIn<Ring>(buffer[n], v * (damping * (high + low) + band));
    }
    o.noiseSeed = seed;
    o.noiseLow = low;
    o.noiseBand = band;
}

// The buffer so far is the modulator. A modulator below -(1 + x) / 2 makes the angle negative,
// which sineFast leaves unfolded; the louder-than-unity result is part of the sound.
template <bool Ring>
void renderFm(Oscillator& o, float* buffer, int count, const AuxBuses&)
{
    const float v = o.volume;
    const uint32_t increment = static_cast<uint32_t>(o.increment);
    uint32_t phase = o.phase;
    for (int n = 0; n < count; ++n) {
        const float m = buffer[n];
        const float x = dsp::phaseToUnit(phase);
        const float angle = (2.0f * m + 1.0f + x) * dsp::twoPi;
        buffer[n] = replace<Ring>(m, v * dsp::sineFast(angle));
        phase += increment;
    }
    o.phase = phase;
}

template <bool Ring, int Bus>
void renderAux(Oscillator& o, float* buffer, int count, const AuxBuses& aux)
{
    const float v = o.volume;
    const float* bus = Bus == 1 ? aux.bus1 : aux.bus2;
    for (int n = 0; n < count; ++n) {
        const float w = (bus[2 * n] + bus[2 * n + 1]) * v * 0.6f;
        buffer[n] = replace<Ring>(buffer[n], w);
    }
}

template <bool Ring>
constexpr RenderMode modeRenders[8] = {
    renderOff,
    renderIntegrated<Ring, triangleCases>,
    renderIntegrated<Ring, pulseCases>,
    renderSine<Ring>,
    renderNoise<Ring>,
    renderFm<Ring>,
    renderAux<Ring, 1>,
    renderAux<Ring, 2>,
};

} // namespace

IntegratedShape integratedShape(const Oscillator& o, bool triangle)
{
    const uint32_t increment = static_cast<uint32_t>(o.increment);
    // A nonzero threshold below 512 (a colour a hair above 0, reachable through modulation)
    // converts to a corner of exactly 0: a is then infinite while the rising-side cases can
    // still arise and would write inf and NaN into every state downstream. Such a triangle is
    // the falling saw of threshold 0, so it is played as that. The pulse has no such division.
    const uint32_t threshold = (triangle && (o.colorThreshold >> 9) == 0) ? 0u : o.colorThreshold;
    IntegratedShape k;
    k.v = o.volume;
    k.d = dsp::phaseToUnit(increment);
    k.c = dsp::phaseToUnit(threshold);
    // Each shape's cases use their own two slopes or means, and a division costs: the other
    // two stay 0. A threshold of 0 makes a infinite; only the cases that use b can then arise.
    k.a = triangle ? k.v / k.c : 0.0f;
    k.b = triangle ? -k.v / (1.0f - k.c) : 0.0f;
    k.e = triangle ? 0.0f : k.v + (2.0f * k.c - 2.0f) * k.v / k.d;
    k.f = triangle ? 0.0f : 2.0f * k.c * k.v / k.d - k.v;
    k.oneMinusD = 1.0f - k.d;
    k.threshold = threshold;
    k.increment = increment;
    return k;
}

void initialise(Oscillator& oscillator, int index)
{
    oscillator.phase = 0;
    oscillator.noiseLow = 0.0f;
    oscillator.noiseBand = 0.0f;
    oscillator.noiseSeed = noiseSeeds[index];
    forget(oscillator.lastParameters);
    forget(oscillator.lastPitchInputs);
}

void set(Oscillator& oscillator, const float* parameters, const SampleRateConstants& rate)
{
    if (!unchanged(oscillator.lastParameters, parameters)) {
        oscillator.mode = dsp::roundToInt(parameters[oscillatorSlot::mode]);
        oscillator.ring = dsp::roundToInt(parameters[oscillatorSlot::ring]);
        oscillator.transpose =
            (parameters[oscillatorSlot::transpose] - 64.0f) + slotFraction(parameters[oscillatorSlot::detune] - 64.0f);
        oscillator.volume = slotFraction(parameters[oscillatorSlot::volume]);
        const float color = slotFraction(parameters[oscillatorSlot::color]);
        // Colour 1 overflows the rounding to 0x80000000, which doubles to a threshold of 0.
        oscillator.colorThreshold = 2u * static_cast<uint32_t>(dsp::roundToInt(color * 2147483648.0f));
        oscillator.noiseDamping = 1.0f - std::sqrt(color);
    }
    // With the same parameters the note can still have moved (note-on); the pitch has its own
    // memory of what it was computed from.
    updatePitch(oscillator, rate);
}

void updatePitch(Oscillator& oscillator, const SampleRateConstants& rate)
{
    const float inputs[] = {oscillator.transpose, oscillator.note, rate.rateScale, rate.middleCIncrement};
    if (unchanged(oscillator.lastPitchInputs, inputs))
        return;
    oscillator.noiseFrequency = dsp::exp2Span10(slotFraction(oscillator.transpose + 64.0f)) * rate.rateScale;
    // The increment is 2^31 (not 2^32) times f / rate, so the oscillator sounds an octave below
    // the note's frequency; too high a pitch saturates at 0x80000000, half a cycle per sample.
    const float octaves = (oscillator.transpose + oscillator.note - 60.0f) * 0.0833333358f;
    oscillator.increment = dsp::roundToInt(dsp::exp2(octaves) * rate.middleCIncrement);
}

void render(Oscillator& oscillator, float* buffer, int count, const float* auxBus1, const float* auxBus2)
{
    const int mode = oscillator.mode & 7;
    const RenderMode renderMode = (oscillator.ring & 1) ? modeRenders<true>[mode] : modeRenders<false>[mode];
    renderMode(oscillator, buffer, count, AuxBuses{auxBus1, auxBus2});
}
