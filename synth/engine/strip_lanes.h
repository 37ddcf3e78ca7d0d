// The channel strips in vector lanes, ahead of the channels' turns: the strips of channels that
// hear nothing of the other channels run side by side, one channel per lane, each to the bit as
// its own render. Their sends and main mix still follow in channel order.
#pragma once

#include "synth/engine/synth_instance.h"

// After the voice signals are rendered: sets laned[c] for each channel whose strip ran (none on
// the plain path; on a path without strip kernels, only strips that do nothing but filter and
// pairs of strips with only the compressor and the boost between their filters), and leaves its
// output in synth.meterInputs[c] for renderSends.
// voices[c] lists the counts[c] voices of channel c in voice order.
void renderStripLanes(Synth& synth, const int (*voices)[voiceCount], const int* counts, bool* laned, int count);
