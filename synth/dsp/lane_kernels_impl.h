// The lane renders, for a lane count chosen by the file that includes this one, once per
// instruction set. Everything here is file-local (and calls out only to plain functions) so that
// code compiled for a wider instruction set never stands in for a narrower one's at link time.
#pragma once

#include <cstring>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/fast_math.h"
#include "synth/dsp/filter.h"

namespace {

// The same constants as the one-filter render in filter.cpp.
constexpr float laneAntiDenormal = 0x1p-18f;
constexpr float laneSoftClipLimit = 3.46410162f;
constexpr float laneOneSixth = 0.16666667f;

template <int Lanes>
struct LaneTypes {
    typedef float Float __attribute__((vector_size(4 * Lanes)));
    typedef int32_t Int __attribute__((vector_size(4 * Lanes)));
    typedef uint32_t Unsigned __attribute__((vector_size(4 * Lanes)));
    typedef double Double __attribute__((vector_size(8 * Lanes)));
    typedef int64_t Long __attribute__((vector_size(8 * Lanes)));
};

template <int Lanes>
inline typename LaneTypes<Lanes>::Float loadLanes(const float* p)
{
    typename LaneTypes<Lanes>::Float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int Lanes>
inline void storeLanes(float* p, typename LaneTypes<Lanes>::Float v)
{
    std::memcpy(p, &v, sizeof v);
}

// Copies one field of every lane's filter into a vector; unused lanes get 0.
template <int Lanes, typename Field>
inline typename LaneTypes<Lanes>::Float gatherField(Filter* const* filters, Field field)
{
    float values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = filters[k] ? filters[k]->*field : 0.0f;
    return loadLanes<Lanes>(values);
}

template <int Lanes, typename Field>
inline void scatterField(Filter* const* filters, Field field, typename LaneTypes<Lanes>::Float v)
{
    float values[Lanes];
    storeLanes<Lanes>(values, v);
    for (int k = 0; k < Lanes; ++k) {
        if (filters[k])
            filters[k]->*field = values[k];
    }
}

// All bits set in the lanes whose filter mode (low 3 bits) is mode.
template <int Lanes>
inline typename LaneTypes<Lanes>::Int modeMask(Filter* const* filters, int32_t mode)
{
    int32_t values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = filters[k] && (filters[k]->mode & 7) == mode ? -1 : 0;
    typename LaneTypes<Lanes>::Int v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

template <int Lanes>
void ladderLanes(Filter* const* filters, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    const F gain = gatherField<Lanes>(filters, &Filter::ladderGain);
    const F feedback = gatherField<Lanes>(filters, &Filter::ladderFeedback);
    const F resonance = gatherField<Lanes>(filters, &Filter::ladderResonance);
    const I highPass = modeMask<Lanes>(filters, 7);
    F s0 = gatherField<Lanes>(filters, &Filter::ladder0);
    F s1 = gatherField<Lanes>(filters, &Filter::ladder1);
    F s2 = gatherField<Lanes>(filters, &Filter::ladder2);
    F s3 = gatherField<Lanes>(filters, &Filter::ladder3);
    F s4 = gatherField<Lanes>(filters, &Filter::ladder4);
    const F limit = F{} + laneSoftClipLimit;
    const F negativeLimit = F{} - laneSoftClipLimit;
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F x = loadLanes<Lanes>(frame);
        for (int pass = 0; pass < 2; ++pass) {
            const F in = (x + laneAntiDenormal) - resonance * s4;
            const F new1 = (in + s0) * gain + s1 * feedback;
            const F new2 = (new1 + s1) * gain + s2 * feedback;
            const F new3 = (new2 + s2) * gain + s3 * feedback;
            F new4 = (new3 + s3) * gain + s4 * feedback;
            new4 = new4 > limit ? limit : new4 < negativeLimit ? negativeLimit : new4;
            new4 = (new4 - new4 * new4 * new4 * laneOneSixth) - laneAntiDenormal;
            s1 = new1;
            s2 = new2;
            s3 = new3;
            s4 = new4;
            s0 = x;
        }
        storeLanes<Lanes>(frame, highPass ? x - s4 : s4);
    }
    scatterField<Lanes>(filters, &Filter::ladder0, s0);
    scatterField<Lanes>(filters, &Filter::ladder1, s1);
    scatterField<Lanes>(filters, &Filter::ladder2, s2);
    scatterField<Lanes>(filters, &Filter::ladder3, s3);
    scatterField<Lanes>(filters, &Filter::ladder4, s4);
}

template <int Lanes>
void stateVariableLanes(Filter* const* filters, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    const F frequency = gatherField<Lanes>(filters, &Filter::frequency);
    const F damping = gatherField<Lanes>(filters, &Filter::damping);
    const I lowPass = modeMask<Lanes>(filters, 1);
    const I bandPass = modeMask<Lanes>(filters, 2);
    const I highPass = modeMask<Lanes>(filters, 3);
    const I notch = modeMask<Lanes>(filters, 4);
    F low = gatherField<Lanes>(filters, &Filter::low);
    F band = gatherField<Lanes>(filters, &Filter::band);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F x = loadLanes<Lanes>(frame) + laneAntiDenormal;
        low = low + (frequency * band - laneAntiDenormal);
        F high = (x - damping * band) - low;
        band = band + frequency * high;
        low = low + frequency * band;
        high = (x - damping * band) - low;
        band = band + frequency * high;
        const F y = lowPass    ? low
                    : bandPass ? band
                    : highPass ? high
                    : notch    ? high + low
                               : (high + band) + low;
        storeLanes<Lanes>(frame, y);
    }
    scatterField<Lanes>(filters, &Filter::low, low);
    scatterField<Lanes>(filters, &Filter::band, band);
}

template <int Lanes>
void dcFilterLanes(DcFilter* const* filters, float* block, int count, float r)
{
    using F = typename LaneTypes<Lanes>::Float;
    float values[2][Lanes];
    for (int k = 0; k < Lanes; ++k) {
        values[0][k] = filters[k] ? filters[k]->lastInputLeft : 0.0f;
        values[1][k] = filters[k] ? filters[k]->lastOutputLeft : 0.0f;
    }
    F x1 = loadLanes<Lanes>(values[0]);
    F y1 = loadLanes<Lanes>(values[1]);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F x = loadLanes<Lanes>(frame);
        const F y = (((r * y1 - x1) + x) + laneAntiDenormal) - laneAntiDenormal;
        x1 = x;
        y1 = y;
        storeLanes<Lanes>(frame, y);
    }
    storeLanes<Lanes>(values[0], x1);
    storeLanes<Lanes>(values[1], y1);
    for (int k = 0; k < Lanes; ++k) {
        if (filters[k]) {
            filters[k]->lastInputLeft = values[0][k];
            filters[k]->lastOutputLeft = values[1][k];
        }
    }
}

