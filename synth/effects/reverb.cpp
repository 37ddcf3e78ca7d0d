#include "synth/effects/reverb.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

#include "synth/dsp/fast_math.h"

namespace {

// At reverb time 63 and 44.1 kHz the gains are these; each comb gain makes its left comb lose
// 60 dB in about six seconds.
constexpr float baseGains[6] = {0.9663845897f, 0.9581863880f, 0.9537839293f,
                                0.9509331584f, 0.9942600727f, 0.9980447292f};

// Keeps the compiler from moving floating-point work across the status flag accesses.
inline void floatBarrier() { asm volatile("" ::: "memory"); }

// The underflow flag of the arithmetic the reverb runs on. On x86-64 that is SSE's alone, and the
// control register's flag is read and cleared in place: the portable calls go through the x87
// environment as well, which costs more than the flag itself.
#if defined(__x86_64__) || defined(_M_X64)
inline void clearUnderflow() { _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(_MM_EXCEPT_UNDERFLOW)); }
inline bool underflowed() { return (_mm_getcsr() & _MM_EXCEPT_UNDERFLOW) != 0; }
#else
inline void clearUnderflow() { std::feclearexcept(FE_UNDERFLOW); }
inline bool underflowed() { return std::fetestexcept(FE_UNDERFLOW) != 0; }
#endif

// Below 44.1 kHz the rate scale can push a one-pole coefficient above 1. The filter then
// overshoots and, inside a comb loop (or for the output high-pass above 2), grows without
// bound until the mix is infinite. From 44.1 kHz up the scaled values stay as they are.
inline float oneAtMost(float coefficient, const SampleRateConstants& rate)
{
    if (rate.sampleRate < 44100 && coefficient > 1.0f)
        return 1.0f;
    return coefficient;
}

// One output side over the whole block; both sides read the same mono input and share
// nothing else, so running them one after the other gives what interleaving them would.
void renderSide(Reverb& reverb, int side, const float* send, float* mainMix, int count)
{
    const ReverbRings rings = reverbRings(reverb, side);
    int32_t* positions = reverb.positions + 6 * side;
    float* combState = reverb.combState + 4 * side;
    const float g0 = reverb.combGain[0], g1 = reverb.combGain[1], g2 = reverb.combGain[2], g3 = reverb.combGain[3];
    const float allpass0 = reverb.allpassGain[0], allpass1 = reverb.allpassGain[1];
    const float inputGain = reverb.inputGain;
    const float damping = reverb.damping;
    const float lowCut = reverb.lowCutCoefficient;
    float* const comb0 = rings.ring[0];
    float* const comb1 = rings.ring[1];
    float* const comb2 = rings.ring[2];
    float* const comb3 = rings.ring[3];
    float* const ap0 = rings.ring[4];
    float* const ap1 = rings.ring[5];
    const int32_t length0 = rings.length[0], length1 = rings.length[1], length2 = rings.length[2];
    const int32_t length3 = rings.length[3], length4 = rings.length[4], length5 = rings.length[5];
    int32_t p0 = positions[0], p1 = positions[1], p2 = positions[2], p3 = positions[3], p4 = positions[4],
            p5 = positions[5];
    float lp0 = combState[0], lp1 = combState[1], lp2 = combState[2], lp3 = combState[3];
    float h = reverb.outputState[side];

    for (int i = 0; i < count; ++i) {
        const float in = send[i] * inputGain + antiDenormal;
        // The damped value is what recirculates; alternate input signs decorrelate the combs.
        lp0 = lp0 + damping * ((g0 * comb0[p0] + in) - lp0);
        comb0[p0] = lp0;
        lp1 = lp1 + damping * ((g1 * comb1[p1] - in) - lp1);
        comb1[p1] = lp1;
        lp2 = lp2 + damping * ((g2 * comb2[p2] + in) - lp2);
        comb2[p2] = lp2;
        lp3 = lp3 + damping * ((g3 * comb3[p3] - in) - lp3);
        comb3[p3] = lp3;
        if (++p0 == length0)
            p0 = 0;
        if (++p1 == length1)
            p1 = 0;
        if (++p2 == length2)
            p2 = 0;
        if (++p3 == length3)
            p3 = 0;
        float acc = ((lp0 + lp1) + lp2) + lp3;

        float d = ap0[p4];
        float w = acc + allpass0 * d;
        ap0[p4] = w;
        acc = d - allpass0 * w;
        if (++p4 == length4)
            p4 = 0;
        d = ap1[p5];
        w = acc + allpass1 * d;
        ap1[p5] = w;
        acc = d - allpass1 * w;
        if (++p5 == length5)
            p5 = 0;

        h = h + lowCut * (acc - h);
        mainMix[2 * i + side] += acc - h;
    }

    positions[0] = p0;
    positions[1] = p1;
    positions[2] = p2;
    positions[3] = p3;
    positions[4] = p4;
    positions[5] = p5;
    combState[0] = lp0;
    combState[1] = lp1;
    combState[2] = lp2;
    combState[3] = lp3;
    reverb.outputState[side] = h;
}

} // namespace

void renderSides(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count)
{
    renderSide(reverb, 0, reverbSendBus, mainMix, count);
    renderSide(reverb, 1, reverbSendBus, mainMix, count);
}

void clear(Reverb& reverb) { std::memset(&reverb, 0, sizeof reverb); }

void clearState(Reverb& reverb)
{
    constexpr std::size_t start = offsetof(Reverb, positions);
    std::memset(reinterpret_cast<unsigned char*>(&reverb) + start, 0, sizeof(Reverb) - start);
}

void set(Reverb& reverb, const float* values, const SampleRateConstants& rate)
{
    // The decay time scales with the square of (reverb time + 1) and holds at any rate.
    const float ratio = 64.0f / (values[reverbSlot::reverbTime] + 1.0f);
    const float exponent = ratio * ratio * rate.rateScale;
    for (int k = 0; k < 4; ++k)
        reverb.combGain[k] = dsp::power(baseGains[k], exponent);
    for (int k = 0; k < 2; ++k)
        reverb.allpassGain[k] = dsp::power(baseGains[4 + k], exponent);
    reverb.damping = oneAtMost(slotFraction(values[reverbSlot::highCut]) * rate.rateScale, rate);
    reverb.inputGain = slotFraction(values[reverbSlot::reverbVolume]);
    const float lowCut = slotFraction(values[reverbSlot::lowCut]);
    reverb.lowCutCoefficient = oneAtMost(lowCut * lowCut * lowCut * lowCut * rate.rateScale, rate);
}

void render(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count, ReverbSides sides)
{
    clearUnderflow();
    floatBarrier();
    sides(reverb, reverbSendBus, mainMix, count);
    floatBarrier();
    // Instead of guarding every product against subnormals, a block in which anything fell
    // below the normal range restarts the network from silence.
    if (underflowed())
        clearState(reverb);
}
