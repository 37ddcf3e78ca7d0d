// The lane renders, for a lane count chosen by the file that includes this one, once per
// instruction set. Everything here is file-local (and calls out only to plain functions) so that
// code compiled for a wider instruction set never stands in for a narrower one's at link time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// fn(k) for every lane k as a constant: the lanes' values then move between vector registers and
// scalar ones directly. A loop with a run-time bound would go through memory, and loading a
// vector right after storing its lanes one by one stalls until the stores are done.
template <int Lanes, typename Function>
[[gnu::always_inline]] inline void forLanes(Function&& fn)
{
    [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline))
    {
        (fn(std::integral_constant<int, k>{}), ...);
    }
    (std::make_integer_sequence<int, Lanes>{});
}

// The vector of fn(k) over the lanes, built in registers.
template <int Lanes, typename Function>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float lanesOf(Function&& fn)
{
    return [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline))
    {
        return typename LaneTypes<Lanes>::Float{fn(std::integral_constant<int, k>{})...};
    }
    (std::make_integer_sequence<int, Lanes>{});
}

// The 32-bit word at byte offset of every lane's record, as float bits; lanes without a record
// get 0. With AVX-512 or AVX2 these are gathers from the records' addresses (the base is null and
// the indices are the addresses themselves), where a loop over the lanes would write them to
// memory one by one and stall on loading them back as one vector.
template <int Lanes, typename Record>
inline typename LaneTypes<Lanes>::Float gatherField(Record* const* records, size_t offset)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i step = _mm512_set1_epi64(static_cast<long long>(offset));
        __m256 halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m512i addresses = _mm512_loadu_si512(records + 8 * h);
            const __mmask8 present = _mm512_test_epi64_mask(addresses, addresses);
            halves[h] =
                _mm512_mask_i64gather_ps(_mm256_setzero_ps(), present, _mm512_add_epi64(addresses, step), nullptr, 1);
        }
        using Half = typename LaneTypes<8>::Float;
        return __builtin_shufflevector(std::bit_cast<Half>(halves[0]), std::bit_cast<Half>(halves[1]), 0, 1, 2, 3, 4, 5,
                                       6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
#endif
#if defined(__AVX2__)
    if constexpr (Lanes == 8) {
        const __m256i step = _mm256_set1_epi64x(static_cast<long long>(offset));
        // The low words of the four 64-bit lanes, where the null tests leave all bits set.
        const __m256i lowWords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        __m128 halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i addresses = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(records + 4 * h));
            const __m256i absent = _mm256_cmpeq_epi64(addresses, _mm256_setzero_si256());
            const __m128i absentWords = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(absent, lowWords));
            const __m128 present = _mm_castsi128_ps(_mm_xor_si128(absentWords, _mm_set1_epi32(-1)));
            halves[h] = _mm256_mask_i64gather_ps(_mm_setzero_ps(), static_cast<const float*>(nullptr),
                                                 _mm256_add_epi64(addresses, step), present, 1);
        }
        return std::bit_cast<typename LaneTypes<Lanes>::Float>(_mm256_set_m128(halves[1], halves[0]));
    }
#endif
    float values[Lanes];
    for (int k = 0; k < Lanes; ++k) {
        if (records[k] != nullptr)
            std::memcpy(&values[k], reinterpret_cast<const char*>(records[k]) + offset, sizeof(float));
        else
            values[k] = 0.0f;
    }
    return loadLanes<Lanes>(values);
}

// The lanes of v into the 32-bit word at byte offset of every lane's record; lanes without a
// record write nothing. A scatter with AVX-512.
template <int Lanes, typename Record>
inline void scatterField(Record* const* records, size_t offset, typename LaneTypes<Lanes>::Float v)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i step = _mm512_set1_epi64(static_cast<long long>(offset));
        const typename LaneTypes<8>::Float halves[2] = {__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7),
                                                        __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15)};
        for (int h = 0; h < 2; ++h) {
            const __m512i addresses = _mm512_loadu_si512(records + 8 * h);
            const __mmask8 present = _mm512_test_epi64_mask(addresses, addresses);
            _mm512_mask_i64scatter_ps(nullptr, present, _mm512_add_epi64(addresses, step),
                                      std::bit_cast<__m256>(halves[h]), 1);
        }
        return;
    }
#endif
    float values[Lanes];
    storeLanes<Lanes>(values, v);
    for (int k = 0; k < Lanes; ++k) {
        if (records[k])
            std::memcpy(reinterpret_cast<char*>(records[k]) + offset, &values[k], sizeof(float));
    }
}

// All bits set in the lanes that have a record.
template <int Lanes, typename Record>
inline typename LaneTypes<Lanes>::Int activeMask(Record* const* records)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i low = _mm512_loadu_si512(records);
        const __m512i high = _mm512_loadu_si512(records + 8);
        const __mmask16 present =
            static_cast<__mmask16>(_mm512_test_epi64_mask(low, low) | (_mm512_test_epi64_mask(high, high) << 8));
        return std::bit_cast<typename LaneTypes<Lanes>::Int>(_mm512_movm_epi32(present));
    }
#endif
    int32_t values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = records[k] ? -1 : 0;
    typename LaneTypes<Lanes>::Int v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

// All bits set in the lanes whose filter mode (low 3 bits) is mode, which is above 0.
template <int Lanes>
inline typename LaneTypes<Lanes>::Int modeMask(Filter* const* filters, int32_t mode)
{
    using I = typename LaneTypes<Lanes>::Int;
    const I modes = std::bit_cast<I>(gatherField<Lanes>(filters, offsetof(Filter, mode)));
    return (modes & 7) == mode;
}

// True when some lane of the mask is set; one instruction where the instruction set has it.
template <int Lanes>
[[gnu::always_inline]] inline bool anyLane(typename LaneTypes<Lanes>::Int mask)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i m = std::bit_cast<__m512i>(mask);
        return _mm512_test_epi32_mask(m, m) != 0;
    }
#endif
#if defined(__AVX__)
    if constexpr (Lanes == 8) {
        const __m256i m = std::bit_cast<__m256i>(mask);
        return _mm256_testz_si256(m, m) == 0;
    }
#endif
    int32_t words[Lanes];
    std::memcpy(words, &mask, sizeof words);
    int32_t any = 0;
    for (int k = 0; k < Lanes; ++k)
        any |= words[k];
    return any != 0;
}

// A lane mask as the filters and overdrives hold it over a block. With AVX-512, the sixteen
// lanes' bits in one mask word: a choice is then one blend under it, where a vector mask takes a
// vector register (or a stack slot) and a compare into a mask register before each blend.
// Elsewhere a vector of lanes with all bits set or none.
template <int Lanes>
struct LaneMaskOf {
    using Type = typename LaneTypes<Lanes>::Int;
};
#if defined(__AVX512F__)
template <>
struct LaneMaskOf<16> {
    using Type = __mmask16;
};
#endif
template <int Lanes>
using LaneMask = typename LaneMaskOf<Lanes>::Type;

// The mask of a vector whose lanes have all bits set or none.
template <int Lanes>
[[gnu::always_inline]] inline LaneMask<Lanes> maskOf(typename LaneTypes<Lanes>::Int v)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i m = std::bit_cast<__m512i>(v);
        return _mm512_test_epi32_mask(m, m);
    } else
#endif
    {
        return v;
    }
}

// a where the mask is set, b elsewhere.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
selectLanes(LaneMask<Lanes> mask, typename LaneTypes<Lanes>::Float a, typename LaneTypes<Lanes>::Float b)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16)
        return std::bit_cast<typename LaneTypes<Lanes>::Float>(
            _mm512_mask_blend_ps(mask, std::bit_cast<__m512>(b), std::bit_cast<__m512>(a)));
    else
#endif
        return mask ? a : b;
}

