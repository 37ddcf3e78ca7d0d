// The filter lane renders with 4 lanes, compiled for SSE2 (see synth/dsp/CMakeLists.txt).
#include "synth/dsp/filter_lanes.h"

#if defined(__x86_64__)
#include "synth/dsp/filter_lanes_kernel.h"

const FilterLanes* sse2FilterLanes() { return laneRenders<4>(); }
#else
const FilterLanes* sse2FilterLanes() { return nullptr; }
#endif
