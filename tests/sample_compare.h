// Comparing two renders sample by sample, for the tests that demand the same bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// The index of the first float whose bits differ; -1 when the renders are the same bits, 0 when
// their lengths differ. Bits rather than values: -0 against +0 and NaNs count as differences.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return static_cast<long>(i);
    }
    return -1;
}

// The largest difference between the samples; infinite when the lengths differ.
inline float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::fmax(largest, std::fabs(a[i] - b[i]));
    return largest;
}