// One vector of ladders, their coefficients and state held in registers over a block.
template <int Lanes>
struct LadderLanes {
    using F = typename LaneTypes<Lanes>::Float;
    using M = LaneMask<Lanes>;
    F gain, feedback, resonance;
    M highPass, active;
    F s0, s1, s2, s3, s4;
    bool anyHighPass; // only then is the high-pass difference worked out
};

// Loading and storing the ladders' fields takes a gather (or a loop over the lanes) per field:
// the kernels share one copy of each, out of line, as it runs once per block.
template <int Lanes>
[[gnu::noinline]] void loadLadders(Filter* const* filters, LadderLanes<Lanes>& l)
{
    const typename LaneTypes<Lanes>::Int highPass = modeMask<Lanes>(filters, 7);
    l = LadderLanes<Lanes>{gatherField<Lanes>(filters, offsetof(Filter, ladderGain)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladderFeedback)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladderResonance)),
                           maskOf<Lanes>(highPass),
                           maskOf<Lanes>(activeMask<Lanes>(filters)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladder0)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladder1)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladder2)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladder3)),
                           gatherField<Lanes>(filters, offsetof(Filter, ladder4)),
                           anyLane<Lanes>(highPass)};
}

template <int Lanes>
[[gnu::noinline]] void storeLadders(Filter* const* filters, const LadderLanes<Lanes>& l)
{
    scatterField<Lanes>(filters, offsetof(Filter, ladder0), l.s0);
    scatterField<Lanes>(filters, offsetof(Filter, ladder1), l.s1);
    scatterField<Lanes>(filters, offsetof(Filter, ladder2), l.s2);
    scatterField<Lanes>(filters, offsetof(Filter, ladder3), l.s3);
    scatterField<Lanes>(filters, offsetof(Filter, ladder4), l.s4);
}

// One sample x of every lane through its ladder: the output, and the state moves on.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float ladderSample(LadderLanes<Lanes>& l,
                                                                            typename LaneTypes<Lanes>::Float x)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F limit = F{} + laneSoftClipLimit;
    const F negativeLimit = F{} - laneSoftClipLimit;
    const auto shape = [](F v) __attribute__((always_inline))
    {
        return (v - v * v * v * laneOneSixth) - laneAntiDenormal;
    };
    // The shaper's values at the limits. The clamp is decided beside the shaper's steps, not
    // before them, which takes it off the recursion's path.
    const F shapedLimit = shape(limit);
    const F shapedNegativeLimit = shape(negativeLimit);
#pragma GCC unroll 2
    for (int pass = 0; pass < 2; ++pass) {
        const F in = (x + laneAntiDenormal) - l.resonance * l.s4;
        const F new1 = (in + l.s0) * l.gain + l.s1 * l.feedback;
        const F new2 = (new1 + l.s1) * l.gain + l.s2 * l.feedback;
        const F new3 = (new2 + l.s2) * l.gain + l.s3 * l.feedback;
        F new4 = (new3 + l.s3) * l.gain + l.s4 * l.feedback;
        new4 = new4 > limit ? shapedLimit : new4 < negativeLimit ? shapedNegativeLimit : shape(new4);
        l.s1 = new1;
        l.s2 = new2;
        l.s3 = new3;
        l.s4 = new4;
        l.s0 = x;
    }
    if (!l.anyHighPass)
        return selectLanes<Lanes>(l.active, l.s4, x);
    return selectLanes<Lanes>(l.active, selectLanes<Lanes>(l.highPass, x - l.s4, l.s4), x);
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

// One vector of state-variable filters, as the ladders above.
template <int Lanes>
struct StateVariableLanes {
    using F = typename LaneTypes<Lanes>::Float;
    using M = LaneMask<Lanes>;
    F frequency, damping;
    M lowPass, bandPass, highPass, notch, active;
    F low, band;
    // Some lane is a notch or a peak: only then are their sums and choices worked out.
    bool notchOrPeak;
};

template <int Lanes>
[[gnu::noinline]] void loadStateVariables(Filter* const* filters, StateVariableLanes<Lanes>& l)
{
    using I = typename LaneTypes<Lanes>::Int;
    const I lowPass = modeMask<Lanes>(filters, 1);
    const I bandPass = modeMask<Lanes>(filters, 2);
    const I highPass = modeMask<Lanes>(filters, 3);
    const I active = activeMask<Lanes>(filters);
    l = StateVariableLanes<Lanes>{gatherField<Lanes>(filters, offsetof(Filter, frequency)),
                                  gatherField<Lanes>(filters, offsetof(Filter, damping)),
                                  maskOf<Lanes>(lowPass),
                                  maskOf<Lanes>(bandPass),
                                  maskOf<Lanes>(highPass),
                                  maskOf<Lanes>(modeMask<Lanes>(filters, 4)),
                                  maskOf<Lanes>(active),
                                  gatherField<Lanes>(filters, offsetof(Filter, low)),
                                  gatherField<Lanes>(filters, offsetof(Filter, band)),
                                  anyLane<Lanes>(active & ~(lowPass | bandPass | highPass))};
}

template <int Lanes>
[[gnu::noinline]] void storeStateVariables(Filter* const* filters, const StateVariableLanes<Lanes>& l)
{
    scatterField<Lanes>(filters, offsetof(Filter, low), l.low);
    scatterField<Lanes>(filters, offsetof(Filter, band), l.band);
}

// One sample of every lane through its state-variable filter.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
stateVariableSample(StateVariableLanes<Lanes>& l, typename LaneTypes<Lanes>::Float input)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F x = input + laneAntiDenormal;
    l.low = l.low + (l.frequency * l.band - laneAntiDenormal);
    F high = (x - l.damping * l.band) - l.low;
    l.band = l.band + l.frequency * high;
    l.low = l.low + l.frequency * l.band;
    high = (x - l.damping * l.band) - l.low;
    l.band = l.band + l.frequency * high;
    if (!l.notchOrPeak) {
        const F y = selectLanes<Lanes>(l.lowPass, l.low, selectLanes<Lanes>(l.bandPass, l.band, high));
        return selectLanes<Lanes>(l.active, y, input);
    }
    const F notchOrPeak = selectLanes<Lanes>(l.notch, high + l.low, (high + l.band) + l.low);
    const F y = selectLanes<Lanes>(
        l.lowPass, l.low, selectLanes<Lanes>(l.bandPass, l.band, selectLanes<Lanes>(l.highPass, high, notchOrPeak)));
    return selectLanes<Lanes>(l.active, y, input);
}

template <int Lanes>
void stateVariableLanes(Filter* const* filters, float* block, int count)
{
    StateVariableLanes<Lanes> filtersInLanes;
    loadStateVariables<Lanes>(filters, filtersInLanes);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        storeLanes<Lanes>(frame, stateVariableSample<Lanes>(filtersInLanes, loadLanes<Lanes>(frame)));
    }
    storeStateVariables<Lanes>(filters, filtersInLanes);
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

// The lanes' bits of a mask, lane k at bit k.
template <int Lanes>
[[gnu::always_inline]] inline uint32_t laneBits(typename LaneTypes<Lanes>::Int mask)
{
#if defined(__AVX512F__)
    if constexpr (Lanes == 16) {
        const __m512i m = std::bit_cast<__m512i>(mask);
        return _mm512_test_epi32_mask(m, m);
    }
#endif
#if defined(__AVX__)
    if constexpr (Lanes == 8)
        return static_cast<uint32_t>(_mm256_movemask_ps(std::bit_cast<__m256>(mask)));
#endif
#if defined(__SSE2__)
    if constexpr (Lanes == 4)
        return static_cast<uint32_t>(_mm_movemask_ps(std::bit_cast<__m128>(mask)));
#endif
    int32_t words[Lanes];
    std::memcpy(words, &mask, sizeof words);
    uint32_t bits = 0;
    for (int k = 0; k < Lanes; ++k)
        bits |= static_cast<uint32_t>(words[k] != 0) << k;
    return bits;
}

