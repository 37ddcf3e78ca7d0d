#include "synth/dsp/lane_kernels.h"

#include "synth/dsp/fast_math.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

constexpr const char* pathNames[lanePathCount] = {"scalar", "sse2", "avx2", "avx512"};

#if defined(__x86_64__)
// The processor's feature bits, read directly (the compiler's own feature probe brings several
// kilobytes of tables into the program). A wide instruction set counts only where the operating
// system also saves its registers on a task switch, which XCR0 says.
struct ProcessorFeatures {
    bool avx2;
    bool avx512f;
};

ProcessorFeatures readFeatures()
{
    ProcessorFeatures features = {false, false};
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return features;
    const bool osSaves = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    if (!osSaves || !avx || __get_cpuid_max(0, nullptr) < 7)
        return features;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    __cpuid_count(7, 0, a, b, c, d);
    // XMM and YMM state for AVX2; those and the opmask and upper ZMM state for AVX-512.
    features.avx2 = (low & 0x6) == 0x6 && (b & bit_AVX2) != 0;
    features.avx512f = (low & 0xE6) == 0xE6 && (b & bit_AVX512F) != 0;
    return features;
}
#endif

bool processorRuns(LanePath path)
{
#if defined(__x86_64__)
    static const ProcessorFeatures features = readFeatures();
    switch (path) {
    case LanePath::scalar:
    case LanePath::sse2: // part of every x86-64 processor
        return true;
    case LanePath::avx2:
        return features.avx2;
    case LanePath::avx512:
        return features.avx512f;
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

void overdriveOneByOne(Distortion* const* distortions, const float* inputs, float* frame, int lanes)
{
    for (int k = 0; k < lanes; ++k) {
        if (distortions[k])
            frame[k] = dsp::atanFast(inputs[k]) * distortions[k]->outputGain;
    }
}

void sineOneByOne(const float* angles, float volume, float* values, int lanes)
{
    for (int k = 0; k < lanes; ++k)
        values[k] = volume * dsp::sineFast(angles[k]);
}
