#include <cfenv>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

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

// Requests of every size, copied or added, interleaved or split, give the same bits whatever
// the caller's control word, and leave it as it was: also those served from a frame rendered
// before, which no longer compute in the synthesizer's arithmetic, and the additions onto the
// caller's buffers, which must.
TEST(SynthArithmetic, RequestsGiveTheSameBitsUnderAnyCaller)
{
    struct Mode {
        bool add;
        bool split;
    };
    const uint32_t unusual = 0x7F80 | 0x8000 | 0x0040; // toward zero, FTZ, DAZ
    const uint32_t sizes[] = {1, 3, 200, 1, 1, 57, 128, 2};
    const uint32_t original = _mm_getcsr();
    for (Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true}}) {
        std::vector<float> results[2];
        uint32_t controlAfter[2] = {};
        const uint32_t callers[2] = {0x1F80, unusual};
        for (int c = 0; c < 2; ++c) {
            EngineFixture f({sawPatch(4)});
            f.midi({0x90, 60, 100, 0x90, 67, 90});
            std::vector<float>& out = results[c];
            for (uint32_t size : sizes) {
                // Values whose sums with the voices' samples round differently toward zero.
                std::vector<float> left(size), right(size), both(2 * size);
                for (uint32_t i = 0; i < 2 * size; ++i)
                    both[i] = 0.1f + 0.01f * static_cast<float>(i);
                for (uint32_t i = 0; i < size; ++i) {
                    left[i] = both[2 * i];
                    right[i] = both[2 * i + 1];
                }
                _mm_setcsr(callers[c]);
                if (mode.split)
                    synthRender(f.synth.get(), left.data(), size, right.data(), mode.add ? 1 : 0);
                else
                    synthRender(f.synth.get(), both.data(), size, nullptr, mode.add ? 1 : 0);
                controlAfter[c] |= _mm_getcsr() ^ callers[c];
                _mm_setcsr(original);
                if (mode.split) {
                    out.insert(out.end(), left.begin(), left.end());
                    out.insert(out.end(), right.begin(), right.end());
                } else {
                    out.insert(out.end(), both.begin(), both.end());
                }
            }
        }
        EXPECT_TRUE(sameBits(results[0], results[1])) << "add " << mode.add << ", split " << mode.split;
        EXPECT_EQ(controlAfter[0], 0u);
        EXPECT_EQ(controlAfter[1], 0u);
    }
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