// True when every lane of the mask is set.
template <int Lanes>
[[gnu::always_inline]] inline bool allLanes(typename LaneTypes<Lanes>::Int mask)
{
    return laneBits<Lanes>(mask) == (1u << Lanes) - 1u;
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

// a * b + c rounded once, for the lane counts whose instruction set here has it: 16 with
// AVX-512F, 8 with FMA.
template <int Lanes>
constexpr bool laneFusedMultiplyAdd =
#if defined(__AVX512F__)
    Lanes == 16 ||
#endif
#if defined(__FMA__)
    Lanes == 8 ||
#endif
    false;

#if defined(__AVX512F__)
[[gnu::always_inline]] inline LaneTypes<16>::Float fusedMultiplyAdd(LaneTypes<16>::Float a, LaneTypes<16>::Float b,
                                                                    LaneTypes<16>::Float c)
{
    return std::bit_cast<LaneTypes<16>::Float>(
        _mm512_fmadd_ps(std::bit_cast<__m512>(a), std::bit_cast<__m512>(b), std::bit_cast<__m512>(c)));
}
#endif

#if defined(__FMA__)
[[gnu::always_inline]] inline LaneTypes<8>::Float fusedMultiplyAdd(LaneTypes<8>::Float a, LaneTypes<8>::Float b,
                                                                   LaneTypes<8>::Float c)
{
    return std::bit_cast<LaneTypes<8>::Float>(
        _mm256_fmadd_ps(std::bit_cast<__m256>(a), std::bit_cast<__m256>(b), std::bit_cast<__m256>(c)));
}
#endif

// The wide steps in float, for the instruction sets with a fused multiply-add: each gives the
// float nearest its exact value, or marks its lanes as risky where that float is not certain.
// A double constant c is split into high + low + rest, the first two floats. Each step gives its
// result f and d, the rest of the value it rounded (exact after a sum's two-sum steps, within
// about 2^-47 of f after a product's fused steps); together they leave out only parts below
// |f| * scale: scale is 0 where low is 0 (c is then high, and f is the exact value's nearest
// float), 2^-40 elsewhere, well above what the rounded parts and the rest of c can add (about
// 2^-46 of c, and of the sum or product). Where f + d plus and minus that bound round to the
// same float, it is the nearest: that is f itself, and the check only needs the side d leans to
// (on the other, f + d moved towards f by the bound rounds to f). The arguments must be normal
// and far from both ends of the float range, and a sum must not cancel much: its result at least
// 1/64 of its larger operand, so that the bound stays above those parts.
template <int Lanes>
struct WideConstant {
    typename LaneTypes<Lanes>::Float high, low, scale;
};

template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
settle(typename LaneTypes<Lanes>::Float f, typename LaneTypes<Lanes>::Float d, typename LaneTypes<Lanes>::Float scale,
       typename LaneTypes<Lanes>::Int& risky)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    // The bound with d's sign; bit operations, which leave the adders free.
    const U leaning = (std::bit_cast<U>(f * scale) & 0x7FFFFFFFu) | (std::bit_cast<U>(d) & 0x80000000u);
    risky |= f + (d + std::bit_cast<F>(leaning)) != f;
    // Returning f, not the check's sum, keeps the check off the path to the next step.
    return f;
}

// x times a constant split into high + low: the fused x * high + (x * low), rounded once.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float splitProduct(typename LaneTypes<Lanes>::Float x,
                                                                            typename LaneTypes<Lanes>::Float high,
                                                                            typename LaneTypes<Lanes>::Float low)
{
    return fusedMultiplyAdd(x, high, x * low);
}

// The exact rounding error of the float sum of two values, given the one of larger magnitude
// (two differences).
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float orderedSumError(typename LaneTypes<Lanes>::Float larger,
                                                                               typename LaneTypes<Lanes>::Float smaller,
                                                                               typename LaneTypes<Lanes>::Float sum)
{
    return smaller - (sum - larger);
}

// x times the constant, rounded once: the fused x * high + (x * low) misses the exact product only
// by the low part's rounding and the constant's rest, about 2^-48 of it, so it is the nearest float
// unless the product lies that close to a point halfway between two floats. The check, off the
// result's path, measures f against the product: the high part's product less f is exact or
// nearly so as one fused step.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float multiplyConstant(typename LaneTypes<Lanes>::Float x,
                                                                                const WideConstant<Lanes>& c,
                                                                                typename LaneTypes<Lanes>::Int& risky)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F f = splitProduct<Lanes>(x, c.high, c.low);
    // The negated addend makes it one fused multiply-subtract.
    return settle<Lanes>(f, fusedMultiplyAdd(x, c.high, -f) + x * c.low, c.scale, risky);
}

// The rounding error of the float sum of a and b, exact (the two-sum steps).
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
sumError(typename LaneTypes<Lanes>::Float a, typename LaneTypes<Lanes>::Float b, typename LaneTypes<Lanes>::Float sum)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F bPart = sum - a;
    return (a - (sum - bPart)) + (b - bPart);
}

// The constant plus t, rounded once. Where the constant is positive and t is not negative
// (nonNegative), the larger of the two is their maximum, and two differences give the sum's error
// in fewer steps.
template <int Lanes, bool nonNegative = false>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
addConstant(const WideConstant<Lanes>& c, typename LaneTypes<Lanes>::Float t, typename LaneTypes<Lanes>::Int& risky)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F sum = c.high + t;
    F error;
    if constexpr (nonNegative)
        error = orderedSumError<Lanes>(t > c.high ? t : c.high, t > c.high ? c.high : t, sum);
    else
        error = sumError<Lanes>(c.high, t, sum);
    const F rest = error + c.low;
    const F f = sum + rest;
    return settle<Lanes>(f, rest - (f - sum), c.scale, risky);
}

// The arctangent's sums that need no check. In the lanes of the first coefficient set (second
// clear) the constant is a float, 1 or 0, so the float sum is already the nearest and its error is
// dropped. In the others the caller names the operand of larger magnitude, so two differences give
// the sum's exact error, and the sum plus that error and the constant's low part is the nearest
// float for every input of that set (the overdrive tests try them all).
template <int Lanes, bool constantLarger>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
addConstantUnchecked(const WideConstant<Lanes>& c, typename LaneTypes<Lanes>::Float t,
                     typename LaneTypes<Lanes>::Int second)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F sum = c.high + t;
    const F error = constantLarger ? orderedSumError<Lanes>(c.high, t, sum) : orderedSumError<Lanes>(t, c.high, sum);
    return sum + (second ? error + c.low : F{});
}

// The same constant in every lane.
template <int Lanes>
[[gnu::always_inline]] inline WideConstant<Lanes> wideConstant(double c)
{
    using F = typename LaneTypes<Lanes>::Float;
    const SplitConstant split = splitConstant(c);
    return WideConstant<Lanes>{F{} + split.high, F{} + split.low, F{} + (split.low != 0.0f ? 0x1p-40f : 0.0f)};
}

// A constant per lane: inB where second is set, inA elsewhere.
template <int Lanes>
[[gnu::always_inline]] inline WideConstant<Lanes> pickConstant(typename LaneTypes<Lanes>::Int second, double inB,
                                                               double inA)
{
    const WideConstant<Lanes> b = wideConstant<Lanes>(inB);
    const WideConstant<Lanes> a = wideConstant<Lanes>(inA);
    return WideConstant<Lanes>{second ? b.high : a.high, second ? b.low : a.low, second ? b.scale : a.scale};
}

