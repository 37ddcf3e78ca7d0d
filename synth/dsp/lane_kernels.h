// The voice's hot loops in the processor's vector lanes. The recursive ones (the filters, the DC
// filter) run one voice per lane: the ladder's two passes per sample are one long chain of
// dependent operations, and only independent voices side by side keep the arithmetic units
// busy; the overdrive joins them there so that a voice stays in its lane from the first filter
// to the DC filter. The oscillators run one sample per lane. Every lane does exactly the float operations of the
// one-voice render in the same order, so the output is the same to the bit.
#pragma once

#include <cstdint>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/oscillator.h"

struct Channel;

// Widest lane count of any instruction set, and the block a lane render works in: sample n of
// lane k at block[n * lanes + k].
constexpr int maxLanes = 16;

// One instruction set's lane renders. Those on a block take lanes records; a null record leaves
// its lane as it is (the DC filter computes it anyway; only used lanes are read back). The
// ladder render serves filter modes 6 and 7, the state-variable render modes 1 to 5, chosen per
// lane. The oscillators work along time in one voice's buffer.
struct LaneKernels {
    int lanes;
    void (*ladder)(Filter* const* filters, float* block, int count);
    // The ladder render of two blocks at once, each with its own filters (two vectors' worth
    // of voices, whose dependent chains then overlap). otherBlock may be block: then each lane
    // runs its filter and then its other filter in series (either may be null).
    void (*ladderPair)(Filter* const* filters, float* block, Filter* const* otherFilters, float* otherBlock, int count);
    void (*stateVariable)(Filter* const* filters, float* block, int count);
    // The mono DC filter with pole r (the left pair of state), null filters as above.
    void (*dcFilter)(DcFilter* const* filters, float* block, int count, float r);
    // The distortion's overdrive, with each lane's own gain, bias and level.
    void (*overdrive)(Distortion* const* distortions, float* block, int count);
    // The sine oscillator of one voice along time, added to the buffer (multiplied when ring);
    // the caller advances the phase by count increments.
    void (*sine)(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring);
    // The band-limited triangle/saw (triangle) or pulse of one voice along time, likewise.
    void (*integrated)(float* buffer, int count, uint32_t phase, const IntegratedShape& shape, bool triangle,
                       bool ring);
    // Each lane times its gain ramp (lanes starting gains in and final gains out, lanes
    // increments per sample).
    void (*gainRamp)(float* gains, const float* increments, float* block, int count);
    // The strips of used channels (lanes 0..used-1) from their input up to the sends, sides in
    // two blocks. They must share the compressor's mode (off, or its detector) and whether the
    // effect order is 0, and have distortion modes off, overdrive or clip; the chorus and the
    // boost may be on or off per lane. r is the DC filters' pole. Only the eight-lane set has
    // them (null elsewhere).
    void (*channelStrips)(Channel* const* channels, int used, float* left, float* right, int count, float r);
};

enum class LanePath : int32_t {
    scalar = 0, // every voice on its own, in its channel's turn
    sse2 = 1,   // 4 lanes
    avx2 = 2,   // 8 lanes
    avx512 = 3, // 16 lanes
};
constexpr int lanePathCount = 4;

// The lane renders of a path; null for the scalar path and for a path this build or this
// processor cannot run.
const LaneKernels* laneKernels(LanePath path);
// The processor runs the path and this build has its kernels (the Windows build leaves out AVX2
// and AVX-512); the scalar path always.
bool lanePathSupported(LanePath path);
// The widest path the processor runs, unless GLIMMER_LANES names one (scalar, sse2, avx2 or
// avx512) that it supports; decided once.
LanePath defaultLanePath();
const char* lanePathName(LanePath path);

// The overdrive of lanes samples through the one-sample arctangent, for the rare vector that
// the lane arithmetic cannot round: inputs are the driven samples, frame receives the results
// (null records leave theirs). One copy, shared by every instruction set, out of the hot loops.
void overdriveOneByOne(Distortion* const* distortions, const float* inputs, float* frame, int lanes);

// Per instruction set, compiled from lane_kernels_impl.h in a file of its own.
const LaneKernels* sse2LaneKernels();
const LaneKernels* avx2LaneKernels();
const LaneKernels* avx512LaneKernels();
