// The main thread's floating-point environment on Windows: the unit reset, then control word
// 0x1332 on the x87 unit (round to nearest, 64-bit precision, denormal, underflow and
// precision exceptions masked, invalid operation, division by zero and overflow trapping) and
// the same exception masks on the SSE unit, which does the program's float arithmetic.
#include "app/main_thread_traps.h"

#include <cstdint>
#include <float.h>
#include <xmmintrin.h>

namespace {

constexpr uint16_t mainThreadX87Control = 0x1332;

// MXCSR: every exception masked except invalid operation (bit 7), division by zero (bit 9)
// and overflow (bit 10); round to nearest, no flush to zero, no denormals-are-zero.
constexpr uint32_t mainThreadSseControl = 0x1F80 & ~(0x0080u | 0x0200u | 0x0400u);

} // namespace

void setMainThreadFloatingPoint()
{
    _fpreset();
    // The runtime's portable control word for the same settings; on a 64-bit system the
    // runtime applies it to the SSE unit, and the x87 word is loaded directly below.
    _control87(_RC_NEAR | _PC_64 | _EM_DENORMAL | _EM_UNDERFLOW | _EM_INEXACT, _MCW_RC | _MCW_EM);
    const uint16_t x87 = mainThreadX87Control;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87));
    _mm_setcsr(mainThreadSseControl);
}
