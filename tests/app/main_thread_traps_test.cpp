#include "app/main_thread_traps.h"

#include <cfenv>
#include <gtest/gtest.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

struct Observed {
    int traps, rounding;
    unsigned controlRegister, controlWord;
};

TEST(MainThreadFloatingPoint, RoundsToNearestAndTrapsInvalidDivisionAndOverflow)
{
    // On a thread of its own, so that the traps stay out of the test runner.
    Observed seen{};
    std::thread([&seen] {
        fesetround(FE_UPWARD);
        setMainThreadFloatingPoint();
        seen.traps = fegetexcept();
        seen.rounding = fegetround();
#if defined(__x86_64__) || defined(__i386__)
        seen.controlRegister = _mm_getcsr() & ~0x3Fu; // without the sticky flags
        unsigned short word;
        __asm__ volatile("fnstcw %0" : "=m"(word));
        seen.controlWord = word;
#endif
        fedisableexcept(FE_ALL_EXCEPT);
    }).join();
    EXPECT_EQ(seen.traps, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    EXPECT_EQ(seen.rounding, FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
    // Denormal, underflow and precision masked; nearest rounding, no flush to zero.
    EXPECT_EQ(seen.controlRegister, 0x1900u);
    // The x87 word: extended precision, the same masks (the infinity bit is not kept).
    EXPECT_EQ(seen.controlWord & 0x0F3Fu, 0x0332u);
#endif
}

} // namespace
