// The strip lanes' ring traffic in chunks of frames, for eight lanes. In one frame every lane
// reads and writes its own ring at its own position, a float per lane: built into a vector and
// taken out of it one lane at a time, that traffic cost the strips more than their arithmetic.
// Across frames, though, each lane's positions follow one another. So a chunk of frames is read
// from the rings before the frames run and written to them after, eight frames of a lane at a
// time, and turned between the rings' order and the frames' by shuffles; the frames themselves
// read and write whole vectors. Included by strip_lanes_impl.h.
#pragma once

#include <cstdint>

namespace {

constexpr int ringChunkFrames = 32;

// A chunk of one ring of every lane, frame-major: frames[f] holds frame f of each lane.
template <int Lanes>
struct RingChunk {
    typename LaneTypes<Lanes>::Float frames[ringChunkFrames];
};

// Eight frames of one lane's ring from index on, a vector per side (Sides floats per frame).
// Where the frames wrap round the ring's end they are read one by one.
template <int Lanes, int Sides>
[[gnu::always_inline]] inline void readColumn(const float* ring, uint32_t index, uint32_t mask,
                                              typename LaneTypes<Lanes>::Float (&columns)[Sides])
{
    using F = typename LaneTypes<Lanes>::Float;
    const uint32_t at = index & mask;
    if (mask - at >= Lanes - 1) [[likely]] {
        if constexpr (Sides == 1) {
            columns[0] = loadLanes<Lanes>(ring + at);
        } else {
            const F first = loadLanes<Lanes>(ring + 2 * at);
            const F second = loadLanes<Lanes>(ring + 2 * at + Lanes);
            columns[0] = __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14);
            columns[1] = __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15);
        }
        return;
    }
#pragma GCC unroll 8
    for (int side = 0; side < Sides; ++side) {
        float values[Lanes];
#pragma GCC unroll 8
        for (int j = 0; j < Lanes; ++j)
            values[j] = ring[Sides * ((index + static_cast<uint32_t>(j)) & mask) + static_cast<uint32_t>(side)];
        columns[side] = loadLanes<Lanes>(values);
    }
}

template <int Lanes, int Sides>
[[gnu::always_inline]] inline void writeColumn(float* ring, uint32_t index, uint32_t mask,
                                               const typename LaneTypes<Lanes>::Float (&columns)[Sides])
{
    using F = typename LaneTypes<Lanes>::Float;
    const uint32_t at = index & mask;
    if (mask - at >= Lanes - 1) [[likely]] {
        if constexpr (Sides == 1) {
            storeLanes<Lanes>(ring + at, columns[0]);
        } else {
            const F first = __builtin_shufflevector(columns[0], columns[1], 0, 8, 1, 9, 2, 10, 3, 11);
            const F second = __builtin_shufflevector(columns[0], columns[1], 4, 12, 5, 13, 6, 14, 7, 15);
            storeLanes<Lanes>(ring + 2 * at, first);
            storeLanes<Lanes>(ring + 2 * at + Lanes, second);
        }
        return;
    }
#pragma GCC unroll 8
    for (int side = 0; side < Sides; ++side) {
#pragma GCC unroll 8
        for (int j = 0; j < Lanes; ++j)
            ring[Sides * ((index + static_cast<uint32_t>(j)) & mask) + static_cast<uint32_t>(side)] = columns[side][j];
    }
}

// Frames 0..frames-1 of the rings of the lanes in touched (a bit per lane) into chunks, one per
// side; lane k's frame f is at index starts[k] + f of its ring, masked. Untouched lanes read 0.
template <int Lanes, int Sides>
[[gnu::always_inline]] inline void readChunk(float* const* rings, typename LaneTypes<Lanes>::Unsigned starts,
                                             typename LaneTypes<Lanes>::Unsigned masks, unsigned touched, int frames,
                                             RingChunk<Lanes>* chunks)
{
    using F = typename LaneTypes<Lanes>::Float;
    int f = 0;
    for (; f + Lanes <= frames; f += Lanes) {
        F columns[Sides][Lanes] = {};
        forLanes<Lanes>([&](int k) __attribute__((always_inline)) {
            if ((touched >> k & 1u) != 0) {
                F lane[Sides];
                readColumn<Lanes, Sides>(rings[k], starts[k] + static_cast<uint32_t>(f), masks[k], lane);
#pragma GCC unroll 8
                for (int side = 0; side < Sides; ++side)
                    columns[side][k] = lane[side];
            }
        });
#pragma GCC unroll 8
        for (int side = 0; side < Sides; ++side) {
            transposeLanes<Lanes>(columns[side]);
#pragma GCC unroll 8
            for (int j = 0; j < Lanes; ++j)
                chunks[side].frames[f + j] = columns[side][j];
        }
    }
    for (; f < frames; ++f) {
#pragma GCC unroll 8
        for (int side = 0; side < Sides; ++side) {
            chunks[side].frames[f] = lanesOf<Lanes>([&](int k) __attribute__((always_inline)) {
                const uint32_t at = (starts[k] + static_cast<uint32_t>(f)) & masks[k];
                return (touched >> k & 1u) != 0 ? rings[k][Sides * at + static_cast<uint32_t>(side)] : 0.0f;
            });
        }
    }
}

// The chunks back into the rings of the lanes in touched, as readChunk took them out.
template <int Lanes, int Sides>
[[gnu::always_inline]] inline void writeChunk(float* const* rings, typename LaneTypes<Lanes>::Unsigned starts,
                                              typename LaneTypes<Lanes>::Unsigned masks, unsigned touched, int frames,
                                              const RingChunk<Lanes>* chunks)
{
    using F = typename LaneTypes<Lanes>::Float;
    int f = 0;
    for (; f + Lanes <= frames; f += Lanes) {
        F columns[Sides][Lanes];
#pragma GCC unroll 8
        for (int side = 0; side < Sides; ++side) {
#pragma GCC unroll 8
            for (int j = 0; j < Lanes; ++j)
                columns[side][j] = chunks[side].frames[f + j];
            transposeLanes<Lanes>(columns[side]);
        }
        forLanes<Lanes>([&](int k) __attribute__((always_inline)) {
            if ((touched >> k & 1u) != 0) {
                F lane[Sides];
#pragma GCC unroll 8
                for (int side = 0; side < Sides; ++side)
                    lane[side] = columns[side][k];
                writeColumn<Lanes, Sides>(rings[k], starts[k] + static_cast<uint32_t>(f), masks[k], lane);
            }
        });
    }
    for (; f < frames; ++f) {
        forLanes<Lanes>([&](int k) __attribute__((always_inline)) {
            if ((touched >> k & 1u) != 0) {
                const uint32_t at = (starts[k] + static_cast<uint32_t>(f)) & masks[k];
#pragma GCC unroll 8
                for (int side = 0; side < Sides; ++side)
                    rings[k][Sides * at + static_cast<uint32_t>(side)] = chunks[side].frames[f][k];
            }
        });
    }
}

} // namespace
