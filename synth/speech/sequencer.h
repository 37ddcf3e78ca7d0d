// The speech text reader: phoneme names, duration digits and the two wait marks, turned into
// timed parameter rows once per control frame.
#pragma once

#include <cstdint>

// Duration digits saturate here, so that steps times frames per step stays within 32 bits.
constexpr int32_t maxDurationFactor = 1000000;

// The text's terminating zero stands in for an absent text.
extern const char emptyText[1];
