// The inputs a component's coefficients were last computed from. The modulation pass sets every
// playing voice's components once per control frame, yet most of their parameters hold still
// for many frames while the coefficients cost exponentials, roundings and divisions; a set()
// whose inputs are the very same bits as last time keeps what it computed then. Bits rather
// than float equality: +0 and -0 (or two NaNs) may well give different coefficients.
#pragma once

#include <bit>
#include <cstdint>

template <int Count>
struct LastInputs {
    float values[Count];
    bool known; // false: nothing computed yet, or the record's memory was not written by set()
};

template <int Count>
void forget(LastInputs<Count>& last)
{
    last.known = false;
}

namespace lastInputs {
// The bits in which count floats at values differ from the remembered ones from first on, which
// then remember them.
template <int Count>
uint32_t take(LastInputs<Count>& last, int first, const float* values, int count)
{
    uint32_t differences = 0;
    for (int i = 0; i < count; ++i) {
        differences |= std::bit_cast<uint32_t>(last.values[first + i]) ^ std::bit_cast<uint32_t>(values[i]);
        last.values[first + i] = values[i];
    }
    return differences;
}

// Whether a comparison found the remembered bits; from now on they are known.
template <int Count>
bool settle(LastInputs<Count>& last, uint32_t differences)
{
    const bool same = last.known && differences == 0;
    last.known = true;
    return same;
}
} // namespace lastInputs

// True when the Count floats at values hold the bits remembered last time; otherwise remembers
// them. Every word is compared, without stopping at the first difference: a loop that stops
// branches on data, and which word changes first varies from frame to frame. The floats are read
// where they lie: gathered into an array first, they would be stored in pieces and read back in
// wider loads, and a load that needs several earlier stores waits for them to reach the cache.
template <int Count>
bool unchanged(LastInputs<Count>& last, const float* values)
{
    return lastInputs::settle(last, lastInputs::take(last, 0, values, Count));
}

// The same for the Count - 1 floats at values and then more.
template <int Count>
bool unchanged(LastInputs<Count>& last, const float* values, float more)
{
    const uint32_t differences =
        lastInputs::take(last, 0, values, Count - 1) | lastInputs::take(last, Count - 1, &more, 1);
    return lastInputs::settle(last, differences);
}
