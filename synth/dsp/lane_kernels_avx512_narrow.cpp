// The 4-lane renders compiled for AVX-512 (see synth/dsp/CMakeLists.txt), which the AVX-512 path
// takes for its narrowest groups in place of the SSE2 ones: the same steps in 128-bit vectors, but
// with three-operand instructions and 32 registers, where SSE2's 16 make the longer renders keep
// their state on the stack.
#include "synth/dsp/lane_kernels.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* avx512NarrowLaneKernels() { return laneRenders<4>(); }
#else
const LaneKernels* avx512NarrowLaneKernels() { return nullptr; }
#endif