// The arctangent's wide steps: a double result is rounded to float once; a lane whose double
// lies exactly halfway between two floats is marked, and the caller computes that sample with
// dsp::atanFast, which rounds it from the exact value.
template <int Lanes>
inline typename LaneTypes<Lanes>::Long halfwayBetweenFloats(typename LaneTypes<Lanes>::Double w)
{
    typename LaneTypes<Lanes>::Long bits;
    std::memcpy(&bits, &w, sizeof bits);
    return (bits & 0x1FFFFFFF) == 0x10000000;
}

template <int Lanes>
inline typename LaneTypes<Lanes>::Float atanLanes(typename LaneTypes<Lanes>::Float x,
                                                  typename LaneTypes<Lanes>::Long& halfway)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using D = typename LaneTypes<Lanes>::Double;
    using L = typename LaneTypes<Lanes>::Long;
    U bits;
    std::memcpy(&bits, &x, sizeof bits);
    const F sign = (bits & 0x80000000u) != 0 ? F{} - 1.0f : F{} + 1.0f;
    const L second = __builtin_convertvector(((bits >> 23) & 0xFF) == 127, L);
    const D a0 = second ? D{} - 0.431597974 : D{} + 1.0;
    const D a1 = second ? D{} - 1.0 : D{} + 0.43157974;
    const D b0 = second ? D{} + 0.05831938 : D{} + 1.0;
    const D b2 = second ? D{} + 1.0 : D{} + 0.05831938;
    const D offset = second ? D{} + 1.5707963267948966 : D{};
    constexpr double b1 = 0.76443945;
    U magnitudeBits = bits & 0x7FFFFFFFu;
    F ax;
    std::memcpy(&ax, &magnitudeBits, sizeof ax);
    const F x2 = x * x;
    const D x2Wide = __builtin_convertvector(x2, D);

    const D w1 = x2Wide * a1;
    const D w2 = a0 + __builtin_convertvector(__builtin_convertvector(w1, F), D);
    const F numerator = ax * __builtin_convertvector(w2, F);
    const D w3 = x2Wide * b2;
    const D w4 = b1 + __builtin_convertvector(__builtin_convertvector(w3, F), D);
    const F inner = x2 * __builtin_convertvector(w4, F);
    const D w5 = b0 + __builtin_convertvector(inner, D);
    const F denominator = __builtin_convertvector(w5, F);
    const F q = numerator / denominator;
    const D w6 = offset + __builtin_convertvector(q, D);
    halfway = halfwayBetweenFloats<Lanes>(w1) | halfwayBetweenFloats<Lanes>(w2) | halfwayBetweenFloats<Lanes>(w3) |
              halfwayBetweenFloats<Lanes>(w4) | halfwayBetweenFloats<Lanes>(w5) | halfwayBetweenFloats<Lanes>(w6);
    return sign * __builtin_convertvector(w6, F);
}

// Along time within one voice: every sample of the overdrive stands on its own.
template <int Lanes>
void overdriveLanes(const float* source, float* destination, int count, float gain, float bias, float level)
{
    using F = typename LaneTypes<Lanes>::Float;
    using L = typename LaneTypes<Lanes>::Long;
    int n = 0;
    for (; n + Lanes <= count; n += Lanes) {
        const F in = loadLanes<Lanes>(source + n) * gain + bias;
        L halfway;
        const F y = atanLanes<Lanes>(in, halfway) * level;
        storeLanes<Lanes>(destination + n, y);
        bool any = false;
        for (int k = 0; k < Lanes; ++k)
            any = any || halfway[k] != 0;
        if (any) [[unlikely]] {
            for (int k = 0; k < Lanes; ++k) {
                if (halfway[k] != 0)
                    destination[n + k] = dsp::atanFast(in[k]) * level;
            }
        }
    }
    for (; n < count; ++n)
        destination[n] = dsp::atanFast(source[n] * gain + bias) * level;
}

template <int Lanes>
const LaneKernels* laneRenders()
{
    static constexpr LaneKernels renders = {Lanes, ladderLanes<Lanes>, stateVariableLanes<Lanes>, dcFilterLanes<Lanes>,
                                            overdriveLanes<Lanes>};
    return &renders;
}

} // namespace
