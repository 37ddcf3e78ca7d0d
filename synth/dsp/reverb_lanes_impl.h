// The reverb's two sides in passes along time, lanes frames per vector. A ring gives back what
// was written into it a ring's length earlier, so within a span shorter than every comb ring, and
// a chunk shorter than every all-pass ring, nothing a pass reads was written in that span or
// chunk: the combs' inputs, their sums and the all-passes do not depend on one another from frame
// to frame and run in the lanes. Only the combs' low-passes and the output high-passes are
// recursions; one loop takes the eight low-passes of a chunk together with the two high-passes of
// the chunk before it, so that the two kinds wait on their latencies at the same time. Each value
// gets the float operations of the one-frame loop in reverb.cpp in the same order, so the bits
// (and the underflow flag the caller tests) are the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "synth/dsp/fast_math.h"
#include "synth/effects/reverb.h"

namespace {

// Frames per span, below the shortest comb ring (1309); per chunk, below the shortest all-pass
// ring (74). Both are whole numbers of vectors of every width.
constexpr int reverbSpan = 256;
constexpr int reverbChunk = 32;

struct ReverbWork {
    alignas(64) float in[reverbSpan];
    alignas(64) float combs[8][reverbSpan]; // left combs 0..3, then right: inputs, then outputs
    alignas(64) float sides[2][reverbSpan]; // each side's sum of combs, then its all-pass output
};

// fn(offset, i, n) over n frames in the order of a ring from position on: frames i..i+n-1 are at
// ring offsets offset..offset+n-1, in one run or two.
template <typename Function>
[[gnu::always_inline]] inline void forRingRuns(int32_t length, int32_t position, int n, Function&& fn)
{
    const int first = std::min(n, length - position);
    fn(position, 0, first);
    if (first < n)
        fn(0, first, n - first);
}

inline int32_t advance(int32_t position, int n, int32_t length)
{
    position += n;
    return position >= length ? position - length : position;
}

// fn(i) on the whole vectors from frame 0 of n frames, then fnOne(i) on the frames after them.
template <int Lanes, typename Vector, typename One>
[[gnu::always_inline]] inline void forVectors(int n, Vector&& fn, One&& fnOne)
{
    int i = 0;
    for (; i + Lanes <= n; i += Lanes)
        fn(i);
    for (; i < n; ++i)
        fnOne(i);
}

// A comb's input: its gain times the ring's value, plus or minus the send (alternate signs
// decorrelate the combs).
template <int Lanes, bool minus>
void combInputs(float gain, const float* ring, int32_t length, int32_t position, const float* in, float* x, int n)
{
    forRingRuns(
        length, position, n, [&](int32_t offset, int start, int run) __attribute__((always_inline)) {
            const float* r = ring + offset;
            const float* s = in + start;
            float* out = x + start;
            forVectors<Lanes>(
                run,
                [&](int i) __attribute__((always_inline)) {
                    const auto v = gain * loadLanes<Lanes>(r + i);
                    storeLanes<Lanes>(out + i, minus ? v - loadLanes<Lanes>(s + i) : v + loadLanes<Lanes>(s + i));
                },
                [&](int i) __attribute__((always_inline)) {
                    const float v = gain * r[i];
                    out[i] = minus ? v - s[i] : v + s[i];
                });
        });
}

// True when none of a side's four comb rings wraps within the next n frames, as in most spans:
// the side's combs then go through the span in one pass where each apart would take one.
inline bool combsInOneRun(const ReverbRings& rings, const int32_t* positions, int n)
{
    bool one = true;
    for (int c = 0; c < 4; ++c)
        one = one && positions[c] + n <= rings.length[c];
    return one;
}

template <int Lanes>
void combInputsOneRun(const float* gains, const ReverbRings& rings, const int32_t* positions, const float* in,
                      float (*x)[reverbSpan], int n)
{
    const float *r0 = rings.ring[0] + positions[0], *r1 = rings.ring[1] + positions[1];
    const float *r2 = rings.ring[2] + positions[2], *r3 = rings.ring[3] + positions[3];
    const float g0 = gains[0], g1 = gains[1], g2 = gains[2], g3 = gains[3];
    forVectors<Lanes>(
        n,
        [&](int i) __attribute__((always_inline)) {
            const auto s = loadLanes<Lanes>(in + i);
            storeLanes<Lanes>(x[0] + i, g0 * loadLanes<Lanes>(r0 + i) + s);
            storeLanes<Lanes>(x[1] + i, g1 * loadLanes<Lanes>(r1 + i) - s);
            storeLanes<Lanes>(x[2] + i, g2 * loadLanes<Lanes>(r2 + i) + s);
            storeLanes<Lanes>(x[3] + i, g3 * loadLanes<Lanes>(r3 + i) - s);
        },
        [&](int i) __attribute__((always_inline)) {
            x[0][i] = g0 * r0[i] + in[i];
            x[1][i] = g1 * r1[i] - in[i];
            x[2][i] = g2 * r2[i] + in[i];
            x[3][i] = g3 * r3[i] - in[i];
        });
}

// The side's comb outputs of frames start..start+n-1 into their rings, and their sum into acc.
template <int Lanes>
void combOutputs(const ReverbRings& rings, const int32_t* positions, bool oneRun, const float (*x)[reverbSpan],
                 float* acc, int start, int n)
{
    if (oneRun) {
        float *r0 = rings.ring[0] + positions[0] + start, *r1 = rings.ring[1] + positions[1] + start;
        float *r2 = rings.ring[2] + positions[2] + start, *r3 = rings.ring[3] + positions[3] + start;
        const float *x0 = x[0] + start, *x1 = x[1] + start, *x2 = x[2] + start, *x3 = x[3] + start;
        float* sum = acc + start;
        forVectors<Lanes>(
            n,
            [&](int i) __attribute__((always_inline)) {
                const auto a = loadLanes<Lanes>(x0 + i), b = loadLanes<Lanes>(x1 + i);
                const auto c = loadLanes<Lanes>(x2 + i), d = loadLanes<Lanes>(x3 + i);
                storeLanes<Lanes>(r0 + i, a);
                storeLanes<Lanes>(r1 + i, b);
                storeLanes<Lanes>(r2 + i, c);
                storeLanes<Lanes>(r3 + i, d);
                storeLanes<Lanes>(sum + i, ((a + b) + c) + d);
            },
            [&](int i) __attribute__((always_inline)) {
                r0[i] = x0[i];
                r1[i] = x1[i];
                r2[i] = x2[i];
                r3[i] = x3[i];
                sum[i] = ((x0[i] + x1[i]) + x2[i]) + x3[i];
            });
        return;
    }
    for (int c = 0; c < 4; ++c) {
        float* ring = rings.ring[c];
        const float* values = x[c] + start;
        forRingRuns(rings.length[c], advance(positions[c], start, rings.length[c]), n,
                    [&](int32_t offset, int first, int run) {
                        std::memcpy(ring + offset, values + first, sizeof(float) * static_cast<size_t>(run));
                    });
    }
    for (int i = start; i < start + n; ++i)
        acc[i] = ((x[0][i] + x[1][i]) + x[2][i]) + x[3][i];
}

// An all-pass over n frames, in place on acc: d from the ring, w = acc + gain * d back into it,
// acc = d - gain * w.
template <int Lanes>
void allpass(float* ring, int32_t length, int32_t& position, float gain, float* acc, int n)
{
    forRingRuns(
        length, position, n, [&](int32_t offset, int start, int run) __attribute__((always_inline)) {
            float* r = ring + offset;
            float* a = acc + start;
            forVectors<Lanes>(
                run,
                [&](int i) __attribute__((always_inline)) {
                    const auto d = loadLanes<Lanes>(r + i);
                    const auto w = loadLanes<Lanes>(a + i) + gain * d;
                    storeLanes<Lanes>(r + i, w);
                    storeLanes<Lanes>(a + i, d - gain * w);
                },
                [&](int i) __attribute__((always_inline)) {
                    const float d = r[i];
                    const float w = a[i] + gain * d;
                    r[i] = w;
                    a[i] = d - gain * w;
                });
        });
    position = advance(position, n, length);
}

// The recursions' state: the combs' low-passes and the sides' high-passes.
struct ReverbRecursions {
    float lp[8];
    float left, right;
    float damping, lowCut;