// dsp::atanFast in float lanes. Inputs from 2^-30 to 2^30 in magnitude keep every step's values
// normal and no sum cancels (every term but the set B offset's sum has one sign, and that sum
// stays above half the offset); the others, and lanes whose rounding is uncertain, are marked in
// risky. Only the products and the sum with b1 need the check: the other constants are floats in
// set A, and in set B, whose inputs are the floats from 1 to 2, their sums run unchecked with the
// larger operand known (t1 and inner are at least 1, q at most pi/4 in magnitude). Zero, which
// idle lanes take, is its own arctangent and never risky.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float atanFloatLanes(typename LaneTypes<Lanes>::Float x,
                                                                              typename LaneTypes<Lanes>::Int& risky)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    U bits;
    std::memcpy(&bits, &x, sizeof bits);
    const I second = ((bits >> 23) & 0xFF) == 127;
    const U magnitudeBits = bits & 0x7FFFFFFFu;
    F ax;
    std::memcpy(&ax, &magnitudeBits, sizeof ax);
    // Outside 2^-30 to 2^30 in magnitude (NaN included) by the bit patterns, which order as the
    // magnitudes do; zero is not risky.
    constexpr uint32_t lowest = 0x30800000u;  // 2^-30
    constexpr uint32_t highest = 0x4E800000u; // 2^30
    risky = (magnitudeBits - lowest > highest - lowest) & (magnitudeBits != 0);
    const WideConstant<Lanes> a0 = pickConstant<Lanes>(second, -0.431597974, 1.0);
    const WideConstant<Lanes> b0 = pickConstant<Lanes>(second, 0.05831938, 1.0);
    const WideConstant<Lanes> b1 = wideConstant<Lanes>(0.76443945);
    const WideConstant<Lanes> offset = pickConstant<Lanes>(second, 1.5707963267948966, 0.0);
    const F x2 = x * x;
    // The products with a1 and b2: set B's are x2 and its negation, exact.
    const F t1 = splitProduct<Lanes>(x2, second ? F{} - 1.0f : F{} + arctangentA1Split.high,
                                     second ? F{} : F{} + arctangentA1Split.low);
    const F t3 = splitProduct<Lanes>(x2, second ? F{} + 1.0f : F{} + arctangentB2Split.high,
                                     second ? F{} : F{} + arctangentB2Split.low);
    const F numerator = ax * addConstantUnchecked<Lanes, false>(a0, t1, second);
    const F inner = x2 * addConstant<Lanes, true>(b1, t3, risky);
    const F denominator = addConstantUnchecked<Lanes, false>(b0, inner, second);
    const F q = numerator / denominator;
    // The sign of x on the result, which is not negative; zero comes through the steps as zero.
    const F y = addConstantUnchecked<Lanes, true>(offset, q, second);
    return std::bit_cast<F>(std::bit_cast<U>(y) ^ (bits & 0x80000000u));
}

// dsp::atanFast in lanes; oneByOne is set when some lane needs the one-sample function: its
// wide step in double landed halfway between two floats, or its float steps are uncertain.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float atanLanes(typename LaneTypes<Lanes>::Float x,
                                                                         bool& oneByOne)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    using D = typename LaneTypes<Lanes>::Double;
    using W = typename LaneTypes<Lanes>::Wide;
    if constexpr (laneFusedMultiplyAdd<Lanes>) {
        I risky;
        const F y = atanFloatLanes<Lanes>(x, risky);
        oneByOne = anyLane<Lanes>(risky);
        return y;
    }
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
    oneByOne = anyHalfway<Lanes>(halfwayWords<Lanes>(w1) | halfwaySum<Lanes>(w2, a0, t1) | halfwayWords<Lanes>(w3) |
                                 halfwaySum<Lanes>(w4, D{} + b1, t3) | halfwaySum<Lanes>(w5, b0, inner) |
                                 halfwaySum<Lanes>(w6, offset, q));
    return sign * toFloat<Lanes>(w6);
}

// One vector of overdrives: each lane has its own gain, bias and level.
template <int Lanes>
struct OverdriveLanes {
    using F = typename LaneTypes<Lanes>::Float;
    F gain, bias, level;
    LaneMask<Lanes> active;
};

template <int Lanes>
[[gnu::noinline]] void loadOverdrives(Distortion* const* distortions, OverdriveLanes<Lanes>& l)
{
    l = OverdriveLanes<Lanes>{gatherField<Lanes>(distortions, offsetof(Distortion, inputGain)),
                              gatherField<Lanes>(distortions, offsetof(Distortion, bias)),
                              gatherField<Lanes>(distortions, offsetof(Distortion, outputGain)),
                              maskOf<Lanes>(activeMask<Lanes>(distortions))};
}

// The lanes' outputs out again with every overdrive lane from the one-sample function.
template <int Lanes>
[[gnu::noinline]] typename LaneTypes<Lanes>::Float overdriveLanesOneByOne(Distortion* const* distortions,
                                                                          typename LaneTypes<Lanes>::Float in,
                                                                          typename LaneTypes<Lanes>::Float out)
{
    float inputs[Lanes];
    float outputs[Lanes];
    storeLanes<Lanes>(inputs, in);
    storeLanes<Lanes>(outputs, out);
    overdriveOneByOne(distortions, inputs, outputs, Lanes);
    return loadLanes<Lanes>(outputs);
}

// One sample of every lane through its overdrive (a null record passes its lane through); every
// sample stands on its own.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
overdriveSample(const OverdriveLanes<Lanes>& l, Distortion* const* distortions, typename LaneTypes<Lanes>::Float x)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F in = x * l.gain + l.bias;
    bool oneByOne;
    const F y = atanLanes<Lanes>(in, oneByOne) * l.level;
    const F out = selectLanes<Lanes>(l.active, y, x);
    if (oneByOne) [[unlikely]]
        return overdriveLanesOneByOne<Lanes>(distortions, in, out);
    return out;
}

// Two samples a and b of every lane through its overdrive, written side by side: each
// arctangent is a long chain of dependent steps, and the processor overlaps two independent
// chains only when their steps are near each other in the instruction stream.
template <int Lanes>
[[gnu::always_inline]] inline void overdrivePair(const OverdriveLanes<Lanes>& l, Distortion* const* distortions,
                                                 typename LaneTypes<Lanes>::Float& a,
                                                 typename LaneTypes<Lanes>::Float& b)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F inA = a * l.gain + l.bias;
    const F inB = b * l.gain + l.bias;
    bool oneByOneA, oneByOneB;
    const F yA = atanLanes<Lanes>(inA, oneByOneA) * l.level;
    const F yB = atanLanes<Lanes>(inB, oneByOneB) * l.level;
    a = selectLanes<Lanes>(l.active, yA, a);
    b = selectLanes<Lanes>(l.active, yB, b);
    if (oneByOneA || oneByOneB) [[unlikely]] {
        a = overdriveLanesOneByOne<Lanes>(distortions, inA, a);
        b = overdriveLanesOneByOne<Lanes>(distortions, inB, b);
    }
}

// The overdrive is the costliest stage per lane, and a group's overdrive voices are sorted to
// its first lanes: where they all fit in the first half, the halves of two samples share one
// vector.
template <int Lanes>
constexpr int narrowLanes = Lanes > 4 ? Lanes / 2 : Lanes;

// The low halves of a and b, side by side in one vector. The halves move by shuffles: through
// memory, the wide load after the narrow stores would wait for the stores to finish.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float joinLowLanes(typename LaneTypes<Lanes>::Float a,
                                                                            typename LaneTypes<Lanes>::Float b)
{
    constexpr int narrow = narrowLanes<Lanes>;
    return [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline))
    {
        return __builtin_shufflevector(a, b, (k < narrow ? k : Lanes + k - narrow)...);
    }
    (std::make_integer_sequence<int, Lanes>{});
}

