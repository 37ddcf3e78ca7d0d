// The lane renders, for a lane count chosen by the file that includes this one, once per
// instruction set. Everything here is file-local (and calls out only to plain functions) so that
// code compiled for a wider instruction set never stands in for a narrower one's at link time.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/fast_math.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/oscillator.h"

namespace {

// The same constants as the one-filter render in filter.cpp.
constexpr float laneAntiDenormal = 0x1p-18f;
constexpr float laneSoftClipLimit = 3.46410162f;
constexpr float laneOneSixth = 0.16666667f;
constexpr float lanePi = dsp::pi;
constexpr float laneThreeHalfPi = dsp::threeHalfPi;

template <int Lanes>
struct LaneTypes {
    typedef float Float __attribute__((vector_size(4 * Lanes)));
    typedef int32_t Int __attribute__((vector_size(4 * Lanes)));
    typedef uint32_t Unsigned __attribute__((vector_size(4 * Lanes)));
    typedef double Double __attribute__((vector_size(8 * Lanes)));
    typedef uint64_t Wide __attribute__((vector_size(8 * Lanes)));
    typedef int64_t WideSigned __attribute__((vector_size(8 * Lanes)));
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

// All bits set in the lanes that have a record.
template <int Lanes, typename Record>
inline typename LaneTypes<Lanes>::Int activeMask(Record* const* records)
{
    int32_t values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = records[k] ? -1 : 0;
    typename LaneTypes<Lanes>::Int v;
    std::memcpy(&v, values, sizeof v);
    return v;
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

// One vector of ladders, their coefficients and state held in registers over a block.
template <int Lanes>
struct LadderLanes {
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    F gain, feedback, resonance;
    I highPass, active;
    F s0, s1, s2, s3, s4;
};

// Loading and storing the ladders' fields takes a lane-by-lane loop per field: the kernels
// share one copy of each, out of line, as it runs once per block.
template <int Lanes>
[[gnu::noinline]] void loadLadders(Filter* const* filters, LadderLanes<Lanes>& l)
{
    l = LadderLanes<Lanes>{gatherField<Lanes>(filters, &Filter::ladderGain),
                           gatherField<Lanes>(filters, &Filter::ladderFeedback),
                           gatherField<Lanes>(filters, &Filter::ladderResonance),
                           modeMask<Lanes>(filters, 7),
                           activeMask<Lanes>(filters),
                           gatherField<Lanes>(filters, &Filter::ladder0),
                           gatherField<Lanes>(filters, &Filter::ladder1),
                           gatherField<Lanes>(filters, &Filter::ladder2),
                           gatherField<Lanes>(filters, &Filter::ladder3),
                           gatherField<Lanes>(filters, &Filter::ladder4)};
}

template <int Lanes>
[[gnu::noinline]] void storeLadders(Filter* const* filters, const LadderLanes<Lanes>& l)
{
    scatterField<Lanes>(filters, &Filter::ladder0, l.s0);
    scatterField<Lanes>(filters, &Filter::ladder1, l.s1);
    scatterField<Lanes>(filters, &Filter::ladder2, l.s2);
    scatterField<Lanes>(filters, &Filter::ladder3, l.s3);
    scatterField<Lanes>(filters, &Filter::ladder4, l.s4);
}

// One sample x of every lane through its ladder: the output, and the state moves on.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float ladderSample(LadderLanes<Lanes>& l,
                                                                            typename LaneTypes<Lanes>::Float x)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F limit = F{} + laneSoftClipLimit;
    const F negativeLimit = F{} - laneSoftClipLimit;
    for (int pass = 0; pass < 2; ++pass) {
        const F in = (x + laneAntiDenormal) - l.resonance * l.s4;
        const F new1 = (in + l.s0) * l.gain + l.s1 * l.feedback;
        const F new2 = (new1 + l.s1) * l.gain + l.s2 * l.feedback;
        const F new3 = (new2 + l.s2) * l.gain + l.s3 * l.feedback;
        F new4 = (new3 + l.s3) * l.gain + l.s4 * l.feedback;
        new4 = new4 > limit ? limit : new4 < negativeLimit ? negativeLimit : new4;
        new4 = (new4 - new4 * new4 * new4 * laneOneSixth) - laneAntiDenormal;
        l.s1 = new1;
        l.s2 = new2;
        l.s3 = new3;
        l.s4 = new4;
        l.s0 = x;
    }
    return l.active ? (l.highPass ? x - l.s4 : l.s4) : x;
}

template <int Lanes>
void ladderLanes(Filter* const* filters, float* block, int count)
{
    LadderLanes<Lanes> ladders;
    loadLadders<Lanes>(filters, ladders);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        storeLanes<Lanes>(frame, ladderSample<Lanes>(ladders, loadLanes<Lanes>(frame)));
    }
    storeLadders<Lanes>(filters, ladders);
}

