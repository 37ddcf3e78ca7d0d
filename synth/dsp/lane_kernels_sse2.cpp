// The filter lane renders with 4 lanes, compiled for SSE2 (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/lane_kernels.h"

#if defined(__x86_64__)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* sse2LaneKernels() { return laneRenders<4>(); }
#else
const LaneKernels* sse2LaneKernels() { return nullptr; }
#endif
