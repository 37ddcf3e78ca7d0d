#include <cfenv>
#include <cstdint>
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "synth/engine/synth_arithmetic.h"

#if GLIMMER_SSE_CONTROL
#include <xmmintrin.h>
#endif

namespace {

#if GLIMMER_SSE_CONTROL

TEST(SynthArithmetic, SynthControlWord)
{
    struct Case {
        uint32_t caller;
        uint32_t synth;
    };
    const Case cases[] = {
        {0x1F80, 0x1F80}, // the usual default
        {0x7F80, 0x1F80}, // round toward zero
        {0x9FC0, 0x1F80}, // flush to zero, denormals are zero
        {0x0000, 0x1F80}, // every exception unmasked
        {0x1FBF, 0x1F80}, // every flag raised
    };
    for (Case c : cases)
        EXPECT_EQ(synthControlWord(c.caller), c.synth) << std::hex << c.caller;
}

TEST(SynthArithmetic, CallersControlComesBack)
{
    const uint32_t original = _mm_getcsr();
    EngineFixture f({sawPatch(4)});
    const uint32_t caller = 0x7F80 | 0x8000 | 0x0040 | 0x0020; // toward zero, FTZ, DAZ, inexact raised
    _mm_setcsr(caller);
    SynthArithmetic environment;
    enterSynthArithmetic(environment);
    const uint32_t inside = _mm_getcsr();
    leaveSynthArithmetic(environment);
    const uint32_t afterLeave = _mm_getcsr();
    f.midi({0x90, 60, 100});
    const uint32_t afterMidi = _mm_getcsr();
    f.render(300);
    const uint32_t afterRender = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(inside, 0x1F80u);
    EXPECT_EQ(afterLeave, caller);
    EXPECT_EQ(afterMidi, caller);
    EXPECT_EQ(afterRender, caller);
}

#else

TEST(SynthArithmetic, CallersRoundingComesBack)
{
    EngineFixture f({sawPatch(4)});
    std::fesetround(FE_TOWARDZERO);
    SynthArithmetic environment;
    enterSynthArithmetic(environment);
    const int inside = std::fegetround();
    leaveSynthArithmetic(environment);
    f.midi({0x90, 60, 100});
    f.render(300);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(inside, FE_TONEAREST);
    EXPECT_EQ(after, FE_TOWARDZERO);
}

#endif

} // namespace