// Two vectors of ladders in one loop: each sample's chain of dependent operations is long, and
// the second vector's chain fills the time the first one waits on its results. The second
// block may be the first one: its sample is then read after the first filters wrote theirs,
// and the two run in series, the second a sample behind the first.
template <int Lanes>
void ladderPairLanes(Filter* const* filters, float* block, Filter* const* otherFilters, float* otherBlock, int count)
{
    LadderLanes<Lanes> ladders;
    loadLadders<Lanes>(filters, ladders);
    LadderLanes<Lanes> others;
    loadLadders<Lanes>(otherFilters, others);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        float* otherFrame = otherBlock + n * Lanes;
        storeLanes<Lanes>(frame, ladderSample<Lanes>(ladders, loadLanes<Lanes>(frame)));
        storeLanes<Lanes>(otherFrame, ladderSample<Lanes>(others, loadLanes<Lanes>(otherFrame)));
    }
    storeLadders<Lanes>(filters, ladders);
    storeLadders<Lanes>(otherFilters, others);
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
    const I active = activeMask<Lanes>(filters);
    F low = gatherField<Lanes>(filters, &Filter::low);
    F band = gatherField<Lanes>(filters, &Filter::band);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F input = loadLanes<Lanes>(frame);
        const F x = input + laneAntiDenormal;
        low = low + (frequency * band - laneAntiDenormal);
        F high = (x - damping * band) - low;
        band = band + frequency * high;
        low = low + frequency * band;
        high = (x - damping * band) - low;
        band = band + frequency * high;
        const F y = lowPass ? low : bandPass ? band : highPass ? high : notch ? high + low : (high + band) + low;
        storeLanes<Lanes>(frame, active ? y : input);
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

// Each lane's gain ramp: the sample times the gain, then the gain steps on, as the one-voice
// mix does it; gains holds the starting gains and receives the final ones.
template <int Lanes>
void gainRampLanes(float* gains, const float* increments, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    F gain = loadLanes<Lanes>(gains);
    const F increment = loadLanes<Lanes>(increments);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        storeLanes<Lanes>(frame, loadLanes<Lanes>(frame) * gain);
        gain = gain + increment;
    }
    storeLanes<Lanes>(gains, gain);
}

// The wide steps of the arctangent and the sine polynomial: each double result is rounded to
// float once. Where a double lies exactly halfway between two floats the one-sample helpers in
// fast_math.cpp round from the exact value instead; a vector with such a lane is handed to them
// whole. The tests are plain 64-bit integer arithmetic on the doubles' bits, with the verdict in
// the top bit, because vector compares and shuffles on these double-width vectors would be split
// into single elements: t = (bits & 0x1FFFFFFF) ^ 0x10000000 is 0 exactly at halfway, and only
// then does t - 1 set the top bit.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Wide bitsOf(typename LaneTypes<Lanes>::Double w)
{
    typename LaneTypes<Lanes>::Wide bits;
    std::memcpy(&bits, &w, sizeof bits);
    return bits;
}

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Wide halfwayWords(typename LaneTypes<Lanes>::Double w)
{
    return ((bitsOf<Lanes>(w) & 0x1FFFFFFFu) ^ 0x10000000u) - 1u;
}

