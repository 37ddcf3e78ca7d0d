// The filter lane renders with 16 lanes, compiled for AVX-512F (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/lane_kernels.h"

#if defined(__x86_64__)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* avx512LaneKernels() { return laneRenders<16>(); }
#else
const LaneKernels* avx512LaneKernels() { return nullptr; }
#endif
