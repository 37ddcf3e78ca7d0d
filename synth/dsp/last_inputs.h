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

// True when values holds the bits remembered last time; otherwise remembers them.
template <int Count>
bool unchanged(LastInputs<Count>& last, const float (&values)[Count])
{
    // Every word is compared, without stopping at the first difference: a loop that stops
    // branches on data, and which word changes first varies from frame to frame.
    uint32_t differences = 0;
    for (int i = 0; i < Count; ++i) {
        differences |= std::bit_cast<uint32_t>(last.values[i]) ^ std::bit_cast<uint32_t>(values[i]);
        last.values[i] = values[i];
    }
    const bool same = last.known && differences == 0;
    last.known = true;
    return same;
}
