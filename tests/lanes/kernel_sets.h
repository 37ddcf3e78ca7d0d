// The lane kernel sets that the kernel tests run: every set that some path's widths take, as
// chooseLaneWidths picks them for this build and processor, each once. Besides each path's
// widest set, the AVX2 and AVX-512 paths take 4-lane sets of their own for their narrowest groups.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/voice_lanes.h"

struct KernelSet {
    std::string name; // the path that takes it and its lane count
    const LaneKernels* kernels;
};

inline std::vector<KernelSet> kernelSets()
{
    std::vector<KernelSet> sets;
    for (LanePath path : {LanePath::sse2, LanePath::avx2, LanePath::avx512}) {
        if (!lanePathSupported(path))
            continue;
        LaneWidths widths;
        chooseLaneWidths(path, widths);
        for (int w = 0; w < widths.count; ++w) {
            const LaneKernels* kernels = widths.kernels[w];
            const bool known = std::any_of(sets.begin(), sets.end(),
                                           [kernels](const KernelSet& set) { return set.kernels == kernels; });
            if (!known)
                sets.push_back(
                    {std::string(lanePathName(path)) + ", " + std::to_string(kernels->lanes) + " lanes", kernels});
        }
    }
    return sets;
}