// For a sum w = c + a of a double and a float: a halfway double is then often the exact sum (the
// operands are close in size), which rounds to float correctly; only a halfway w that the sum
// had to round is marked. The rounding error comes from the two-sum steps, as in fast_math.cpp;
// its magnitude m is nonzero exactly when m - 1 leaves the top bit clear.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Wide halfwaySum(typename LaneTypes<Lanes>::Double w,
                                                                         typename LaneTypes<Lanes>::Double c,
                                                                         typename LaneTypes<Lanes>::Double a)
{
    using D = typename LaneTypes<Lanes>::Double;
    const D aPart = w - c;
    const D error = (c - (w - aPart)) + (a - aPart);
    const typename LaneTypes<Lanes>::Wide magnitude = bitsOf<Lanes>(error) & 0x7FFFFFFFFFFFFFFFu;
    return halfwayWords<Lanes>(w) & ~(magnitude - 1u);
}

// hits is the OR of halfwayWords and halfwaySum results.
template <int Lanes>
[[gnu::always_inline]] inline bool anyHalfway(typename LaneTypes<Lanes>::Wide hits)
{
    uint64_t words[Lanes];
    std::memcpy(words, &hits, sizeof words);
    uint64_t any = 0;
    for (int k = 0; k < Lanes; ++k)
        any |= words[k];
    return (any >> 63) != 0;
}

// a in the lanes of mask (all bits set), b elsewhere, chosen on the bits.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Double pick(typename LaneTypes<Lanes>::Wide mask, double a,
                                                                     double b)
{
    using D = typename LaneTypes<Lanes>::Double;
    using W = typename LaneTypes<Lanes>::Wide;
    const W chosen = (bitsOf<Lanes>(D{} + a) & mask) | (bitsOf<Lanes>(D{} + b) & ~mask);
    D result;
    std::memcpy(&result, &chosen, sizeof result);
    return result;
}

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float toFloat(typename LaneTypes<Lanes>::Double w)
{
    return __builtin_convertvector(w, typename LaneTypes<Lanes>::Float);
}

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Double toDouble(typename LaneTypes<Lanes>::Float x)
{
    return __builtin_convertvector(x, typename LaneTypes<Lanes>::Double);
}

// dsp::atanFast in lanes; hits gathers the halfway marks.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float atanLanes(typename LaneTypes<Lanes>::Float x,
                                                                         typename LaneTypes<Lanes>::Wide& hits)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    using D = typename LaneTypes<Lanes>::Double;
    using W = typename LaneTypes<Lanes>::Wide;
    U bits;
    std::memcpy(&bits, &x, sizeof bits);
    const F sign = (bits & 0x80000000u) != 0 ? F{} - 1.0f : F{} + 1.0f;
    // Set B only for 1 <= |x| < 2.
    const I secondSet = ((bits >> 23) & 0xFF) == 127;
    const auto widened = __builtin_convertvector(secondSet, typename LaneTypes<Lanes>::WideSigned);
    W second;
    std::memcpy(&second, &widened, sizeof second);
    const D a0 = pick<Lanes>(second, -0.431597974, 1.0);
    const D a1 = pick<Lanes>(second, -1.0, 0.43157974);
    const D b0 = pick<Lanes>(second, 0.05831938, 1.0);
    const D b2 = pick<Lanes>(second, 1.0, 0.05831938);
    const D offset = pick<Lanes>(second, 1.5707963267948966, 0.0);
    constexpr double b1 = 0.76443945;
    const U magnitudeBits = bits & 0x7FFFFFFFu;
    F ax;
    std::memcpy(&ax, &magnitudeBits, sizeof ax);
    const F x2 = x * x;
    const D x2Wide = toDouble<Lanes>(x2);

    const D w1 = x2Wide * a1;
    const D t1 = toDouble<Lanes>(toFloat<Lanes>(w1));
    const D w2 = a0 + t1;
    const F numerator = ax * toFloat<Lanes>(w2);
    const D w3 = x2Wide * b2;
    const D t3 = toDouble<Lanes>(toFloat<Lanes>(w3));
    const D w4 = b1 + t3;
    const D inner = toDouble<Lanes>(x2 * toFloat<Lanes>(w4));
    const D w5 = b0 + inner;
    const F denominator = toFloat<Lanes>(w5);
    const D q = toDouble<Lanes>(numerator / denominator);
    const D w6 = offset + q;
    hits = halfwayWords<Lanes>(w1) | halfwaySum<Lanes>(w2, a0, t1) | halfwayWords<Lanes>(w3) |
           halfwaySum<Lanes>(w4, D{} + b1, t3) | halfwaySum<Lanes>(w5, b0, inner) | halfwaySum<Lanes>(w6, offset, q);
    return sign * toFloat<Lanes>(w6);
}

