// The filter lane renders with 8 lanes, compiled for AVX2 (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/filter_lanes.h"

#if defined(__x86_64__)
#include "synth/dsp/filter_lanes_kernel.h"

const FilterLanes* avx2FilterLanes() { return laneRenders<8>(); }
#else
const FilterLanes* avx2FilterLanes() { return nullptr; }
#endif
