// The inputs a component's coefficients were last computed from. The modulation pass sets every
// playing voice's components once per control frame, yet most of their parameters hold still
// for many frames while the coefficients cost exponentials, roundings and divisions; a set()
// whose inputs are the very same bits as last time keeps what it computed then. Bits rather
// than float equality: +0 and -0 (or two NaNs) may well give different coefficients.
#pragma once

#include <cstring>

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
    if (last.known && std::memcmp(last.values, values, sizeof values) == 0)
        return true;
    std::memcpy(last.values, values, sizeof values);
    last.known = true;
    return false;
}
