#include "synth/dsp/voice_lanes.h"

#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int maxVoices = 64;

struct FilterJob {
    Filter* filter;
    const float* source;
    float* destination;
};

// The jobs of one stage; they are independent of each other, so any grouping into lanes gives
// the same results.
struct JobList {
    FilterJob jobs[maxVoices];
    int count;
};

void add(JobList& list, Filter& filter, const float* source, float* destination)
{
    list.jobs[list.count++] = FilterJob{&filter, source, destination};
}

using LaneRender = void (*)(Filter* const*, float*, int);

#if defined(__SSE2__)
// Four rows of four floats into four columns: out j holds element j of every row. Only moves
// and shuffles, so the floats keep their bits.
inline void transpose4(const float* r0, const float* r1, const float* r2, const float* r3, float* o0, float* o1,
                       float* o2, float* o3)
{
    __m128 a = _mm_loadu_ps(r0);
    __m128 b = _mm_loadu_ps(r1);
    __m128 c = _mm_loadu_ps(r2);
    __m128 d = _mm_loadu_ps(r3);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(o0, a);
    _mm_storeu_ps(o1, b);
    _mm_storeu_ps(o2, c);
    _mm_storeu_ps(o3, d);
}
#endif

// Silence for the lanes without a voice to read.
const float silence[maxFrameLength] = {};

// Sources into the block, one per lane; unused lanes run on silence. Eight sources by eight
// samples at a time where the lane renders have that, else four by four where the vector unit
// has the shuffles, else one by one.
void interleave(const LaneKernels& kernels, const float* const* sources, int used, int count, float* block)
{
    const int lanes = kernels.lanes;
    const float* all[maxLanes];
    for (int k = 0; k < lanes; ++k)
        all[k] = k < used ? sources[k] : silence;
    if (kernels.interleave != nullptr) {
        kernels.interleave(all, lanes, lanes, count, block);
        return;
    }
    int n = 0;
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4) {
        for (int first = 0; first + 4 <= lanes; first += 4) {
            float* frame = block + n * lanes + first;
            transpose4(all[first] + n, all[first + 1] + n, all[first + 2] + n, all[first + 3] + n, frame, frame + lanes,
                       frame + 2 * lanes, frame + 3 * lanes);
        }
    }
#endif
    for (; n < count; ++n) {
        for (int k = 0; k < lanes; ++k)
            block[n * lanes + k] = all[k][n];
    }
}

// The used lanes of the block back into their destinations; the lanes up to the next eight (or
// four) go to a scratch buffer, so that whole tiles move.
void deinterleave(const LaneKernels& kernels, float* const* destinations, int used, int count, const float* block)
{
    const int lanes = kernels.lanes;
    const int tile = kernels.deinterleave != nullptr ? 8 : 4;
    const int columns = (used + tile - 1) / tile * tile < lanes ? (used + tile - 1) / tile * tile : lanes;
    float scratch[maxFrameLength];
    float* all[maxLanes];
    for (int k = 0; k < columns; ++k)
        all[k] = k < used ? destinations[k] : scratch;
    if (kernels.deinterleave != nullptr) {
        kernels.deinterleave(all, columns, lanes, count, block);
        return;
    }
    int n = 0;
#if defined(__SSE2__)
    for (; n + 4 <= count; n += 4) {
        for (int first = 0; first + 4 <= columns; first += 4) {
            const float* frame = block + n * lanes + first;
            transpose4(frame, frame + lanes, frame + 2 * lanes, frame + 3 * lanes, all[first] + n, all[first + 1] + n,
                       all[first + 2] + n, all[first + 3] + n);
        }
    }
#endif
    for (; n < count; ++n) {
        for (int k = 0; k < columns; ++k)
            all[k][n] = block[n * lanes + k];
    }
}

