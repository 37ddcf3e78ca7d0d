// The voice's hot loops in the processor's vector lanes. The recursive ones (the filters, the DC
// filter) run one voice per lane: the ladder's two passes per sample are one long chain of
// dependent operations, and only independent voices side by side keep the arithmetic units
// busy; the overdrive joins them there so that a voice stays in its lane from the first filter
// to the DC filter. The oscillators run one sample per lane. Every lane does exactly the float operations of the
// one-voice render in the same order, so the output is the same to the bit.
#pragma once

#include <bit>
#include <cstdint>

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/oscillator.h"

struct Channel;
struct Reverb;
struct ModDelay;
struct MasterFilter;
struct Compressor;

// Widest lane count of any instruction set, and the block a lane render works in: sample n of
// lane k at block[n * lanes + k].
constexpr int maxLanes = 16;

// The stages a group of voices goes through after the oscillators, in this order, each given
// per lane (null where the lane's voice has none of it). Filter 1 is a first state-variable or
// a ladder, filter 2 a ladder or a second state-variable; the ladders stage takes filter 2's
// ladder where filter 1 is no ladder, so that one ladder pass serves both filters, and only a
// ladder after a ladder waits for the later ladders. A lane's distortion is at most one of the
// three stages after them. The stages bit set has a bit per stage that any lane takes.
struct LaneChain {
    float* block;
    Filter* firstStateVariables[maxLanes];
    Filter* ladders[maxLanes];
    Filter* laterLadders[maxLanes];
    Filter* secondStateVariables[maxLanes];
    Distortion* overdrives[maxLanes];
    Filter* distortionLadders[maxLanes];
    Filter* distortionStateVariables[maxLanes];
    DcFilter* dcFilters[maxLanes];
    float gains[maxLanes]; // the gain ramps' starting gains in, final gains out
    float increments[maxLanes];
    uint32_t stages;
};

namespace laneStage {
constexpr uint32_t firstStateVariable = 1u << 0;
constexpr uint32_t ladder = 1u << 1;
constexpr uint32_t laterLadder = 1u << 2;
constexpr uint32_t secondStateVariable = 1u << 3;
constexpr uint32_t overdrive = 1u << 4;
constexpr uint32_t distortionLadder = 1u << 5;
constexpr uint32_t distortionStateVariable = 1u << 6;
constexpr uint32_t dcFilter = 1u << 7;
constexpr uint32_t gainRamp = 1u << 8;
constexpr uint32_t filters = firstStateVariable | ladder | laterLadder | secondStateVariable;
} // namespace laneStage

// A double constant as a float and the float nearest the rest, for the lanes' steps that round a
// product or sum with it once.
struct SplitConstant {
    float high, low;
};

constexpr SplitConstant splitConstant(double c)
{
    const float high = static_cast<float>(c);
    return SplitConstant{high, static_cast<float>(c - static_cast<double>(high))};
}

// The split with its low part one unit nearer zero, for the fused products x * high + (x * low)
// rounded once. For the arctangent's products with a1 and b2 of its first coefficient set: with
// the nearest low part that sum misses the exact product's nearest float for one significand of x
// (two for b2); with these, for none, as a test checks for every significand. Scaling x by a power
// of two scales both, so the products of any normal x are exact roundings too.
constexpr SplitConstant splitLowered(double c)
{
    const SplitConstant nearest = splitConstant(c);
    return SplitConstant{nearest.high, std::bit_cast<float>(std::bit_cast<uint32_t>(nearest.low) - 1u)};
}

constexpr double arctangentA1 = 0.43157974;
constexpr double arctangentB2 = 0.05831938;
constexpr SplitConstant arctangentA1Split = splitLowered(arctangentA1);
constexpr SplitConstant arctangentB2Split = splitLowered(arctangentB2);

