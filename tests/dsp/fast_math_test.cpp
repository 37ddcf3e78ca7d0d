/*
 * Pins the fast approximations of exp2, power, arctangent and sine, along with the angle
 * constants, phase and noise conversions, and rounding to int. Sine and arctangent are also
 * compared bit for bit with reference functions that take the same Horner steps. In those
 * references every step is rounded to float, and each coefficient product is formed exactly in
 * 128-bit floating point and rounded once. Sign symmetry, periodicity, turn boundaries, non-finite
 * inputs and tie-breaking are checked case by case.
 */
#include "synth/dsp/fast_math.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace {

TEST(MathHelpers, Exponentials)
{
    // exp2Span10 maps 0..1 onto 2^-10..1, and exp2Span11 starts at 2^-11. Exact powers of two and
    // sqrt 2 must come out exactly.
    EXPECT_EQ(dsp::exp2Span10(0.0f), 0.0009765625f);
    EXPECT_EQ(dsp::exp2Span10(1.0f), 1.0f);
    EXPECT_EQ(dsp::exp2Span11(0.0f), 0.00048828125f);
    EXPECT_EQ(dsp::exp2(-3.0f), 0.125f);
    EXPECT_EQ(dsp::exp2(0.5f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(dsp::power(9.0f, 0.5f), 3.0f);
}

TEST(MathHelpers, ArctangentValuesAndFoldBack)
{
    struct Case {
        float x, expected;
    };
    // The approximation follows arctangent only up to 2. At 10 and beyond, set A is used again and
    // the value falls: 10 gives 0.668 and 100 gives 0.074. Each case also checks odd symmetry
    // exactly.
    for (Case c : {Case{0.0f, 0.0f},
                   {1.0f, 0.7853946f},
                   {1.5f, 0.9827961f},
                   {2.0f, 1.0925230f},
                   {10.0f, 0.6684143f},
                   {5.0f, 1.04220f},
                   {19.8f, 0.36376f},
                   {100.0f, 0.07392f}}) {
        EXPECT_NEAR(dsp::atanFast(c.x), c.expected, 2e-5f) << c.x;
        EXPECT_EQ(dsp::atanFast(-c.x), -dsp::atanFast(c.x)) << c.x;
    }
    // The curve steps down where set B hands back to set A.
    EXPECT_NEAR(dsp::atanFast(std::nextafter(2.0f, 0.0f)), 1.10714f, 2e-5f);
}

TEST(MathHelpers, SineValuesAndUnfoldedNegativeRemainder)
{
    const float pi = static_cast<float>(std::numbers::pi);
    // The polynomial peaks slightly under 1 at pi/2. A negative remainder is not folded, so angles
    // below -pi/2 within the first negative turn leave the [-1, 1] range: -3pi/2 gives about 2.98,
    // and just above -2pi gives about 25.3.
    EXPECT_NEAR(dsp::sineFast(pi / 2), 0.9999935f, 1e-7f);
    EXPECT_EQ(dsp::sineFast(pi), 0.0f);
    EXPECT_NEAR(dsp::sineFast(-pi / 4), -0.7071f, 1e-4f);
    EXPECT_NEAR(dsp::sineFast(-3 * pi / 2), 2.98f, 0.01f);
    EXPECT_NEAR(dsp::sineFast(-2 * pi + 1e-3f), 25.3f, 0.1f);
    // Adding a whole turn may move the result by at most 2e-6, which is the float rounding of 2pi
    // + a.
    for (float a = 0.0f; a < 2 * pi; a += 0.37f)
        EXPECT_NEAR(dsp::sineFast(2 * pi + a), dsp::sineFast(a), 2e-6f) << a;
}

// The polynomial and rational forms with every step rounded to a 32-bit float, the 64-bit
// coefficients taking part at full width, written term by term from their formulas. A step with
// a coefficient is formed exactly in 128-bit arithmetic (a float times a double needs 77 bits)
// and rounded to float once.
using Exact = __float128;
// once rounds an exact value to float a single time. exact widens a float without loss, so a float
// times a 64-bit coefficient is exact in 128 bits.
float once(Exact x) { return static_cast<float>(x); }
Exact exact(float x) { return static_cast<Exact>(x); }

float referenceSine(float angle)
{
    const float twoPi = static_cast<float>(2.0 * std::numbers::pi);
    // std::fmod keeps the angle's sign, so r lies in (-2pi, 2pi). Only positive remainders are
    // folded: above 3pi/2 one turn is taken off, and between pi/2 and 3pi/2 r becomes pi - r.
    const float r = std::fmod(angle, twoPi);
    float y = r;
    if (r > static_cast<float>(1.5 * std::numbers::pi))
        y = r - twoPi;
    else if (r > static_cast<float>(0.5 * std::numbers::pi))
        y = static_cast<float>(std::numbers::pi) - r;
    const float y2 = y * y;
    // The form is y * (1 + y^2 * (-0.16666 + y^2 * (0.0083143 + y^2 * -0.00018542))). Steps that
    // involve a coefficient are formed exactly and rounded once; the float-only steps round as
    // ordinary float arithmetic.
    const float inner = once(Exact(0.0083143) + exact(once(exact(y2) * Exact(-0.00018542))));
    const float middle = once(Exact(-0.16666) + exact(y2 * inner));
    return y * (1.0f + y2 * middle);
}

float referenceArctangent(float x)
{
    const float ax = std::fabs(x);
    // Set B covers 1 <= |x| < 2 and adds pi/2 to its rational term. Every other magnitude uses set
    // A with no offset.
    const bool setB = ax >= 1.0f && ax < 2.0f;
    const double a0 = setB ? -0.431597974 : 1.0, a1 = setB ? -1.0 : 0.43157974;
    const double b0 = setB ? 0.05831938 : 1.0, b2 = setB ? 1.0 : 0.05831938;
    const double offset = setB ? 1.5707963267948966 : 0.0;
    const float x2 = x * x;
    // The numerator is |x| * (a0 + a1 x^2) and the denominator is b0 + x^2 * (0.76443945 + b2
    // x^2). The sign is restored only at the end, which gives exact odd symmetry.
    const float numerator = ax * once(Exact(a0) + exact(once(Exact(a1) * exact(x2))));
    const float denominator =
        once(Exact(b0) + exact(x2 * once(Exact(0.76443945) + exact(once(Exact(b2) * exact(x2))))));
    const float sign = std::signbit(x) ? -1.0f : 1.0f;
    return sign * once(Exact(offset) + exact(numerator / denominator));
}

TEST(MathHelpers, SineRoundsEveryStepToFloat)
{
    // Sweeps about four turns on both signs and demands identical bit patterns, so any change of
    // operation order or rounding in sineFast fails here.
    for (float a = -13.0f; a < 13.0f; a += 0.0137f)
        ASSERT_EQ(std::bit_cast<uint32_t>(dsp::sineFast(a)), std::bit_cast<uint32_t>(referenceSine(a))) << a;
    // Inside ±1.57 no folding happens, so sinePolynomial(y) must be the bracketed factor without
    // the leading y.
    for (float y = -1.57f; y < 1.57f; y += 0.0137f)
        ASSERT_EQ(std::bit_cast<uint32_t>(y * dsp::sinePolynomial(y)), std::bit_cast<uint32_t>(referenceSine(y))) << y;
}

// The remainder is taken without the division near the turn boundaries, where a shortcut would
// most likely go wrong: at, just below and just above one and two turns, on both signs, at the
// zeros, and for values that have no remainder.
TEST(MathHelpers, SineRemainderAtTurnBoundaries)
{
    const float twoPi = static_cast<float>(2.0 * std::numbers::pi);
    const float inf = std::numeric_limits<float>::infinity();
    for (float turn : {twoPi, 2.0f * twoPi, 3.0f * twoPi}) {
        for (float a : {turn, std::nextafter(turn, 0.0f), std::nextafter(turn, inf), turn * 0.75f, turn * 1.25f}) {
            for (float angle : {a, -a}) {
                const uint32_t got = std::bit_cast<uint32_t>(dsp::sineFast(angle));
                EXPECT_EQ(got, std::bit_cast<uint32_t>(referenceSine(angle))) << angle;
            }
        }
    }
    for (float angle : {0.0f, -0.0f, 1e30f, -1e30f})
        EXPECT_EQ(std::bit_cast<uint32_t>(dsp::sineFast(angle)), std::bit_cast<uint32_t>(referenceSine(angle)))
            << angle;
    // fmod(-2pi, 2pi) is -0, and -0 times the polynomial keeps only the sign bit.
    EXPECT_EQ(std::bit_cast<uint32_t>(dsp::sineFast(-twoPi)), 0x80000000u);
    // fmod of an infinity or a NaN is NaN, which passes through the polynomial.
    for (float angle : {inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(std::isnan(dsp::sineFast(angle))) << angle;
}

TEST(MathHelpers, ArctangentRoundsEveryStepToFloat)
{
    // The sweep crosses the set boundaries at ±1 and ±2 and reaches the region beyond 2 where set
    // A returns.
    for (float x = -40.0f; x < 40.0f; x += 0.0173f)
        ASSERT_EQ(std::bit_cast<uint32_t>(dsp::atanFast(x)), std::bit_cast<uint32_t>(referenceArctangent(x))) << x;
    // 1, 2 and the floats just below them select different sets. 2^-20 is a tiny input and 1e6 a
    // large one.
    for (float x : {1.0f, -1.0f, 2.0f, std::nextafter(2.0f, 0.0f), std::nextafter(1.0f, 0.0f), 0x1p-20f, 1e6f})
        EXPECT_EQ(std::bit_cast<uint32_t>(dsp::atanFast(x)), std::bit_cast<uint32_t>(referenceArctangent(x))) << x;
}

// At these inputs a coefficient product computed in double lands exactly halfway between two
// floats while the exact product does not, so rounding through double would be one unit off.
TEST(MathHelpers, ArctangentCoefficientStepsRoundOnceFromTheExactValue)
{
    for (float x : {0x1.b9f116p-1f, 0x1.388p+1f, 0x1.9d660ep+1f, 0x1.245126p+2f, 0x1.6e705p+3f, 0x1.9d660ep+4f}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(dsp::atanFast(x)), std::bit_cast<uint32_t>(referenceArctangent(x))) << x;
        EXPECT_EQ(std::bit_cast<uint32_t>(dsp::atanFast(-x)), std::bit_cast<uint32_t>(referenceArctangent(-x))) << x;
    }
}

TEST(MathHelpers, AngleConstantsAreTheNearestFloats)
{
    // Compared by bit pattern, so a constant one unit off fails where a tolerance would pass.
    EXPECT_EQ(std::bit_cast<uint32_t>(dsp::pi), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<uint32_t>(dsp::halfPi), 0x3FC90FDBu);
    EXPECT_EQ(std::bit_cast<uint32_t>(dsp::threeHalfPi), 0x4096CBE4u);
    EXPECT_EQ(std::bit_cast<uint32_t>(dsp::twoPi), 0x40C90FDBu);
}

TEST(MathHelpers, PhaseAndNoiseConversions)
{
    // phaseToUnit maps the 32-bit phase onto [0, 1) and stays below 1 at the top phase. noiseValue
    // maps onto [-1, 1). lcgNext from 0 is pinned to one value, so a change to the noise sequence
    // is caught.
    EXPECT_EQ(dsp::phaseToUnit(0), 0.0f);
    EXPECT_EQ(dsp::phaseToUnit(0x80000000u), 0.5f);
    EXPECT_EQ(dsp::phaseToUnit(0xFFFFFFFFu), 1.0f - 0x1p-23f);
    EXPECT_EQ(dsp::noiseValue(0), -1.0f);
    EXPECT_EQ(dsp::noiseValue(0xFFFFFFFFu), 1.0f - 0x1p-22f);
    EXPECT_EQ(dsp::lcgNext(0), 907633515u);
}

TEST(MathHelpers, RoundingIsNearestEvenWithOutOfRangeSentinel)
{
    struct Case {
        double x;
        int32_t expected;
    };
    // Ties go to the even neighbour on both signs, and any result outside int32, or any NaN or
    // infinity, gives INT32_MIN. 2147483647.5 rounds up to 2^31, which is out of range.
    // -2147483647.5 rounds to -2^31, which is in range.
    for (Case c : {Case{0.5, 0},
                   {1.5, 2},
                   {2.5, 2},
                   {-0.5, 0},
                   {-1.5, -2},
                   {128.5, 128},
                   {0.4999, 0},
                   {-2.6, -3},
                   {-2.5, -2},
                   {-3.5, -4},
                   {-0.0, 0},
                   {-0.5000001, -1},
                   {2147483646.5, 2147483646},
                   {2147483647.4, 2147483647},
                   {2147483647.5, INT32_MIN},
                   {-2147483647.5, -2147483648},
                   {-2147483648.5, INT32_MIN},
                   {1e300, INT32_MIN},
                   {2147483647.0, 2147483647},
                   {2147483648.0, INT32_MIN},
                   {-2147483648.0, INT32_MIN},
                   {-2147483649.0, INT32_MIN},
                   {NAN, INT32_MIN},
                   {INFINITY, INT32_MIN}})
        EXPECT_EQ(dsp::roundToInt(c.x), c.expected) << c.x;
    // The float overload keeps the same tie rule.
    EXPECT_EQ(dsp::roundToInt(0.5f), 0);
    EXPECT_EQ(dsp::roundToInt(3.5f), 4);
}

} // namespace