// Up to lanes jobs of one filter kind, rendered in place in the block.
void runGroup(const FilterJob* jobs, int jobCount, LaneRender laneRender, const LaneKernels& kernels, int count,
              float* block)
{
    Filter* filters[maxLanes] = {};
    const float* sources[maxLanes] = {};
    float* destinations[maxLanes] = {};
    for (int k = 0; k < jobCount; ++k) {
        filters[k] = jobs[k].filter;
        sources[k] = jobs[k].source;
        destinations[k] = jobs[k].destination;
    }
    interleave(kernels, sources, jobCount, count, block);
    laneRender(filters, block, count);
    deinterleave(kernels, destinations, jobCount, count, block);
}

// The narrowest lane renders that hold jobs lanes, or else the widest.
const LaneKernels& widthFor(const LaneWidths& widths, int jobs)
{
    for (int w = 0; w < widths.count - 1; ++w) {
        if (jobs <= widths.kernels[w]->lanes)
            return *widths.kernels[w];
    }
    return *widths.kernels[widths.count - 1];
}

void runKind(const FilterJob* jobs, int jobCount, LaneRender LaneKernels::*kind, const LaneWidths& widths, int count,
             float* block)
{
    for (int first = 0; first < jobCount;) {
        const LaneKernels& lanes = widthFor(widths, jobCount - first);
        const int group = jobCount - first < lanes.lanes ? jobCount - first : lanes.lanes;
        runGroup(jobs + first, group, lanes.*kind, lanes, count, block);
        first += group;
    }
}

// Ladders (modes 6 and 7) and state-variable filters (1 to 5) go to the lanes; bypass, and
// any filter not working on a plain mono buffer, renders on its own.
void runStage(const JobList& list, int count, const LaneWidths& widths, float* block)
{
    if (list.count == 0)
        return;
    FilterJob ladders[maxVoices];
    FilterJob stateVariables[maxVoices];
    int ladderCount = 0;
    int stateVariableCount = 0;
    for (int j = 0; j < list.count; ++j) {
        const FilterJob& job = list.jobs[j];
        const int32_t mode = job.filter->mode & 7;
        if (job.filter->stride != 1 || mode == 0)
            render(*job.filter, job.source, job.destination, count);
        else if (mode >= 6)
            ladders[ladderCount++] = job;
        else
            stateVariables[stateVariableCount++] = job;
    }
    runKind(ladders, ladderCount, &LaneKernels::ladder, widths, count, block);
    runKind(stateVariables, stateVariableCount, &LaneKernels::stateVariable, widths, count, block);
}

// Where a voice's filter or distortion goes in the lanes: the kinds that have lane renders.
enum class LaneKind { none, ladder, stateVariable, overdrive, onItsOwn };

LaneKind filterKind(const Filter& filter)
{
    const int32_t mode = filter.mode & 7;
    return mode == 0 ? LaneKind::none : mode >= 6 ? LaneKind::ladder : LaneKind::stateVariable;
}

// Filter 2 runs after filter 1 only in the serial routing; in the parallel routing it ran
// before the group, reading the oscillator sum into the second buffer.
LaneKind secondFilterKind(const Voice& voice)
{
    return routingOf(voice) == VoiceRouting::serial ? filterKind(voice.filters[1]) : LaneKind::none;
}

LaneKind distortionKind(const Distortion& distortion)
{
    const int32_t mode = distortion.mode & 15;
    if (mode == 0)
        return LaneKind::none;
    if (mode == distortionMode::overdrive)
        return LaneKind::overdrive;
    if (mode >= distortionMode::firstFilter)
        return filterKind(distortion.filterLeft);
    return LaneKind::onItsOwn;
}

// Voices that run the same lane renders are put side by side, and those with the costly stages
// (the overdrive, a ladder) first: with more voices than a vector holds, a stage that no voice of
// a group takes is skipped there, and the overdrive of a group whose overdrive voices all sit in
// its first lanes works on those lanes alone.
int laneSignature(const Voice& voice)
{
    const LaneKind first = filterKind(voice.filters[0]);
    const LaneKind second = secondFilterKind(voice);
    const LaneKind distortion = distortionKind(voice.distortion);
    const bool ladder = first == LaneKind::ladder || second == LaneKind::ladder || distortion == LaneKind::ladder;
    const int cost = (distortion == LaneKind::overdrive ? 0 : 2) + (ladder ? 0 : 1);
    return ((cost * 5 + static_cast<int>(first)) * 5 + static_cast<int>(second)) * 5 + static_cast<int>(distortion);
}

