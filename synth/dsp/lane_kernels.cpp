#include "synth/dsp/lane_kernels.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* pathNames[lanePathCount] = {"scalar", "sse2", "avx2", "avx512"};

bool processorRuns(LanePath path)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    switch (path) {
    case LanePath::scalar:
    case LanePath::sse2: // part of every x86-64 processor
        return true;
    case LanePath::avx2:
        return __builtin_cpu_supports("avx2");
    case LanePath::avx512:
        return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return path == LanePath::scalar;
#endif
}

LanePath chooseDefault()
{
    LanePath widest = LanePath::scalar;
    for (int p = 0; p < lanePathCount; ++p) {
        if (lanePathSupported(static_cast<LanePath>(p)))
            widest = static_cast<LanePath>(p);
    }
    const char* wanted = std::getenv("GLIMMER_LANES");
    if (wanted == nullptr)
        return widest;
    for (int p = 0; p < lanePathCount; ++p) {
        if (std::strcmp(wanted, pathNames[p]) == 0 && lanePathSupported(static_cast<LanePath>(p)))
            return static_cast<LanePath>(p);
    }
    return widest;
}

// The kernels this build has for a path the processor runs.
const LaneKernels* builtKernels(LanePath path)
{
    switch (path) {
    case LanePath::sse2:
        return sse2LaneKernels();
    case LanePath::avx2:
        return avx2LaneKernels();
    case LanePath::avx512:
        return avx512LaneKernels();
    case LanePath::scalar:
        break;
    }
    return nullptr;
}

} // namespace

bool lanePathSupported(LanePath path)
{
    const int p = static_cast<int>(path);
    if (p < 0 || p >= lanePathCount || !processorRuns(path))
        return false;
    return path == LanePath::scalar || builtKernels(path) != nullptr;
}

const LaneKernels* laneKernels(LanePath path) { return lanePathSupported(path) ? builtKernels(path) : nullptr; }

LanePath defaultLanePath()
{
    // Read once, before any render asks, and never written again.
    static const LanePath path = chooseDefault();
    return path;
}

const char* lanePathName(LanePath path)
{
    const int p = static_cast<int>(path);
    return p >= 0 && p < lanePathCount ? pathNames[p] : "unknown";
}