// x with its low half taken from half (0 low, 1 high) of y.
template <int Lanes, int half>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float withLowLanesFrom(typename LaneTypes<Lanes>::Float x,
                                                                                typename LaneTypes<Lanes>::Float y)
{
    constexpr int narrow = narrowLanes<Lanes>;
    return [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline))
    {
        return __builtin_shufflevector(x, y, (k < narrow ? Lanes + half * narrow + k : k)...);
    }
    (std::make_integer_sequence<int, Lanes>{});
}

// dsp::sinePolynomial in lanes: each step with a double coefficient is rounded to float once,
// from its exact value. The oscillator feeds it only the 2^23 angles of a folded 23-bit phase,
// and for those the steps can be had in float arithmetic, or else simply rounded from double:
// the SineLanes test renders every angle against the one-sample oscillator.
// - In float, with a fused multiply-add: the product of y2 and a constant c = high + low is the
//   fused y2 * high + (y2 * low), and the sum of c and a float t is high + t with its exact
//   rounding error (high is the larger, so two differences give it), plus low.
// - From double: no angle makes a wide step land exactly halfway between two floats, where
//   rounding twice could go astray.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float sinePolynomialLanes(typename LaneTypes<Lanes>::Float y)
{
    using F = typename LaneTypes<Lanes>::Float;
    const F y2 = y * y;
    if constexpr (laneFusedMultiplyAdd<Lanes>) {
        constexpr SplitConstant c0 = splitConstant(-0.00018542);
        constexpr SplitConstant c1 = splitConstant(0.0083143);
        constexpr SplitConstant c2 = splitConstant(-0.16666);
        // Unchecked, unlike addConstant above: no angle needs the check.
        const auto sumWithConstant = [](SplitConstant c, F t) {
            const F sum = c.high + t;
            return sum + (orderedSumError<Lanes>(F{} + c.high, t, sum) + c.low);
        };
        const F t0 = splitProduct<Lanes>(y2, F{} + c0.high, F{} + c0.low);
        const F t1 = y2 * sumWithConstant(c1, t0);
        const F t2 = y2 * sumWithConstant(c2, t1);
        return 1.0f + t2;
    } else {
        const F t0 = toFloat<Lanes>(toDouble<Lanes>(y2) * -0.00018542);
        const F t1 = y2 * toFloat<Lanes>(0.0083143 + toDouble<Lanes>(t0));
        const F t2 = y2 * toFloat<Lanes>(-0.16666 + toDouble<Lanes>(t1));
        return 1.0f + t2;
    }
}

// An oscillator's lane values added to (multiplied into, when ring) the next samples of its
// buffer, except in the lanes keep has set: a whole vector, or the first left of them at the
// buffer's end.
template <int Lanes>
[[gnu::always_inline]] inline void storeInto(float* samples, int left, typename LaneTypes<Lanes>::Float value,
                                             bool ring,
                                             typename LaneTypes<Lanes>::Int keep = typename LaneTypes<Lanes>::Int{})
{
    if (left >= Lanes) [[likely]] {
        const typename LaneTypes<Lanes>::Float sample = loadLanes<Lanes>(samples);
        const typename LaneTypes<Lanes>::Float mixed = ring ? sample * value : sample + value;
        storeLanes<Lanes>(samples, keep ? sample : mixed);
        return;
    }
    float values[Lanes];
    int32_t kept[Lanes];
    storeLanes<Lanes>(values, value);
    std::memcpy(kept, &keep, sizeof kept);
    for (int k = 0; k < left; ++k) {
        if (kept[k] == 0)
            samples[k] = ring ? samples[k] * values[k] : samples[k] + values[k];
    }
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

// The noise oscillator's white noise through its state-variable filter, one voice per lane, as
// renderNoise in oscillator.cpp does it sample by sample.
template <int Lanes>
void noiseLanes(Oscillator* const* oscillators, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    float frequencies[Lanes], dampings[Lanes], volumes[Lanes], lows[Lanes], bands[Lanes];
    uint32_t seedValues[Lanes];
    for (int k = 0; k < Lanes; ++k) {
        const Oscillator* o = oscillators[k];
        dampings[k] = o ? o->noiseDamping : 0.0f;
        frequencies[k] = o ? dsp::stableStateVariableFrequency(o->noiseFrequency, o->noiseDamping) : 0.0f;
        volumes[k] = o ? o->volume : 0.0f;
        lows[k] = o ? o->noiseLow : 0.0f;
        bands[k] = o ? o->noiseBand : 0.0f;
        seedValues[k] = o ? o->noiseSeed : 0u;
    }
    const F frequency = loadLanes<Lanes>(frequencies);
    const F damping = loadLanes<Lanes>(dampings);
    const F volume = loadLanes<Lanes>(volumes);
    F low = loadLanes<Lanes>(lows);
    F band = loadLanes<Lanes>(bands);
    U seed;
    std::memcpy(&seed, seedValues, sizeof seed);
    for (int n = 0; n < count; ++n) {
        seed = seed * 196314165u + 907633515u;
        // seed >> 9 is below 2^23: the signed conversion is exact.
        const F r = __builtin_convertvector(__builtin_convertvector(seed >> 9, I), F) * 0x1p-22f - 1.0f;
        low = low + frequency * band;
        const F high = (r - damping * band) - low;
        band = band + frequency * high;
        storeLanes<Lanes>(block + n * Lanes, volume * (damping * (high + low) + band));
    }
    storeLanes<Lanes>(lows, low);
    storeLanes<Lanes>(bands, band);
    std::memcpy(seedValues, &seed, sizeof seed);
    for (int k = 0; k < Lanes; ++k) {
        if (Oscillator* o = oscillators[k]) {
            o->noiseLow = lows[k];
            o->noiseBand = bands[k];
            o->noiseSeed = seedValues[k];
        }
    }
}

// volume times dsp::sineFast of every lane's angle; false when some lane needs the one-sample
// function (values is then unset). The angle's remainder of a turn is exact in double, and a
// float there, because the remainder of floats is itself a float; a turn count beyond 2^20 (or
// an angle that is no number) goes to the one-sample function, as does a lane whose wide step of
// the polynomial lands halfway between two floats (see atanLanes).
template <int Lanes>
[[gnu::always_inline]] inline bool sineFastLanes(typename LaneTypes<Lanes>::Float angle, float volume,
                                                 typename LaneTypes<Lanes>::Float& values)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    using D = typename LaneTypes<Lanes>::Double;
    using W = typename LaneTypes<Lanes>::Wide;
    constexpr float twoPi = dsp::twoPi;
    U bits;
    std::memcpy(&bits, &angle, sizeof bits);
    const U signBit = bits & 0x80000000u;
    const U magnitudeBits = bits & 0x7FFFFFFFu;
    F magnitude;
    std::memcpy(&magnitude, &magnitudeBits, sizeof magnitude);
    // Below sixteen turns (false for NaN), the remainder of the magnitude by a turn in four exact
    // steps: each takes a power-of-two multiple of the turn, itself a float, from a value less
    // than twice that multiple, where the difference of two floats is exact. That is the
    // remainder fmod gives, with the angle's sign.
    const I inRange = magnitude < 16.0f * twoPi;
    if (!allLanes<Lanes>(inRange))
        return false;
    F rest = magnitude;
#pragma GCC unroll 4
    for (int shift = 3; shift >= 0; --shift) {
        const float turns = static_cast<float>(1 << shift) * twoPi;
        rest = rest >= turns ? rest - turns : rest;
    }
    U restBits;
    std::memcpy(&restBits, &rest, sizeof restBits);
    restBits = restBits | signBit;
    F r;
    std::memcpy(&r, &restBits, sizeof r);

    const F y = r > dsp::threeHalfPi ? r - twoPi : r > dsp::halfPi ? dsp::pi - r : r;
    const F y2 = y * y;
    F polynomial;
    if constexpr (laneFusedMultiplyAdd<Lanes>) {
        // The float steps need y2 normal and well above the smallest floats. A negative angle's
        // remainder is not folded, so |y| is below a whole turn and y2 below 39.5; the sums then
        // cancel by at most a factor of 9 (0.0083143 less at most 0.0074, and -0.16666 plus at
        // most 0.094). The check's bound, 2^-40 of the result, stays far above what its rounded
        // parts and the rest of the constant can add, about 2^-47 of the constant.
        I risky = !(y2 >= 0x1p-40f);
        const WideConstant<Lanes> c0 = wideConstant<Lanes>(-0.00018542);
        const WideConstant<Lanes> c1 = wideConstant<Lanes>(0.0083143);
        const WideConstant<Lanes> c2 = wideConstant<Lanes>(-0.16666);
        const F t1 = y2 * addConstant<Lanes>(c1, multiplyConstant<Lanes>(y2, c0, risky), risky);
        polynomial = 1.0f + y2 * addConstant<Lanes>(c2, t1, risky);
        if (anyLane<Lanes>(risky))
            return false;
    } else {
        const D w1 = toDouble<Lanes>(y2) * -0.00018542;
        const D t0 = toDouble<Lanes>(toFloat<Lanes>(w1));
        const D w2 = 0.0083143 + t0;
        const D t1 = toDouble<Lanes>(y2 * toFloat<Lanes>(w2));
        const D w3 = -0.16666 + t1;
        polynomial = 1.0f + y2 * toFloat<Lanes>(w3);
        const W hits = halfwayWords<Lanes>(w1) | halfwaySum<Lanes>(w2, D{} + 0.0083143, t0) |
                       halfwaySum<Lanes>(w3, D{} - 0.16666, t1);
        if (anyHalfway<Lanes>(hits))
            return false;
    }
    values = volume * (y * polynomial);
    return true;
}