// One instruction set's lane renders. Those on a block take lanes records; a null record leaves
// its lane as it is (the chain's DC filter and gain ramp compute it anyway; only used lanes are
// read back). The ladder render serves filter modes 6 and 7, the state-variable render modes 1
// to 5, chosen per lane. The oscillators work along time in one voice's buffer.
struct LaneKernels {
    int lanes;
    void (*ladder)(Filter* const* filters, float* block, int count);
    void (*stateVariable)(Filter* const* filters, float* block, int count);
    // The sine oscillator of one voice along time, added to the buffer (multiplied when ring);
    // the caller advances the phase by count increments.
    void (*sine)(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring);
    // The noise oscillators of up to lanes voices side by side (a null record leaves its lane
    // to anything): each lane's values, not yet mixed, into its column of the block, for the
    // caller to add (or multiply) in the oscillator's turn.
    void (*noise)(Oscillator* const* oscillators, float* block, int count);
    // The FM oscillator of one voice along time: the buffer so far is the modulator, and the
    // sine replaces it (multiplies it, when ring); the caller advances the phase likewise.
    void (*fm)(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring);
    // The band-limited triangle/saw (triangle) or pulse of one voice along time, likewise.
    void (*integrated)(float* buffer, int count, uint32_t phase, const IntegratedShape& shape, bool triangle,
                       bool ring);
    // The second half of the voice's mix into its channel, for a signal already multiplied by
    // the gain ramp: each frame's left and right get the sample times their pan plus
    // antiDenormal added to them, count frames of interleaved stereo.
    void (*mixRamped)(const float* ramped, float panLeft, float panRight, float* channelBuffer, int count);
    // The chains' stages sample by sample, all chains (one or two) in one loop: every stage
    // works on the sample the stage before it has just produced, so their recursions overlap
    // instead of following one another, and the block is loaded and stored once per sample.
    void (*chain)(LaneChain* chains, int chainCount, int count, float dcCoefficient);
    // The strips of used channels (lanes 0..used-1) from their input up to the sends, sides in
    // two blocks. They must share the compressor's mode (off, or its detector) and whether the
    // effect order is 0, and have distortion modes off, overdrive or clip; the chorus and the
    // boost may be on or off per lane. r is the DC filters' pole. Where the effect order is 0, the
    // lanes set in laterChoruses leave their chorus, the strip's last stage, to the caller. The
    // blocks hold stripLanes lanes: eight in the sets that have them (AVX2 and AVX-512), which
    // are null elsewhere.
    void (*channelStrips)(Channel* const* channels, int used, float* left, float* right, int count, float r,
                          unsigned laterChoruses);
    int stripLanes;
    // A call of channelStrips for used channels' interleaved stereo buffers, in place: their
    // split into the two blocks, the strips, and the join back. Where the set has chorus lanes,
    // the choruses they can take (the strip's last stage, delays that suit them) are left out of
    // the strips and run after the join, each along time. Null where channelStrips is.
    void (*stripGroup)(Channel* const* channels, float* const* buffers, int used, float* left, float* right, int count,
                       float r);
    // The strips of used channels that only filter, perhaps before a chorus (filtersThenChorus),
    // in place on buffers[k] for channels[k], interleaved stereo: their two DC filters, with pole
    // r, and then each chorus that is on, along time (through the chorus lanes where the set has
    // them).
    void (*filterStrips)(Channel* const* channels, float* const* buffers, int used, int count, float r);
    // The first columns (a multiple of eight) of a block of lanes lanes from one voice's buffer
    // each, sources[k] into column k, and back; null in the sets narrower than eight lanes.
    void (*interleave)(const float* const* sources, int columns, int lanes, int count, float* block);
    void (*deinterleave)(float* const* destinations, int columns, int lanes, int count, const float* block);
    // Eight channels' interleaved stereo (sources[k]; silence where null) into a left and a
    // right block of eight lanes, and the first used lanes back; null where the strips are not
    // (fewer than eight lanes).
    void (*splitStereo)(const float* const* sources, float* left, float* right, int count);
    void (*joinStereo)(float* const* destinations, int used, const float* left, const float* right, int count);
    // The reverb's two sides over count frames, added into the interleaved main mix, as the
    // reverb's own renderSides does it.
    void (*reverb)(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count);
    // dsp::sineFast of count angles.
    void (*sines)(const float* angles, float* values, int count);
    // The global delay over the first whole vectors of count frames, as the delay's own
    // renderGlobal does it: the frames done, which renderGlobal follows with the rest (0 where
    // the delays are too short for the lanes, or the delay is off). Null in the sets narrower
    // than sixteen lanes.
    int (*globalDelay)(ModDelay& delay, const float* delaySendBus, float* mainMix, int count);
    // A channel's chorus over the first whole vectors of count frames, in place on its interleaved
    // stereo, as the delay's own renderChannel does it: the frames done, which renderChannel
    // follows with the rest (0 unless delayFitsLanes). Null in the sets narrower than sixteen
    // lanes.
    int (*chorus)(ModDelay& delay, float* samples, int count);
    // The master chain after the reverb and the global delay, in place on the interleaved main
    // mix: the DC filter (pole r) and the master filter stage, the master compressor, then the
    // main peak meter into levels, as their own renders and meterPeak do them one after another.
    void (*master)(MasterFilter& filter, DcFilter& dc, Compressor& compressor, float* levels, float* samples, int count,
                   float r);
    // Two channels' strips that have nothing but the compressor (on) and the boost between their
    // DC filters (compressorBetweenFilters), in place on buffers[k] for channels[k], interleaved
    // stereo, in one loop: each as its own render does it, with pole r.
    void (*compressorPairs)(Channel* const* channels, float* const* buffers, int count, float r);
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

// volume times dsp::sineFast of lanes angles into values, for the rare vector of FM angles that
// the lane arithmetic cannot fold or round; shared as overdriveOneByOne is.
void sineOneByOne(const float* angles, float volume, float* values, int lanes);

// Per instruction set, compiled from lane_kernels_impl.h in a file of its own.
const LaneKernels* sse2LaneKernels();
const LaneKernels* avx2LaneKernels();
const LaneKernels* avx512LaneKernels();
// The 4-lane renders compiled for the wider sets, for those paths' narrowest groups.
const LaneKernels* avx2NarrowLaneKernels();
const LaneKernels* avx512NarrowLaneKernels();
