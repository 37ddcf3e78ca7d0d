// Renders the signals of many voices at once, for the frame ahead: each voice's oscillators
// along time (the noise oscillators of several voices side by side), then the filters,
// distortion, DC filter and gain ramp of all of them side by side in the processor's vector
// lanes (the gain moves on). Each voice's result is the same to the bit as its own render, so
// the channels can pan and mix them in voice order as before (LaneKernels::mixRamped).
#pragma once

#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/sample_rate.h"
#include "synth/dsp/voice.h"

// Working space of the lane renders, sample n of lane k at block[n * lanes + k]; a second group
// rendering alongside the first works in otherBlock.
struct VoiceLaneBlock {
    alignas(64) float block[maxFrameLength * maxLanes];
    alignas(64) float otherBlock[maxFrameLength * maxLanes];
};

struct VoiceLaneSet {
    Voice* const* voices;
    float* const* outputs; // each voice's mono signal times its gain ramp, count floats
    float* const* seconds; // each voice's second buffer for the parallel routing
    int voiceCount;        // at most 64
    // What the voices' aux oscillators read (stereo, as in their channel's turn); null where no
    // voice of the set reads them.
    const float* auxBus1;
    const float* auxBus2;
};

struct LaneWidths;

// The LFOs whose sine a voice's tick left for later, with the angles to take the sines of: two
// per voice at most.
struct DeferredSines {
    LFO* lfos[128];
    float angles[128];
    int count;
};
// The voice's tick, but an LFO with the sine shape only goes into deferred.
void tickDeferringSines(Voice& voice, const SampleRateConstants& rate, DeferredSines& deferred);
// Takes the deferred LFOs' sines side by side in the widest lanes and finishes their ticks.
void finishDeferredSines(DeferredSines& deferred, const LaneWidths& widths);
using VoiceLaneRender = void (*)(const VoiceLaneSet& set, int count, const SampleRateConstants& rate,
                                 const LaneWidths& widths, VoiceLaneBlock& work);

// The lane renders of a path and of every narrower path, narrowest first: a group of few voices
// takes the narrowest set that holds it, so that empty lanes cost nothing. The engine reaches the
// lane code only through render, so that a build without lanes links none of it.
struct LaneWidths {
    const LaneKernels* kernels[lanePathCount];
    int count;              // 0 on the scalar path
    VoiceLaneRender render; // renderSources, null on the scalar path
    // tickDeferringSines and finishDeferredSines, null on the scalar path.
    void (*tick)(Voice& voice, const SampleRateConstants& rate, DeferredSines& deferred);
    void (*finishSines)(DeferredSines& deferred, const LaneWidths& widths);
};

// A voice that reads the aux buses (readsAuxBuses) takes them from the set.
void renderSources(const VoiceLaneSet& set, int count, const SampleRateConstants& rate, const LaneWidths& widths,
                   VoiceLaneBlock& work);

// The lane renders of path and the narrower paths that this build and processor have; none for
// the scalar path.
void chooseLaneWidths(LanePath path, LaneWidths& widths);