    // Comb low-passes of frame i; the damped value is what recirculates.
    [[gnu::always_inline]] void combs(float (*x)[reverbSpan], int i)
    {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            x[k][i] = lp[k] = lp[k] + damping * (x[k][i] - lp[k]);
    }

    // High-passes of frame i, added into the mix.
    [[gnu::always_inline]] void output(const float (*sides)[reverbSpan], float* mainMix, int i)
    {
        const float accLeft = sides[0][i], accRight = sides[1][i];
        left = left + lowCut * (accLeft - left);
        right = right + lowCut * (accRight - right);
        mainMix[2 * i] += accLeft - left;
        mainMix[2 * i + 1] += accRight - right;
    }
};

template <int Lanes>
void reverbSpanLanes(Reverb& reverb, ReverbWork& work, const float* send, float* mainMix, int n)
{
    const float inputGain = reverb.inputGain;
    forVectors<Lanes>(
        n,
        [&](int i) __attribute__((always_inline)) {
            storeLanes<Lanes>(work.in + i, loadLanes<Lanes>(send + i) * inputGain + antiDenormal);
        },
        [&](int i) __attribute__((always_inline)) { work.in[i] = send[i] * inputGain + antiDenormal; });

    ReverbRings rings[2];
    bool oneRun[2];
    for (int side = 0; side < 2; ++side) {
        rings[side] = reverbRings(reverb, side);
        const int32_t* positions = reverb.positions + 6 * side;
        float(*x)[reverbSpan] = work.combs + 4 * side;
        oneRun[side] = combsInOneRun(rings[side], positions, n);
        if (oneRun[side]) {
            combInputsOneRun<Lanes>(reverb.combGain, rings[side], positions, work.in, x, n);
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            const ReverbRings& r = rings[side];
            if (c % 2 == 0)
                combInputs<Lanes, false>(reverb.combGain[c], r.ring[c], r.length[c], positions[c], work.in, x[c], n);
            else
                combInputs<Lanes, true>(reverb.combGain[c], r.ring[c], r.length[c], positions[c], work.in, x[c], n);
        }
    }

    ReverbRecursions run;
    std::memcpy(run.lp, reverb.combState, sizeof run.lp);
    run.left = reverb.outputState[0];
    run.right = reverb.outputState[1];
    run.damping = reverb.damping;
    run.lowCut = reverb.lowCutCoefficient;
    for (int start = 0; start < n; start += reverbChunk) {
        const int m = std::min(reverbChunk, n - start);
        // This chunk's low-passes with the last chunk's high-passes, which is whole and so at
        // least as long.
        if (start == 0) {
            for (int i = 0; i < m; ++i)
                run.combs(work.combs, i);
        } else {
            const int last = start - reverbChunk;
            for (int i = 0; i < m; ++i) {
                run.combs(work.combs, start + i);
                run.output(work.sides, mainMix, last + i);
            }
            for (int i = last + m; i < start; ++i)
                run.output(work.sides, mainMix, i);
        }
        for (int side = 0; side < 2; ++side) {
            int32_t* positions = reverb.positions + 6 * side;
            float* acc = work.sides[side];
            combOutputs<Lanes>(rings[side], positions, oneRun[side], work.combs + 4 * side, acc, start, m);
            for (int a = 0; a < 2; ++a)
                allpass<Lanes>(rings[side].ring[4 + a], rings[side].length[4 + a], positions[4 + a],
                               reverb.allpassGain[a], acc + start, m);
        }
    }
    for (int i = (n - 1) / reverbChunk * reverbChunk; i < n; ++i)
        run.output(work.sides, mainMix, i);

    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 4; ++c)
            reverb.positions[6 * side + c] = advance(reverb.positions[6 * side + c], n, rings[side].length[c]);
    }
    std::memcpy(reverb.combState, run.lp, sizeof run.lp);
    reverb.outputState[0] = run.left;
    reverb.outputState[1] = run.right;
}

template <int Lanes>
void reverbLanes(Reverb& reverb, const float* send, float* mainMix, int count)
{
    ReverbWork work;
    for (int start = 0; start < count; start += reverbSpan) {
        const int n = std::min(reverbSpan, count - start);
        reverbSpanLanes<Lanes>(reverb, work, send + start, mainMix + 2 * start, n);
    }
}

} // namespace
