// The lane choice of a build that renders every voice on its own. It stands in for
// synth/dsp/lane_choice.cpp in the shipped program, which needs only real time and is weighed in
// bytes: with it the linker leaves out the lane renders, their dispatch and the processor probe.
// It defines the same functions, so a program that links both fails to link.
#include "synth/dsp/voice_lanes.h"

bool lanePathSupported(LanePath path) { return path == LanePath::scalar; }

const LaneKernels* laneKernels(LanePath) { return nullptr; }

LanePath defaultLanePath() { return LanePath::scalar; }

void chooseLaneWidths(LanePath, LaneWidths& widths)
{
    widths.count = 0;
    widths.render = nullptr;
    widths.tick = nullptr;
    widths.finishSines = nullptr;
}
