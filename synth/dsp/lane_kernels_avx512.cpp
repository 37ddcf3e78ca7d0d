// The lane renders with 16 lanes (and the 8-lane strips), compiled for AVX-512 (see
// synth/dsp/CMakeLists.txt).
#include "synth/dsp/lane_kernels.h"

// MinGW's GCC keeps the stack only 16-byte aligned while it spills 32- and 64-byte vectors with
// aligned moves, so the Windows build leaves these instruction sets out.
#if defined(__x86_64__) && !defined(_WIN32)
#include "synth/dsp/lane_kernels_impl.h"

const LaneKernels* avx512LaneKernels() { return laneRenders<16>(); }
#else
const LaneKernels* avx512LaneKernels() { return nullptr; }
#endif
