// Which lane renders this build offers and the processor runs, and the choice of one. The
// shipped program links the scalar-only choice (scalar_only/lane_choice.cpp) in place of this
// file, and with it none of the lane code.
#include "synth/dsp/voice_lanes.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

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
    const bool fusedMultiplyAdd = (c & bit_FMA) != 0;
    __cpuid_count(7, 0, a, b, c, d);
    // XMM and YMM state for AVX2; those and the opmask and upper ZMM state for AVX-512, whose
    // renders also take its 256-bit forms (VL) and the word and doubleword sets (BW, DQ) that
    // every such processor but the first many-core ones has. The renders of both use FMA.
    constexpr unsigned avx512Sets = bit_AVX512F | bit_AVX512VL | bit_AVX512BW | bit_AVX512DQ;
    features.avx2 = (low & 0x6) == 0x6 && (b & bit_AVX2) != 0 && fusedMultiplyAdd;
    features.avx512f = (low & 0xE6) == 0xE6 && (b & avx512Sets) == avx512Sets && fusedMultiplyAdd;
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
        if (std::strcmp(wanted, lanePathName(static_cast<LanePath>(p))) == 0 &&
            lanePathSupported(static_cast<LanePath>(p)))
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

void chooseLaneWidths(LanePath path, LaneWidths& widths)
{
    widths.count = 0;
    widths.render = nullptr;
    widths.tick = nullptr;
    widths.finishSines = nullptr;
    if (path == LanePath::scalar)
        return;
    for (int p = static_cast<int>(LanePath::sse2); p <= static_cast<int>(path); ++p) {
        if (const LaneKernels* kernels = laneKernels(static_cast<LanePath>(p)))
            widths.kernels[widths.count++] = kernels;
    }
    // The AVX2 and AVX-512 paths' narrowest groups take the 4-lane renders built for their
    // instruction sets.
    const LaneKernels* narrow = path == LanePath::avx512 ? avx512NarrowLaneKernels()
                                : path == LanePath::avx2 ? avx2NarrowLaneKernels()
                                                         : nullptr;
    if (narrow != nullptr && widths.count > 0 && widths.kernels[0]->lanes == narrow->lanes)
        widths.kernels[0] = narrow;
    if (widths.count > 0) {
        widths.render = renderSources;
        widths.tick = tickDeferringSines;
        widths.finishSines = finishDeferredSines;
    }
}