// Up to lanes voices that go through the stages together, interleaved in their own block.
struct LaneGroup {
    Voice* voices[maxLanes];
    float* outputs[maxLanes];
    float* seconds[maxLanes];
    int used;
    float* block;
};

// Groups that render side by side: their chains run in one loop.
constexpr int maxGroups = 2;

// One lane's samples out of the block and back, for the distortion modes without a lane render.
void renderLaneOnItsOwn(Distortion& distortion, int lane, int lanes, int count, float* block)
{
    float column[maxFrameLength];
    for (int n = 0; n < count; ++n)
        column[n] = block[n * lanes + lane];
    renderMono(distortion, column, column, count);
    for (int n = 0; n < count; ++n)
        block[n * lanes + lane] = column[n];
}

// Where each lane's voice goes in the chain; true when some lane needs work between the filters
// and the distortion that has no lane render (the parallel balance, a distortion on its own).
bool fillChain(LaneChain& chain, const LaneGroup& group)
{
    bool interlude = false;
    uint32_t stages = laneStage::dcFilter | laneStage::gainRamp;
    for (int k = 0; k < group.used; ++k) {
        Voice& voice = *group.voices[k];
        const LaneKind first = filterKind(voice.filters[0]);
        if (first == LaneKind::ladder) {
            chain.ladders[k] = &voice.filters[0];
            stages |= laneStage::ladder;
        } else if (first == LaneKind::stateVariable) {
            chain.firstStateVariables[k] = &voice.filters[0];
            stages |= laneStage::firstStateVariable;
        }
        const LaneKind second = secondFilterKind(voice);
        if (second == LaneKind::ladder && first != LaneKind::ladder) {
            chain.ladders[k] = &voice.filters[1];
            stages |= laneStage::ladder;
        } else if (second == LaneKind::ladder) {
            chain.laterLadders[k] = &voice.filters[1];
            stages |= laneStage::laterLadder;
        } else if (second == LaneKind::stateVariable) {
            chain.secondStateVariables[k] = &voice.filters[1];
            stages |= laneStage::secondStateVariable;
        }
        interlude = interlude || routingOf(voice) == VoiceRouting::parallel;

        Distortion& distortion = voice.distortion;
        // As renderMono does: a record used in stereo before keeps a stride of two.
        distortion.filterLeft.stride = 1;
        const LaneKind kind = distortionKind(distortion);
        if (kind == LaneKind::overdrive) {
            chain.overdrives[k] = &distortion;
            stages |= laneStage::overdrive;
        } else if (kind == LaneKind::ladder) {
            chain.distortionLadders[k] = &distortion.filterLeft;
            stages |= laneStage::distortionLadder;
        } else if (kind == LaneKind::stateVariable) {
            chain.distortionStateVariables[k] = &distortion.filterLeft;
            stages |= laneStage::distortionStateVariable;
        } else if (kind == LaneKind::onItsOwn) {
            interlude = true;
        }
        chain.dcFilters[k] = &voice.dcFilter;
        chain.gains[k] = voice.gain;
        chain.increments[k] = voice.gainIncrement;
    }
    chain.block = group.block;
    chain.stages = stages;
    return interlude;
}

// The parallel balance of filter 1 with the second buffer and the distortions without a lane
// render, lane by lane, after the filters and before the rest of the chain.
void renderInterlude(const LaneGroup& group, int width, int count)
{
    float* block = group.block;
    for (int k = 0; k < group.used; ++k) {
        Voice& voice = *group.voices[k];
        if (routingOf(voice) == VoiceRouting::parallel)
            mixParallelOutputs(voice, block + k, group.seconds[k], count, width);
        if (distortionKind(voice.distortion) == LaneKind::onItsOwn)
            renderLaneOnItsOwn(voice.distortion, k, width, count, block);
    }
}

