// The small math helpers every sound component shares: rounding, exponentials, the fast sine
// and arctangent, phase and noise conversions. All of them are evaluated exactly as the
// synthesizer's formulas define them, because the rendered sound is expected to match bit for bit.
#pragma once

#include <cstdint>
#include <numbers>

// Injected into feedback paths so that no state decays into denormal magnitudes.
constexpr float antiDenormal = 0x1p-18f;

namespace dsp {

// Angles as the 32-bit floats nearest to the exact values; every sine in the synthesizer folds
// and scales its angle with these.
constexpr float pi = static_cast<float>(std::numbers::pi);
constexpr float halfPi = static_cast<float>(std::numbers::pi / 2.0);
constexpr float threeHalfPi = static_cast<float>(3.0 * std::numbers::pi / 2.0);
constexpr float twoPi = static_cast<float>(2.0 * std::numbers::pi);

// Float to integer, nearest with ties to even; anything that does not fit (or NaN) gives
// 0x80000000, as the processor's own conversion does. Inline: every parameter set per frame
// rounds several values.
inline int32_t roundToInt(double x)
{
    if (!(x >= -2147483648.0 && x < 2147483648.0))
        return INT32_MIN;
    // Ties to even whatever the current rounding mode is: the conversion truncates toward zero,
    // and the exact remainder decides the step away from zero.
    int64_t r = static_cast<int64_t>(x);
    const double diff = x - static_cast<double>(r);
    if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0))
        ++r;
    else if (diff < -0.5 || (diff == -0.5 && (r & 1) != 0))
        --r;
    if (r >= 2147483648)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

inline int32_t roundToInt(float x) { return roundToInt(static_cast<double>(x)); }

float exp2(float x);
float exp2Span10(float x); // 2^(10 (x - 1)): ten octaves over x in 0..1
float exp2Span11(float x); // 2^(11 (x - 1)): eleven octaves over x in 0..1
float power(float base, float exponent);
float sineFast(float angle);
// 1 + y^2 (c1 + y^2 (c2 + y^2 c3)): the odd sine polynomial divided by y, without range folding.
float sinePolynomial(float y);
float atanFast(float x);

// The state-variable step low += f band; high = x - q band - low; band += f high decays only
// while f^2 + 2fq < 4. The cutoff coefficient f grows with rateScale, so at low sample rates it
// can leave that range; there it is replaced by the f that gives f^2 + 2fq = 3.9, a little
// inside the edge so the recursion still settles. Inside the range f comes back unchanged.
float stableStateVariableFrequency(float frequency, float damping);

// Top 23 bits of a phase as a float in [0, 1); quantised to 2^-23 of a cycle.
inline float phaseToUnit(uint32_t p) { return static_cast<float>(p >> 9) * 0x1p-23f; }

inline uint32_t lcgNext(uint32_t s) { return s * 196314165u + 907633515u; }

// Top 23 bits of a generator state as a float in [-1, 1), quantised to 2^-22.
inline float noiseValue(uint32_t s) { return static_cast<float>(s >> 9) * 0x1p-22f - 1.0f; }

} // namespace dsp
