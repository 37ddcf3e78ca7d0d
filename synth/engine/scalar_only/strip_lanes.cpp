// The strips ahead of a build that renders every voice on its own, in place of
// synth/engine/strip_lanes.cpp in the shipped program: with no lane renders there is nothing to
// run ahead, and every strip renders in its channel's turn. It defines the same function, so a
// program that links both fails to link.
#include "synth/engine/strip_lanes.h"

void renderStripLanes(Synth&, const int (*)[voiceCount], const int*, bool* laned, int)
{
    for (int c = 0; c < channelCount; ++c)
        laned[c] = false;
}