// One voice's overdrive per lane (a null record passes its lane through). Each lane has its
// own gain, bias and level; every sample stands on its own.
template <int Lanes>
void overdriveLanes(Distortion* const* distortions, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    using W = typename LaneTypes<Lanes>::Wide;
    float gains[Lanes], biases[Lanes], levels[Lanes];
    for (int k = 0; k < Lanes; ++k) {
        gains[k] = distortions[k] ? distortions[k]->inputGain : 0.0f;
        biases[k] = distortions[k] ? distortions[k]->bias : 0.0f;
        levels[k] = distortions[k] ? distortions[k]->outputGain : 0.0f;
    }
    const F gain = loadLanes<Lanes>(gains);
    const F bias = loadLanes<Lanes>(biases);
    const F level = loadLanes<Lanes>(levels);
    const I active = activeMask<Lanes>(distortions);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F x = loadLanes<Lanes>(frame);
        const F in = x * gain + bias;
        W hits;
        const F y = atanLanes<Lanes>(in, hits) * level;
        storeLanes<Lanes>(frame, active ? y : x);
        if (anyHalfway<Lanes>(hits)) [[unlikely]] {
            float inputs[Lanes];
            storeLanes<Lanes>(inputs, in);
            overdriveOneByOne(distortions, inputs, frame, Lanes);
        }
    }
}

// dsp::sinePolynomial in lanes. The oscillator feeds it only the 2^23 angles of a folded 23-bit
// phase, and for none of them does a wide step land exactly halfway between two floats (the
// SineLanes test renders every one against the one-sample oscillator), so each step here is
// simply rounded from double.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float sinePolynomialLanes(typename LaneTypes<Lanes>::Float y)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F y2 = y * y;
    const F t0 = toFloat<Lanes>(toDouble<Lanes>(y2) * -0.00018542);
    const F t1 = y2 * toFloat<Lanes>(0.0083143 + toDouble<Lanes>(t0));
    const F t2 = y2 * toFloat<Lanes>(-0.16666 + toDouble<Lanes>(t1));
    return 1.0f + t2;
}

// An oscillator's lane values added to (multiplied into, when ring) the next samples of its
// buffer: a whole vector, or the first left of them at the buffer's end.
template <int Lanes>
inline void storeInto(float* samples, int left, typename LaneTypes<Lanes>::Float value, bool ring)
{
    if (left >= Lanes) [[likely]] {
        const typename LaneTypes<Lanes>::Float sample = loadLanes<Lanes>(samples);
        storeLanes<Lanes>(samples, ring ? sample * value : sample + value);
        return;
    }
    float values[Lanes];
    storeLanes<Lanes>(values, value);
    for (int k = 0; k < left; ++k)
        samples[k] = ring ? samples[k] * values[k] : samples[k] + values[k];
}

// The sine oscillator along time: the phase of sample n is the start phase plus n increments,
// wrapping in 32 bits as the one-sample loop's sums do.
template <int Lanes>
void sineLanes(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    U phases;
    for (int k = 0; k < Lanes; ++k)
        phases[k] = phase + static_cast<uint32_t>(k) * increment;
    const uint32_t step = static_cast<uint32_t>(Lanes) * increment;
    for (int n = 0; n < count; n += Lanes) {
        U q = phases + 0x40000000u;
        q = q >= 0x80000000u ? ~q : q;
        // q >> 8 is below 2^24: the signed conversion is exact.
        const F u = __builtin_convertvector(__builtin_convertvector(q >> 8, I), F) * 0x1p-23f;
        const F y = (1.0f + u) * lanePi - laneThreeHalfPi;
        const F value = volume * y * sinePolynomialLanes<Lanes>(y);
        storeInto<Lanes>(buffer + n, count - n, value, ring);
        phases += step;
    }
}