// Filter 1, filter 2 or the parallel balance, the distortion, the DC filter and the gain ramp of
// the groups' voices, which stay interleaved in their blocks from the first stage to the last.
// Each voice goes through its own stages in order; the groups' voices are independent, so the
// groups run side by side.
void renderGroups(LaneGroup* groups, int groupCount, const LaneKernels& lanes, int count, float dcCoefficient)
{
    const int width = lanes.lanes;
    LaneChain chains[maxGroups] = {};
    bool interlude = false;
    for (int g = 0; g < groupCount; ++g) {
        interleave(lanes, groups[g].outputs, groups[g].used, count, groups[g].block);
        interlude = fillChain(chains[g], groups[g]) || interlude;
    }
    if (interlude) {
        uint32_t stages[maxGroups];
        for (int g = 0; g < groupCount; ++g) {
            stages[g] = chains[g].stages;
            chains[g].stages = stages[g] & laneStage::filters;
        }
        lanes.chain(chains, groupCount, count, dcCoefficient);
        for (int g = 0; g < groupCount; ++g) {
            renderInterlude(groups[g], width, count);
            chains[g].stages = stages[g] & ~laneStage::filters;
        }
    }
    lanes.chain(chains, groupCount, count, dcCoefficient);
    for (int g = 0; g < groupCount; ++g) {
        const LaneGroup& group = groups[g];
        for (int k = 0; k < group.used; ++k)
            group.voices[k]->gain = chains[g].gains[k];
        deinterleave(lanes, group.outputs, group.used, count, group.block);
    }
}

// A voice's oscillators in order into mono, the noise oscillators taking their values from the
// block's columns from noiseColumn on (noiseWidth columns to a frame; the column moves on past
// each one) and the aux ones reading the set's buses.
void renderOscillators(Voice& voice, float* mono, int count, const LaneKernels& lanes, const float*& noiseColumn,
                       int noiseWidth, const VoiceLaneSet& set)
{
    std::memset(mono, 0, sizeof(float) * static_cast<size_t>(count));
    for (Oscillator& oscillator : voice.oscillators) {
        const int32_t mode = oscillator.mode & 7;
        const bool ring = (oscillator.ring & 1) != 0;
        const uint32_t increment = static_cast<uint32_t>(oscillator.increment);
        if (mode == oscillatorMode::sine) {
            lanes.sine(mono, count, oscillator.phase, increment, oscillator.volume, ring);
            oscillator.phase += static_cast<uint32_t>(count) * increment;
        } else if (mode == oscillatorMode::fm) {
            lanes.fm(mono, count, oscillator.phase, increment, oscillator.volume, ring);
            oscillator.phase += static_cast<uint32_t>(count) * increment;
        } else if (mode == oscillatorMode::triangle || mode == oscillatorMode::pulse) {
            const bool triangle = mode == oscillatorMode::triangle;
            lanes.integrated(mono, count, oscillator.phase, integratedShape(oscillator, triangle), triangle, ring);
            oscillator.phase += static_cast<uint32_t>(count) * increment;
        } else if (mode == oscillatorMode::noise) {
            for (int n = 0; n < count; ++n)
                mono[n] = ring ? mono[n] * noiseColumn[n * noiseWidth] : mono[n] + noiseColumn[n * noiseWidth];
            ++noiseColumn;
        } else {
            render(oscillator, mono, count, set.auxBus1, set.auxBus2);
        }
    }
}

} // namespace

