// The 4-lane renders compiled for AVX2 (see synth/dsp/CMakeLists.txt), which the AVX2 path takes
// for its narrowest groups in place of the SSE2 ones: the same steps in 128-bit vectors, but with
// three-operand instructions, which keep the longer renders' state out of memory where SSE2's
// two-operand forms need copies.
#include "synth/dsp/lane_kernels.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* avx2NarrowLaneKernels() { return laneRenders<4>(); }
#else
const LaneKernels* avx2NarrowLaneKernels() { return nullptr; }
#endif