template <int Lanes>
void fmLanes(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    U phases;
    for (int k = 0; k < Lanes; ++k)
        phases[k] = phase + static_cast<uint32_t>(k) * increment;
    const uint32_t step = static_cast<uint32_t>(Lanes) * increment;
    for (int n = 0; n < count; n += Lanes) {
        const int left = count - n < Lanes ? count - n : Lanes;
        float modulators[Lanes] = {};
        std::memcpy(modulators, buffer + n, sizeof(float) * static_cast<size_t>(left));
        const F m = loadLanes<Lanes>(modulators);
        // phase >> 9 is below 2^23: the signed conversion is exact.
        const F x = __builtin_convertvector(__builtin_convertvector(phases >> 9, I), F) * 0x1p-23f;
        const F angle = ((2.0f * m + 1.0f) + x) * dsp::twoPi;
        F values;
        if (!sineFastLanes<Lanes>(angle, volume, values)) [[unlikely]] {
            float angles[Lanes];
            float one[Lanes];
            storeLanes<Lanes>(angles, angle);
            sineOneByOne(angles, volume, one, Lanes);
            values = loadLanes<Lanes>(one);
        }
        float results[Lanes];
        storeLanes<Lanes>(results, ring ? m * values : values);
        std::memcpy(buffer + n, results, sizeof(float) * static_cast<size_t>(left));
        phases += step;
    }
}

// dsp::sineFast of any number of angles, lanes at a time.
template <int Lanes>
void sinesLanes(const float* angles, float* values, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    for (int n = 0; n < count; n += Lanes) {
        const int left = count - n < Lanes ? count - n : Lanes;
        // The lanes past the end take an angle that the lanes compute themselves: an angle of 0
        // would send the whole vector to the one-sample function.
        float some[Lanes];
        for (int k = 0; k < Lanes; ++k)
            some[k] = 1.0f;
        std::memcpy(some, angles + n, sizeof(float) * static_cast<size_t>(left));
        F sines;
        // A volume of 1 leaves the sine as it is.
        if (!sineFastLanes<Lanes>(loadLanes<Lanes>(some), 1.0f, sines)) [[unlikely]] {
            float one[Lanes];
            sineOneByOne(some, 1.0f, one, Lanes);
            sines = loadLanes<Lanes>(one);
        }
        float results[Lanes];
        storeLanes<Lanes>(results, sines);
        std::memcpy(values + n, results, sizeof(float) * static_cast<size_t>(left));
    }
}

