#include "synth/engine/synth_arithmetic.h"

#if GLIMMER_SSE_CONTROL
#include <xmmintrin.h>
#endif

namespace {
// MXCSR fields. Float arithmetic on SSE is already 24-bit, so there is no precision field to
// clear. Flush-to-zero and denormals-are-zero are cleared as well: the formulas expect gradual
// underflow, and the reverb watches the underflow flag.
constexpr uint32_t exceptionFlags = 0x003F;
constexpr uint32_t denormalsAreZero = 0x0040;
constexpr uint32_t exceptionMasks = 0x1F80;
constexpr uint32_t roundingControl = 0x6000;
constexpr uint32_t flushToZero = 0x8000;
} // namespace

uint32_t synthControlWord(uint32_t callerControl)
{
    return (callerControl & ~(exceptionFlags | denormalsAreZero | roundingControl | flushToZero)) | exceptionMasks;
}

#if GLIMMER_SSE_CONTROL

void enterSynthArithmetic(SynthArithmetic& environment)
{
    environment.savedControl = _mm_getcsr();
    _mm_setcsr(synthControlWord(environment.savedControl));
}

void leaveSynthArithmetic(const SynthArithmetic& environment) { _mm_setcsr(environment.savedControl); }

#else

// feholdexcept saves the environment, clears the flags and masks every exception.
void enterSynthArithmetic(SynthArithmetic& environment)
{
    std::feholdexcept(&environment.savedEnvironment);
    std::fesetround(FE_TONEAREST);
}

void leaveSynthArithmetic(const SynthArithmetic& environment) { std::fesetenv(&environment.savedEnvironment); }

#endif
