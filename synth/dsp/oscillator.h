// One of a voice's three tone sources: band-limited triangle/saw and pulse, sine, filtered
// noise, FM on the earlier oscillators' sum, or a pick-up of one of the stereo aux buses.
#pragma once

#include "synth/dsp/parameter_layout.h"

#include <cstdint>

#include "synth/dsp/last_inputs.h"
#include "synth/dsp/sample_rate.h"

struct Oscillator {
    int32_t mode;            // 0 off, 1 triangle/saw, 2 pulse, 3 sine, 4 noise, 5 FM, 6/7 aux bus 1/2
    int32_t ring;            // bit 0: multiply the buffer instead of adding to (or replacing) it
    uint32_t phase;          // 2^32 per cycle
    int32_t increment;       // phase advance per sample
    uint32_t colorThreshold; // corner of the triangle, width of the pulse, as a phase
    float noiseFrequency;
    float noiseDamping;
    uint32_t noiseSeed;
    float volume;
    float noiseLow;
    float noiseBand;
    float note;      // the voice's note plus its transpose, semitones
    float transpose; // this oscillator's transpose plus detune, semitones
    LastInputs<oscillatorSlot::count> lastParameters;
    LastInputs<4> lastPitchInputs; // transpose, note, rate scale, middle C increment
};

constexpr int oscillatorParameterCount = oscillatorSlot::count;

// The values of the mode's low three bits that code outside the oscillator tells apart.
namespace oscillatorMode {
constexpr int32_t triangle = 1;
constexpr int32_t pulse = 2;
constexpr int32_t sine = 3;
constexpr int32_t noise = 4;
constexpr int32_t fm = 5;
constexpr int32_t aux1 = 6;
constexpr int32_t aux2 = 7;
} // namespace oscillatorMode

// The band-limited triangle/saw and pulse integrate the waveform over each sample's phase
// interval; these are the frame's constants of the closed forms (phases in cycles), shared by
// the one-voice render and the lane render (lane_kernels_impl.h).
struct IntegratedShape {
    float v; // volume
    float c; // corner, cycles
    float d; // increment, cycles
    float a; // triangle: half the slope of the rising side, v / C
    float b; // triangle: half the slope of the falling side, -v / (1 - C)
    float e; // pulse: mean when the interval spans the corner and the wrap from the rising side
    float f; // pulse: mean when the interval spans the wrap and the whole rising side
    float oneMinusD;
    uint32_t threshold; // the corner as a phase
    uint32_t increment;
};

IntegratedShape integratedShape(const Oscillator& oscillator, bool triangle);

// The closed forms of the intervals that span the corner or the wrap, x the phase in cycles,
// by the case index of oscillator.cpp (4 previous phase below the corner + 2 wrapped + phase
// below the corner). The one-voice render takes them from its tables; the lane render, which
// leaves these few samples per cycle to one at a time, inlines them.
namespace spanningCase {
// Falling side, wrap, the whole rising side, back onto the falling side.
inline float triangleSweepingRise(const IntegratedShape& k, float x)
{
    return k.v - (k.v + k.b * k.oneMinusD * (2.0f * (x - k.c) + 1.0f - k.d)) / k.d;
}

// Falling side across the wrap onto the rising side.
inline float triangleAcrossWrap(const IntegratedShape& k, float x)
{
    const float before = x - k.c + 1.0f - k.d;
    const float after = x - k.c;
    return k.v - (k.v + k.b * (before * before) - k.a * (after * after)) / k.d;
}

// Rising side across the corner.
inline float triangleAcrossCorner(const IntegratedShape& k, float x)
{
    const float after = x - k.c;
    const float before = x - k.c - k.d;
    return k.v + (k.b * (after * after) - k.a * (before * before)) / k.d;
}

// Rising side, corner, wrap, back onto the rising side.
inline float triangleSweepingFall(const IntegratedShape& k, float x)
{
    return k.v - (k.v + k.a * k.oneMinusD * (2.0f * (x - k.c) + 1.0f - k.d)) / k.d;
}

inline float pulseAcrossWrap(const IntegratedShape& k, float x) { return k.v * (2.0f * x / k.d - 1.0f); }

inline float pulseAcrossCorner(const IntegratedShape& k, float x) { return k.v + 2.0f * (k.c - x) * k.v / k.d; }

// Cases 2, 3, 4 and 7, the ones that span; the others are the sides' forms.
inline float value(const IntegratedShape& k, bool triangle, unsigned index, float x)
{
    switch (index) {
    case 2:
        return triangle ? triangleSweepingRise(k, x) : k.f;
    case 3:
        return triangle ? triangleAcrossWrap(k, x) : pulseAcrossWrap(k, x);
    case 4:
        return triangle ? triangleAcrossCorner(k, x) : pulseAcrossCorner(k, x);
    default:
        return triangle ? triangleSweepingFall(k, x) : k.e;
    }
}
} // namespace spanningCase

// index 0..2 picks the oscillator's fixed noise seed.
void initialise(Oscillator& oscillator, int index);
void set(Oscillator& oscillator, const float* parameters, const SampleRateConstants& rate);
void updatePitch(Oscillator& oscillator, const SampleRateConstants& rate);
// auxBus1/auxBus2 are interleaved stereo; only modes 6 and 7 read them.
void render(Oscillator& oscillator, float* buffer, int count, const float* auxBus1, const float* auxBus2);
