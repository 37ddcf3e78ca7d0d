// The lane kernel sets that the kernel tests run: every path's widest set that this build and
// processor have, and the 4-lane sets compiled for AVX2 and AVX-512, which those paths take for
// their narrowest groups of voices.
#pragma once

#include <vector>

#include "synth/dsp/lane_kernels.h"

struct KernelSet {
    const char* name;
    const LaneKernels* kernels;
};

inline std::vector<KernelSet> kernelSets()
{
    std::vector<KernelSet> sets;
    for (LanePath path : {LanePath::sse2, LanePath::avx2, LanePath::avx512}) {
        if (lanePathSupported(path))
            sets.push_back({lanePathName(path), laneKernels(path)});
    }
    if (lanePathSupported(LanePath::avx2) && avx2NarrowLaneKernels() != nullptr)
        sets.push_back({"avx2, 4 lanes", avx2NarrowLaneKernels()});
    if (lanePathSupported(LanePath::avx512) && avx512NarrowLaneKernels() != nullptr)
        sets.push_back({"avx512, 4 lanes", avx512NarrowLaneKernels()});
    return sets;
}