// The closed forms of the band-limited oscillators, one per case index s (see oscillator.cpp),
// written term by term as there; every lane computes them all and keeps its own case.
template <int Lanes, bool Triangle>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
integratedValue(typename LaneTypes<Lanes>::Int s, typename LaneTypes<Lanes>::Float x, const IntegratedShape& k)
{
    using F = typename LaneTypes<Lanes>::Float;
    const float v = k.v, c = k.c, d = k.d, a = k.a, b = k.b;
    if constexpr (Triangle) {
        const F xc = x - c;
        const F falling = v + b * (2.0f * xc - d); // cases 0 and 6
        const F rising = v + a * (2.0f * xc - d);  // cases 1 and 5
        const F case2 = v - (v + b * k.oneMinusD * (2.0f * xc + 1.0f - d)) / d;
        const F before3 = xc + 1.0f - d;
        const F case3 = v - (v + b * (before3 * before3) - a * (xc * xc)) / d;
        const F before4 = xc - d;
        const F case4 = v + (b * (xc * xc) - a * (before4 * before4)) / d;
        const F case7 = v - (v + a * k.oneMinusD * (2.0f * xc + 1.0f - d)) / d;
        return (s == 0 || s == 6)   ? falling
               : (s == 1 || s == 5) ? rising
               : s == 2             ? case2
               : s == 3             ? case3
               : s == 4             ? case4
                                    : case7;
    } else {
        const F case3 = v * (2.0f * x / d - 1.0f);
        const F case4 = v + 2.0f * (c - x) * v / d;
        const F high = F{} + v;
        const F low = F{} - v;
        return (s == 0 || s == 6)   ? low
               : (s == 1 || s == 5) ? high
               : s == 2             ? F{} + k.f
               : s == 3             ? case3
               : s == 4             ? case4
                                    : F{} + k.e;
    }
}

template <int Lanes, bool Triangle>
void integratedLanesOf(float* buffer, int count, uint32_t phase, const IntegratedShape& k, bool ring)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    const uint32_t increment = k.increment;
    const uint32_t threshold = k.threshold;
    U phases;
    for (int i = 0; i < Lanes; ++i)
        phases[i] = phase + static_cast<uint32_t>(i) * increment;
    const uint32_t step = static_cast<uint32_t>(Lanes) * increment;
    // The last step may run past count: its surplus lanes are computed and dropped, so that the
    // closed forms are compiled once.
    for (int n = 0; n < count; n += Lanes) {
        // phase >> 9 is below 2^23: the signed conversion is exact.
        const F x = __builtin_convertvector(__builtin_convertvector(phases >> 9, I), F) * 0x1p-23f;
        const I s = ((phases - increment < threshold) & 4) | ((phases < increment) & 2) | ((phases < threshold) & 1);
        const F value = integratedValue<Lanes, Triangle>(s, x, k);
        storeInto<Lanes>(buffer + n, count - n, value, ring);
        phases += step;
    }
}

template <int Lanes>
void integratedLanes(float* buffer, int count, uint32_t phase, const IntegratedShape& shape, bool triangle, bool ring)
{
    if (triangle)
        integratedLanesOf<Lanes, true>(buffer, count, phase, shape, ring);
    else
        integratedLanesOf<Lanes, false>(buffer, count, phase, shape, ring);
}

} // namespace

// The channel strips use the helpers above.
#include "synth/dsp/strip_lanes_impl.h"

namespace {

template <int Lanes>
const LaneKernels* laneRenders()
{
    static constexpr LaneKernels renders = {Lanes,
                                            ladderLanes<Lanes>,
                                            ladderPairLanes<Lanes>,
                                            stateVariableLanes<Lanes>,
                                            dcFilterLanes<Lanes>,
                                            overdriveLanes<Lanes>,
                                            sineLanes<Lanes>,
                                            integratedLanes<Lanes>,
                                            gainRampLanes<Lanes>,
                                            stripRenders<Lanes>()};
    return &renders;
}

} // namespace
