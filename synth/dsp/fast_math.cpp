#include "synth/dsp/fast_math.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace dsp {

float exp2(float x) { return static_cast<float>(std::exp2(static_cast<double>(x))); }

float exp2Span10(float x) { return exp2((x - 1.0f) * 10.0f); }

float exp2Span11(float x) { return exp2((x - 1.0f) * 11.0f); }

float power(float base, float exponent)
{
    return static_cast<float>(std::exp2(static_cast<double>(exponent) * std::log2(static_cast<double>(base))));
}

// The polynomials below use 64-bit coefficients while every intermediate result is a 32-bit
// float, as on a processor whose precision control is set to 24 bits: each step with a
// coefficient is rounded to float once, from its exact value. Computing it in double and then
// converting rounds twice, which goes wrong only when the double lands exactly halfway between
// two floats although the exact value does not; that case is detected and the double moved one
// step toward the exact value first.
namespace {

inline bool halfwayBetweenFloats(double w) { return (std::bit_cast<uint64_t>(w) & 0x1FFFFFFFu) == 0x10000000u; }

// error is the exact value minus w; only its sign matters.
float narrowTowards(double w, double error)
{
    uint64_t bits = std::bit_cast<uint64_t>(w);
    if (error != 0.0)
        bits = (error > 0.0) == (w > 0.0) ? bits + 1 : bits - 1;
    return static_cast<float>(std::bit_cast<double>(bits));
}

// The halfway cases are rare; they stay out of line so that the polynomials keep a short path.
[[gnu::noinline, gnu::cold]] float narrowProduct(float a, double c, double w)
{
    // With c split into its float part and the rest both partial products are exact, and so
    // is the first difference.
    const double high = static_cast<float>(c);
    const double low = c - high;
    return narrowTowards(w, (static_cast<double>(a) * high - w) + static_cast<double>(a) * low);
}

[[gnu::noinline, gnu::cold]] float narrowSum(double c, float a, double w)
{
    // The exact rounding error of the sum.
    const double aPart = w - c;
    return narrowTowards(w, (c - (w - aPart)) + (static_cast<double>(a) - aPart));
}

inline float mulWide(float a, double c)
{
    const double w = static_cast<double>(a) * c;
    if (halfwayBetweenFloats(w)) [[unlikely]]
        return narrowProduct(a, c, w);
    return static_cast<float>(w);
}

inline float addWide(double c, float a)
{
    const double w = c + static_cast<double>(a);
    if (halfwayBetweenFloats(w)) [[unlikely]]
        return narrowSum(c, a, w);
    return static_cast<float>(w);
}

} // namespace

float sineFast(float angle)
{
    // Truncated remainder: a negative angle keeps a negative remainder, which is not folded.
    // Within one turn it is the angle itself, and within two the difference to one turn, which
    // is exact there; with the angle's sign, so that minus one turn leaves -0 as the remainder
    // does. Only larger angles (and NaN, infinity) take the general remainder.
    const float magnitude = std::fabs(angle);
    float r;
    if (magnitude < twoPi)
        r = angle;
    else if (magnitude < 2.0f * twoPi)
        r = std::copysign(magnitude - twoPi, angle);
    else
        r = std::fmod(angle, twoPi);
    float y;
    if (r > threeHalfPi)
        y = r - twoPi;
    else if (r > halfPi)
        y = pi - r;
    else
        y = r;
    return y * sinePolynomial(y);
}

float sinePolynomial(float y)
{
    const float y2 = y * y;
    float t = mulWide(y2, -0.00018542);
    t = addWide(0.0083143, t);
    t = y2 * t;
    t = addWide(-0.16666, t);
    t = y2 * t;
    return 1.0f + t;
}

float atanFast(float x)
{
    uint32_t bits;
    static_assert(sizeof bits == sizeof x);
    __builtin_memcpy(&bits, &x, sizeof bits);
    const float sign = (bits & 0x80000000u) ? -1.0f : 1.0f;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    // Set B only for 1 <= |x| < 2; set A below 1 and again from 2 upward.
    double a0 = 1.0, a1 = 0.43157974, b0 = 1.0, b2 = 0.05831938, offset = 0.0;
    if (exponent == 127) {
        a0 = -0.431597974;
        a1 = -1.0;
        b0 = 0.05831938;
        b2 = 1.0;
        offset = 1.5707963267948966;
    }
    constexpr double b1 = 0.76443945;
    const float ax = std::fabs(x);
    const float x2 = x * x;
    const float numerator = ax * addWide(a0, mulWide(x2, a1));
    const float denominator = addWide(b0, x2 * addWide(b1, mulWide(x2, b2)));
    const float q = numerator / denominator;
    return sign * addWide(offset, q);
}

} // namespace dsp

float dsp::stableStateVariableFrequency(float frequency, float damping)
{
    constexpr float edge = 4.0f;
    constexpr float inside = 3.9f;
    if (frequency * frequency + 2.0f * frequency * damping < edge)
        return frequency;
    return std::sqrt(damping * damping + inside) - damping;
}
