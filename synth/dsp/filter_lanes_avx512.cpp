// The filter lane renders with 16 lanes, compiled for AVX-512F (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/filter_lanes.h"

#if defined(__x86_64__)
#include "synth/dsp/filter_lanes_kernel.h"

const FilterLanes* avx512FilterLanes() { return laneRenders<16>(); }
#else
const FilterLanes* avx512FilterLanes() { return nullptr; }
#endif