// The band-limited oscillators (see oscillator.cpp): a sample's closed form depends on where the
// interval its last increment swept lies relative to the corner and the wrap. The lanes compute
// the sides' forms (cases 0, 1, 5 and 6: the interval on one side) for every sample; the few
// samples per cycle of the wave whose interval spans the corner or the wrap (cases 2, 3, 4 and 7,
// which divide) are left as they are and take the one-voice closed form afterwards.
template <int Lanes, bool Triangle>
void integratedLanesOf(float* buffer, int count, uint32_t phase, const IntegratedShape& shape, bool ring)
{
    using F = typename LaneTypes<Lanes>::Float;
    using U = typename LaneTypes<Lanes>::Unsigned;
    using I = typename LaneTypes<Lanes>::Int;
    // Locals of their own: the buffer's stores might otherwise overwrite the shape, for all the
    // compiler knows, and it would load the constants again on every step. Field by field, not a
    // copy of the record, which the processor could not take from the caller's stores just before.
    const float v = shape.v, c = shape.c, d = shape.d, a = shape.a, b = shape.b;
    const uint32_t increment = shape.increment;
    const uint32_t threshold = shape.threshold;
    U phases;
    for (int i = 0; i < Lanes; ++i)
        phases[i] = phase + static_cast<uint32_t>(i) * increment;
    const uint32_t step = static_cast<uint32_t>(Lanes) * increment;
    // Bit n % 64 of word n / 64: sample n spans the corner or the wrap.
    uint64_t spanning[(maxFrameLength + 63) / 64] = {};
    for (int n = 0; n < count; n += Lanes) {
        // The case index is 4 (before) + 2 (wrapped) + (below).
        const I before = phases - increment < threshold;
        const I wrapped = phases < increment;
        const I below = phases < threshold;
        const I corner = before & ~below;
        // Cases 0 and 6 lie on the falling side; of the others, 2, 3, 4 and 7 span.
        const I falling = ~below & ~(before ^ wrapped);
        const I spans = wrapped ^ corner;
        F value;
        if constexpr (Triangle) {
            // phase >> 9 is below 2^23: the signed conversion is exact.
            const F x = __builtin_convertvector(__builtin_convertvector(phases >> 9, I), F) * 0x1p-23f;
            const F slope = falling ? F{} + b : F{} + a;
            value = v + slope * (2.0f * (x - c) - d);
        } else {
            value = falling ? F{} - v : F{} + v;
        }
        // The spanning samples stay as they are here.
        storeInto<Lanes>(buffer + n, count - n, value, ring, spans);
        spanning[n / 64] |= static_cast<uint64_t>(laneBits<Lanes>(spans)) << (n % 64);
        phases += step;
    }
    for (int word = 0; word * 64 < count; ++word) {
        for (uint64_t bits = spanning[word]; bits != 0; bits &= bits - 1) {
            const int n = word * 64 + std::countr_zero(bits);
            if (n >= count)
                break;
            // The closed form's case index, as the one-voice render takes it (oscillator.cpp).
            const uint32_t at = phase + static_cast<uint32_t>(n) * increment;
            const unsigned index = (static_cast<unsigned>(at - increment < threshold) << 2) |
                                   (static_cast<unsigned>(at < increment) << 1) | static_cast<unsigned>(at < threshold);
            const float value = spanningCase::value(shape, Triangle, index, dsp::phaseToUnit(at));
            buffer[n] = ring ? buffer[n] * value : buffer[n] + value;
        }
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

// Each sample twice, for the left and right of its frame: Lanes samples make two vectors of
// Lanes / 2 frames.
template <int Lanes, size_t... Index>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float framesOf(typename LaneTypes<Lanes>::Float samples,
                                                                        std::index_sequence<Index...>)
{
    return __builtin_shufflevector(samples, samples, (Index / 2)...);
}

template <int Lanes, size_t... Index>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float laterFramesOf(typename LaneTypes<Lanes>::Float samples,
                                                                             std::index_sequence<Index...>)
{
    return __builtin_shufflevector(samples, samples, (Lanes / 2 + Index / 2)...);
}

template <int Lanes>
void mixRampedLanes(const float* ramped, float panLeft, float panRight, float* channelBuffer, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    F pan;
    for (int k = 0; k < Lanes; k += 2) {
        pan[k] = panLeft;
        pan[k + 1] = panRight;
    }
    const auto index = std::make_index_sequence<Lanes>{};
    int n = 0;
    for (; n + Lanes <= count; n += Lanes) {
        const F samples = loadLanes<Lanes>(ramped + n);
        float* out = channelBuffer + 2 * n;
        storeLanes<Lanes>(out, (framesOf<Lanes>(samples, index) * pan + laneAntiDenormal) + loadLanes<Lanes>(out));
        storeLanes<Lanes>(out + Lanes, (laterFramesOf<Lanes>(samples, index) * pan + laneAntiDenormal) +
                                           loadLanes<Lanes>(out + Lanes));
    }
    for (; n < count; ++n) {
        const float s = ramped[n];
        channelBuffer[2 * n] = (s * panLeft + laneAntiDenormal) + channelBuffer[2 * n];
        channelBuffer[2 * n + 1] = (s * panRight + laneAntiDenormal) + channelBuffer[2 * n + 1];
    }
}

// One LaneChain in registers: the records of its stages, the DC filters' last input and
// output, the gain ramps.
template <int Lanes>
struct ChainLanes {
    using F = typename LaneTypes<Lanes>::Float;
    uint32_t stages;
    StateVariableLanes<Lanes> firstStateVariable, secondStateVariable, distortionStateVariable;
    LadderLanes<Lanes> ladder, laterLadder, distortionLadder;
    OverdriveLanes<Lanes> overdrive;
    // Every overdrive in the first narrowLanes: overdrive then holds them twice over (the records
    // in twice), for two samples in one vector.
    bool narrow;
    Distortion* twice[Lanes];
    F lastInput, lastOutput;
    F gain, increment;
};

// Only the stages that some lane takes are loaded (and run, and stored).
template <int Lanes>
[[gnu::noinline]] void loadChain(const LaneChain& chain, ChainLanes<Lanes>& c)
{
    const uint32_t stages = chain.stages;
    c.stages = stages;
    if (stages & laneStage::firstStateVariable)
        loadStateVariables<Lanes>(chain.firstStateVariables, c.firstStateVariable);
    if (stages & laneStage::ladder)
        loadLadders<Lanes>(chain.ladders, c.ladder);
    if (stages & laneStage::laterLadder)
        loadLadders<Lanes>(chain.laterLadders, c.laterLadder);
    if (stages & laneStage::secondStateVariable)
        loadStateVariables<Lanes>(chain.secondStateVariables, c.secondStateVariable);
    if (stages & laneStage::overdrive) {
        constexpr int narrow = narrowLanes<Lanes>;
        c.narrow = narrow < Lanes;
        for (int k = narrow; k < Lanes; ++k)
            c.narrow = c.narrow && chain.overdrives[k] == nullptr;
        if (c.narrow) {
            for (int k = 0; k < Lanes; ++k)
                c.twice[k] = chain.overdrives[k % narrow];
            loadOverdrives<Lanes>(c.twice, c.overdrive);
        } else {
            loadOverdrives<Lanes>(chain.overdrives, c.overdrive);
        }
    }
    if (stages & laneStage::distortionLadder)
        loadLadders<Lanes>(chain.distortionLadders, c.distortionLadder);
    if (stages & laneStage::distortionStateVariable)
        loadStateVariables<Lanes>(chain.distortionStateVariables, c.distortionStateVariable);
    if (stages & laneStage::dcFilter) {
        c.lastInput = gatherField<Lanes>(chain.dcFilters, offsetof(DcFilter, lastInputLeft));
        c.lastOutput = gatherField<Lanes>(chain.dcFilters, offsetof(DcFilter, lastOutputLeft));
    }
    if (stages & laneStage::gainRamp) {
        c.gain = loadLanes<Lanes>(chain.gains);
        c.increment = loadLanes<Lanes>(chain.increments);
    }
}

template <int Lanes>
[[gnu::noinline]] void storeChain(LaneChain& chain, const ChainLanes<Lanes>& c)
{
    const uint32_t stages = c.stages;
    if (stages & laneStage::firstStateVariable)
        storeStateVariables<Lanes>(chain.firstStateVariables, c.firstStateVariable);
    if (stages & laneStage::ladder)
        storeLadders<Lanes>(chain.ladders, c.ladder);
    if (stages & laneStage::laterLadder)
        storeLadders<Lanes>(chain.laterLadders, c.laterLadder);
    if (stages & laneStage::secondStateVariable)
        storeStateVariables<Lanes>(chain.secondStateVariables, c.secondStateVariable);
    if (stages & laneStage::distortionLadder)
        storeLadders<Lanes>(chain.distortionLadders, c.distortionLadder);
    if (stages & laneStage::distortionStateVariable)
        storeStateVariables<Lanes>(chain.distortionStateVariables, c.distortionStateVariable);
    if (stages & laneStage::dcFilter) {
        scatterField<Lanes>(chain.dcFilters, offsetof(DcFilter, lastInputLeft), c.lastInput);
        scatterField<Lanes>(chain.dcFilters, offsetof(DcFilter, lastOutputLeft), c.lastOutput);
    }
    if (stages & laneStage::gainRamp)
        storeLanes<Lanes>(chain.gains, c.gain);
}

// dcFilterStep in every lane.
template <int Lanes>
[[gnu::always_inline]] inline typename LaneTypes<Lanes>::Float
dcStepLanes(typename LaneTypes<Lanes>::Float x, typename LaneTypes<Lanes>::Float& lastInput,
            typename LaneTypes<Lanes>::Float& lastOutput, typename LaneTypes<Lanes>::Float r)
{
    const typename LaneTypes<Lanes>::Float y =
        (((r * lastOutput - lastInput) + x) + laneAntiDenormal) - laneAntiDenormal;
    lastInput = x;
    lastOutput = y;
    return y;
}

// step(i) for every chain i that takes stage, the chains one after another.
template <int Lanes, int Chains, typename Step>
[[gnu::always_inline]] inline void forChainsWith(const ChainLanes<Lanes>* c, uint32_t stage, Step&& step)
{
#pragma GCC unroll 2
    for (int i = 0; i < Chains; ++i) {
        if (c[i].stages & stage)
            step(i);
    }
}

// One sample of every lane of every chain through the chains' stages up to the distortion
// filters, the overdrive aside: a lane's distortion is the overdrive or a filter, never both, so
// the distortion filters may run before the overdrive stage. Stage by stage, with the chains
// side by side in each, so that the two chains' long recursions (the ladders) sit next to each
// other in the instruction stream and overlap.
template <int Lanes, int Chains>
[[gnu::always_inline]] inline void filterSamples(ChainLanes<Lanes>* c, typename LaneTypes<Lanes>::Float* x)
{
    forChainsWith<Lanes, Chains>(
        c, laneStage::firstStateVariable, [&](int i) __attribute__((always_inline)) {
            x[i] = stateVariableSample<Lanes>(c[i].firstStateVariable, x[i]);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::ladder, [&](int i) __attribute__((always_inline)) {
            x[i] = ladderSample<Lanes>(c[i].ladder, x[i]);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::laterLadder, [&](int i) __attribute__((always_inline)) {
            x[i] = ladderSample<Lanes>(c[i].laterLadder, x[i]);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::secondStateVariable, [&](int i) __attribute__((always_inline)) {
            x[i] = stateVariableSample<Lanes>(c[i].secondStateVariable, x[i]);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::distortionLadder, [&](int i) __attribute__((always_inline)) {
            x[i] = ladderSample<Lanes>(c[i].distortionLadder, x[i]);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::distortionStateVariable, [&](int i) __attribute__((always_inline)) {
            x[i] = stateVariableSample<Lanes>(c[i].distortionStateVariable, x[i]);
        });
}

// The DC filter and the gain ramp, one sample of every chain; r is the DC filter's pole.
template <int Lanes, int Chains>
[[gnu::always_inline]] inline void finishSamples(ChainLanes<Lanes>* c, typename LaneTypes<Lanes>::Float* x,
                                                 typename LaneTypes<Lanes>::Float r)
{
    forChainsWith<Lanes, Chains>(
        c, laneStage::dcFilter, [&](int i) __attribute__((always_inline)) {
            x[i] = dcStepLanes<Lanes>(x[i], c[i].lastInput, c[i].lastOutput, r);
        });
    forChainsWith<Lanes, Chains>(
        c, laneStage::gainRamp, [&](int i) __attribute__((always_inline)) {
            x[i] = x[i] * c[i].gain;
            c[i].gain = c[i].gain + c[i].increment;
        });
}

// Two samples of a chain's lanes through their overdrives: where the overdrives fill only the low
// half, both samples' halves share one vector.
template <int Lanes>
[[gnu::always_inline]] inline void overdriveTwo(const ChainLanes<Lanes>& c, const LaneChain& chain,
                                                typename LaneTypes<Lanes>::Float& a,
                                                typename LaneTypes<Lanes>::Float& b)
{
    if constexpr (narrowLanes<Lanes> < Lanes) {
        if (c.narrow) {
            const typename LaneTypes<Lanes>::Float y =
                overdriveSample<Lanes>(c.overdrive, c.twice, joinLowLanes<Lanes>(a, b));
            a = withLowLanesFrom<Lanes, 0>(a, y);
            b = withLowLanesFrom<Lanes, 1>(b, y);
            return;
        }
    }
    overdrivePair<Lanes>(c.overdrive, chain.overdrives, a, b);
}

// Always two chains in the loops, so that the renders are compiled once; a lone chain runs beside
// an idle one, which has no stages and whose block is never touched. Where some lane has an
// overdrive, the samples go two at a time, and each pair's filters run beside the previous pair's
// overdrive and the rest: the overdrive's arctangent holds as many instructions as the rest of
// the chain together, and one sample after another the processor could not look far enough
// ahead to overlap it with the ladders' recursions.
template <int Lanes>
void chainLanes(LaneChain* chains, int chainCount, int count, float dcCoefficient)
{
    using F = typename LaneTypes<Lanes>::Float;
    // Only the fields of a chain's own stages are read, so neither the idle chain nor the lanes'
    // records are cleared first: for sixteen lanes, that would be kilobytes on every call.
    LaneChain idle;
    idle.stages = 0;
    LaneChain* pair[2] = {&chains[0], chainCount >= 2 ? &chains[1] : &idle};
    ChainLanes<Lanes> c[2];
    for (int i = 0; i < 2; ++i)
        loadChain<Lanes>(*pair[i], c[i]);
    const F r = F{} + dcCoefficient;
    const auto load = [&](F * x, int n) __attribute__((always_inline))
    {
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            if (c[i].stages != 0)
                x[i] = loadLanes<Lanes>(pair[i]->block + n * Lanes);
        }
    };
    const auto store = [&](const F* x, int n) __attribute__((always_inline))
    {
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            if (c[i].stages != 0)
                storeLanes<Lanes>(pair[i]->block + n * Lanes, x[i]);
        }
    };
    if (((c[0].stages | c[1].stages) & laneStage::overdrive) == 0) {
        for (int n = 0; n < count; ++n) {
            F x[2] = {};
            load(x, n);
            filterSamples<Lanes, 2>(c, x);
            finishSamples<Lanes, 2>(c, x, r);
            store(x, n);
        }
    } else {
        // Two samples are filtered while the two before them go through the overdrive.
        F heldA[2] = {}, heldB[2] = {};
        const int pairs = count / 2;
        for (int p = 0; p <= pairs; ++p) {
            const int n = 2 * p;
            F a[2] = {}, b[2] = {};
            if (p < pairs) {
                load(a, n);
                filterSamples<Lanes, 2>(c, a);
                load(b, n + 1);
                filterSamples<Lanes, 2>(c, b);
            }
            if (p > 0) {
                forChainsWith<Lanes, 2>(
                    c, laneStage::overdrive, [&](int i) __attribute__((always_inline)) {
                        overdriveTwo<Lanes>(c[i], *pair[i], heldA[i], heldB[i]);
                    });
                finishSamples<Lanes, 2>(c, heldA, r);
                finishSamples<Lanes, 2>(c, heldB, r);
                store(heldA, n - 2);
                store(heldB, n - 1);
            }
            for (int i = 0; i < 2; ++i) {
                heldA[i] = a[i];
                heldB[i] = b[i];
            }
        }
        if (count % 2 != 0) {
            const int n = count - 1;
            F x[2] = {};
            load(x, n);
            filterSamples<Lanes, 2>(c, x);
            // The lone last sample goes through as both of a pair.
            forChainsWith<Lanes, 2>(
                c, laneStage::overdrive, [&](int i) __attribute__((always_inline)) {
                    F again = x[i];
                    overdriveTwo<Lanes>(c[i], *pair[i], x[i], again);
                });
            finishSamples<Lanes, 2>(c, x, r);
            store(x, n);
        }
    }
    for (int i = 0; i < 2; ++i)
        storeChain<Lanes>(*pair[i], c[i]);
}
} // namespace

// The block moves and the channel strips use the helpers above.
#include "synth/dsp/lane_blocks_impl.h"
#include "synth/dsp/delay_lanes_impl.h"
#include "synth/dsp/strip_lanes_impl.h"
#include "synth/dsp/reverb_lanes_impl.h"
#include "synth/dsp/master_lanes_impl.h"
#include "synth/dsp/compressor_pairs_impl.h"

namespace {

template <int Lanes>
const LaneKernels* laneRenders()
{
    static constexpr LaneKernels renders = {Lanes,
                                            ladderLanes<Lanes>,
                                            stateVariableLanes<Lanes>,
                                            sineLanes<Lanes>,
                                            noiseLanes<Lanes>,
                                            fmLanes<Lanes>,
                                            integratedLanes<Lanes>,
                                            mixRampedLanes<Lanes>,
                                            chainLanes<Lanes>,
                                            stripRenders<Lanes>(),
                                            stripRenderLanes<Lanes>,
                                            stripGroups<Lanes>(),
                                            filterStripLanes<Lanes>,
                                            eightLanesOrMore<Lanes>(interleaveLanes),
                                            eightLanesOrMore<Lanes>(deinterleaveLanes),
                                            eightLanesOrMore<Lanes>(splitStereoLanes),
                                            eightLanesOrMore<Lanes>(joinStereoLanes),
                                            reverbLanes<Lanes>,
                                            sinesLanes<Lanes>,
                                            sixteenLaneDelay<Lanes>(),
                                            sixteenLaneChorus<Lanes>(),
                                            masterLanes,
                                            compressorPairs};
    return &renders;
}

} // namespace