void renderSources(const VoiceLaneSet& set, int count, const SampleRateConstants& rate, const LaneWidths& widths,
                   VoiceLaneBlock& work)
{
    const LaneKernels& lanes = *widths.kernels[widths.count - 1];
    const int voices = set.voiceCount < maxVoices ? set.voiceCount : maxVoices;
    // The voices in runs whose noise oscillators fit in one vector (a voice has at most three):
    // the noise of a run first, side by side, then each voice's oscillators in order.
    for (int first = 0; first < voices;) {
        Oscillator* noises[maxLanes] = {};
        int noiseCount = 0;
        int end = first;
        for (; end < voices; ++end) {
            Oscillator* own[3];
            int ownCount = 0;
            for (Oscillator& oscillator : set.voices[end]->oscillators) {
                if ((oscillator.mode & 7) == oscillatorMode::noise)
                    own[ownCount++] = &oscillator;
            }
            if (noiseCount + ownCount > lanes.lanes)
                break;
            for (int k = 0; k < ownCount; ++k)
                noises[noiseCount++] = own[k];
        }
        // The narrowest lanes that hold the run's noise: its filters are one recursion along
        // time, which waits on each step's latency, and some processors add narrower vectors in
        // fewer cycles than the widest (none takes more).
        const LaneKernels& noiseLanes = widthFor(widths, noiseCount);
        if (noiseCount > 0)
            noiseLanes.noise(noises, work.block, count);
        const float* noiseColumn = work.block;
        for (int i = first; i < end; ++i)
            renderOscillators(*set.voices[i], set.outputs[i], count, lanes, noiseColumn, noiseLanes.lanes, set);
        first = end;
    }

    // Filter 2 of a parallel voice reads the oscillator sum, before filter 1 works in place.
    JobList parallelSeconds;
    parallelSeconds.count = 0;
    for (int i = 0; i < voices; ++i) {
        Voice& voice = *set.voices[i];
        if (routingOf(voice) == VoiceRouting::parallel)
            add(parallelSeconds, voice.filters[1], set.outputs[i], set.seconds[i]);
    }
    runStage(parallelSeconds, count, widths, work.block);

    // The voices in order of their lane signature (a stable insertion sort: at most 64), so that
    // a group mostly needs one render per stage.
    int order[maxVoices];
    int signatures[maxVoices];
    for (int i = 0; i < voices; ++i) {
        const int signature = laneSignature(*set.voices[i]);
        int at = i;
        while (at > 0 && signatures[at - 1] > signature) {
            order[at] = order[at - 1];
            signatures[at] = signatures[at - 1];
            --at;
        }
        order[at] = i;
        signatures[at] = signature;
    }

    // More voices than the widest vector holds go two groups at a time, both of that width.
    const LaneKernels& widest = *widths.kernels[widths.count - 1];
    for (int first = 0; first < voices;) {
        const int left = voices - first;
        const LaneKernels& groupLanes = left > widest.lanes ? widest : widthFor(widths, left);
        const int groupCount = left > groupLanes.lanes ? 2 : 1;
        LaneGroup groups[maxGroups];
        for (int g = 0; g < groupCount; ++g) {
            LaneGroup& group = groups[g];
            const int rest = voices - first;
            group.used = rest < groupLanes.lanes ? rest : groupLanes.lanes;
            group.block = g == 0 ? work.block : work.otherBlock;
            for (int k = 0; k < group.used; ++k) {
                const int i = order[first + k];
                group.voices[k] = set.voices[i];
                group.outputs[k] = set.outputs[i];
                group.seconds[k] = set.seconds[i];
            }
            first += group.used;
        }
        renderGroups(groups, groupCount, groupLanes, count, rate.dcCoefficient);
    }
}

void tickDeferringSines(Voice& voice, const SampleRateConstants& rate, DeferredSines& deferred)
{
    tick(voice.envelopes[0], voice.gate);
    tick(voice.envelopes[1], voice.gate);
    for (LFO& lfo : voice.lfos) {
        if (!usesSine(lfo)) {
            tick(lfo);
            continue;
        }
        deferred.lfos[deferred.count] = &lfo;
        deferred.angles[deferred.count++] = sineAngle(lfo);
    }
    rampGain(voice, rate);
}

void finishDeferredSines(DeferredSines& deferred, const LaneWidths& widths)
{
    float sines[std::size(deferred.angles)];
    widths.kernels[widths.count - 1]->sines(deferred.angles, sines, deferred.count);
    for (int i = 0; i < deferred.count; ++i)
        tickWithSine(*deferred.lfos[i], sines[i]);
}
