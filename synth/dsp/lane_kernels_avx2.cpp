// The filter lane renders with 8 lanes, compiled for AVX2 (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/lane_kernels.h"

#if defined(__x86_64__)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* avx2LaneKernels() { return laneRenders<8>(); }
#else
const LaneKernels* avx2LaneKernels() { return nullptr; }
#endif
