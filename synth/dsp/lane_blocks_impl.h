// Moving blocks of floats between one voice per buffer and one voice per lane, for the lane
// files that have eight lanes or more. Included by lane_kernels_impl.h.
#pragma once

namespace {

// Eight vectors of eight floats turned over: afterwards rows[j][k] is what rows[k][j] was.
// Three rounds of two-vector shuffles, each of which the compiler gives one instruction.
template <int Lanes>
[[gnu::always_inline]] inline void transposeLanes(typename LaneTypes<Lanes>::Float (&rows)[Lanes])
{
    static_assert(Lanes == 8);
    using F = typename LaneTypes<Lanes>::Float;
    F pairs[8], quads[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        pairs[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        quads[i] = __builtin_shufflevector(pairs[i], pairs[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[i + 1] = __builtin_shufflevector(pairs[i], pairs[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        quads[i + 2] = __builtin_shufflevector(pairs[i + 1], pairs[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        quads[i + 3] = __builtin_shufflevector(pairs[i + 1], pairs[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        rows[i] = __builtin_shufflevector(quads[i], quads[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[i + 4] = __builtin_shufflevector(quads[i], quads[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Between one buffer per voice and the first columns (a multiple of eight) of a block, sample n
// of lane k at block[n * lanes + k]: into the block from buffers[k] (toBlock), or out of it into
// them; eight voices by eight samples at a time. The caller moves the rest of the columns. The
// side that is read is only read.
template <bool toBlock>
void moveColumns(float* const* buffers, int columns, int lanes, int count, float* block)
{
    using F = typename LaneTypes<8>::Float;
    for (int first = 0; first + 8 <= columns; first += 8) {
        const auto bufferAt = [&](int k, int n) { return buffers[first + k] + n; };
        const auto blockAt = [&](int n, int k) { return block + n * lanes + first + k; };
        int n = 0;
        for (; n + 8 <= count; n += 8) {
            F rows[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                rows[k] = loadLanes<8>(toBlock ? bufferAt(k, n) : blockAt(n + k, 0));
            transposeLanes<8>(rows);
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                storeLanes<8>(toBlock ? blockAt(n + j, 0) : bufferAt(j, n), rows[j]);
        }
        for (; n < count; ++n) {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                *(toBlock ? blockAt(n, k) : bufferAt(k, n)) = *(toBlock ? bufferAt(k, n) : blockAt(n, k));
        }
    }
}

void interleaveLanes(const float* const* sources, int columns, int lanes, int count, float* block)
{
    moveColumns<true>(const_cast<float* const*>(sources), columns, lanes, count, block);
}

void deinterleaveLanes(float* const* destinations, int columns, int lanes, int count, const float* block)
{
    moveColumns<false>(destinations, columns, lanes, count, const_cast<float*>(block));
}

// Eight channels' interleaved stereo buffers (count frames each) into a block of their left
// sides and one of their right sides, eight lanes each; eight frames at a time. A lane whose
// source is null gets silence.
void splitStereoLanes(const float* const* sources, float* left, float* right, int count)
{
    using F = typename LaneTypes<8>::Float;
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        F lefts[8], rights[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            if (sources[k] == nullptr) {
                lefts[k] = rights[k] = F{};
                continue;
            }
            const F first = loadLanes<8>(sources[k] + 2 * n);
            const F second = loadLanes<8>(sources[k] + 2 * n + 8);
            lefts[k] = __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14);
            rights[k] = __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15);
        }
        transposeLanes<8>(lefts);
        transposeLanes<8>(rights);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            storeLanes<8>(left + (n + j) * 8, lefts[j]);
            storeLanes<8>(right + (n + j) * 8, rights[j]);
        }
    }
    for (; n < count; ++n) {
        for (int k = 0; k < 8; ++k) {
            left[n * 8 + k] = sources[k] != nullptr ? sources[k][2 * n] : 0.0f;
            right[n * 8 + k] = sources[k] != nullptr ? sources[k][2 * n + 1] : 0.0f;
        }
    }
}

// The first used lanes of the two blocks back into interleaved stereo, as splitStereoLanes took
// them apart.
void joinStereoLanes(float* const* destinations, int used, const float* left, const float* right, int count)
{
    using F = typename LaneTypes<8>::Float;
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        F lefts[8], rights[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            lefts[j] = loadLanes<8>(left + (n + j) * 8);
            rights[j] = loadLanes<8>(right + (n + j) * 8);
        }
        transposeLanes<8>(lefts);
        transposeLanes<8>(rights);
        for (int k = 0; k < used; ++k) {
            storeLanes<8>(destinations[k] + 2 * n,
                          __builtin_shufflevector(lefts[k], rights[k], 0, 8, 1, 9, 2, 10, 3, 11));
            storeLanes<8>(destinations[k] + 2 * n + 8,
                          __builtin_shufflevector(lefts[k], rights[k], 4, 12, 5, 13, 6, 14, 7, 15));
        }
    }
    for (; n < count; ++n) {
        for (int k = 0; k < used; ++k) {
            destinations[k][2 * n] = left[n * 8 + k];
            destinations[k][2 * n + 1] = right[n * 8 + k];
        }
    }
}

// fn in the sets of eight lanes or more; null in the narrower one, which has no such render.
template <int Lanes, typename Function>
constexpr Function* eightLanesOrMore(Function* fn)
{
    return Lanes >= 8 ? fn : nullptr;
}

} // namespace
