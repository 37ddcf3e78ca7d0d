#include "synth/dsp/voice_lanes.h"

#include <cstring>

namespace {

constexpr int maxVoices = 64;
constexpr int32_t oscillatorTriangle = 1;
constexpr int32_t oscillatorPulse = 2;
constexpr int32_t oscillatorSine = 3;
constexpr int32_t distortionOverdrive = 1;
constexpr int32_t distortionFirstFilter = 5; // modes 5..15 are filter modes 1..11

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

// Sources into the block, one per lane; unused lanes run on silence. Sample by sample, so the
// block is written in order.
void interleave(const float* const* sources, int used, int lanes, int count, float* block)
{
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * lanes;
        for (int k = 0; k < used; ++k)
            frame[k] = sources[k][n];
        for (int k = used; k < lanes; ++k)
            frame[k] = 0.0f;
    }
}

void deinterleave(float* const* destinations, int used, int lanes, int count, const float* block)
{
    for (int n = 0; n < count; ++n) {
        const float* frame = block + n * lanes;
        for (int k = 0; k < used; ++k)
            destinations[k][n] = frame[k];
    }
}

// Up to lanes jobs of one filter kind, rendered in place in the block.
void runGroup(const FilterJob* jobs, int jobCount, LaneRender laneRender, int lanes, int count, float* block)
{
    Filter* filters[maxLanes] = {};
    const float* sources[maxLanes] = {};
    float* destinations[maxLanes] = {};
    for (int k = 0; k < jobCount; ++k) {
        filters[k] = jobs[k].filter;
        sources[k] = jobs[k].source;
        destinations[k] = jobs[k].destination;
    }
    interleave(sources, jobCount, lanes, count, block);
    laneRender(filters, block, count);
    deinterleave(destinations, jobCount, lanes, count, block);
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
        runGroup(jobs + first, group, lanes.*kind, lanes.lanes, count, block);
        first += group;
    }
}

// Ladders (modes 6 and 7) and state-variable filters (1 to 5) go to the lanes; bypass, and
// any filter not working on a plain mono buffer, renders on its own.
void runStage(const JobList& list, int count, const LaneWidths& widths, float* block)
{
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

} // namespace

void renderSources(const VoiceLaneSet& set, int count, const SampleRateConstants& rate, const LaneWidths& widths,
                   VoiceLaneBlock& work)
{
    const LaneKernels& lanes = *widths.kernels[widths.count - 1];
    const int voices = set.voiceCount < maxVoices ? set.voiceCount : maxVoices;
    for (int i = 0; i < voices; ++i) {
        float* mono = set.outputs[i];
        std::memset(mono, 0, sizeof(float) * static_cast<size_t>(count));
        for (Oscillator& oscillator : set.voices[i]->oscillators) {
            const int32_t mode = oscillator.mode & 7;
            const bool ring = (oscillator.ring & 1) != 0;
            const uint32_t increment = static_cast<uint32_t>(oscillator.increment);
            if (mode == oscillatorSine) {
                lanes.sine(mono, count, oscillator.phase, increment, oscillator.volume, ring);
                oscillator.phase += static_cast<uint32_t>(count) * increment;
            } else if (mode == oscillatorTriangle || mode == oscillatorPulse) {
                const bool triangle = mode == oscillatorTriangle;
                lanes.integrated(mono, count, oscillator.phase, integratedShape(oscillator, triangle), triangle, ring);
                oscillator.phase += static_cast<uint32_t>(count) * increment;
            } else {
                render(oscillator, mono, count, nullptr, nullptr);
            }
        }
    }

    // Filter 2 of a parallel voice reads the oscillator sum before filter 1 overwrites it; filter
    // 2 of a serial voice reads filter 1's output.
    JobList parallelSeconds{};
    JobList firsts{};
    JobList serialSeconds{};
    for (int i = 0; i < voices; ++i) {
        Voice& voice = *set.voices[i];
        float* mono = set.outputs[i];
        const VoiceRouting routing = routingOf(voice);
        if (routing == VoiceRouting::parallel)
            add(parallelSeconds, voice.filters[1], mono, set.seconds[i]);
        add(firsts, voice.filters[0], mono, mono);
        if (routing == VoiceRouting::serial)
            add(serialSeconds, voice.filters[1], mono, mono);
    }
    runStage(parallelSeconds, count, widths, work.block);
    runStage(firsts, count, widths, work.block);
    runStage(serialSeconds, count, widths, work.block);

    // The distortion's filter modes go to the lanes like the voice filters, the overdrive runs
    // along time, every other mode on its own.
    JobList distortionFilters{};
    for (int i = 0; i < voices; ++i) {
        Voice& voice = *set.voices[i];
        float* mono = set.outputs[i];
        if (routingOf(voice) == VoiceRouting::parallel)
            mixParallelOutputs(voice, mono, set.seconds[i], count);
        Distortion& distortion = voice.distortion;
        distortion.filterLeft.stride = 1;
        const int32_t mode = distortion.mode & 15;
        if (mode == distortionOverdrive)
            lanes.overdrive(mono, mono, count, distortion.inputGain, distortion.bias, distortion.outputGain);
        else if (mode >= distortionFirstFilter)
            add(distortionFilters, distortion.filterLeft, mono, mono);
        else
            renderMono(distortion, mono, mono, count);
    }
    runStage(distortionFilters, count, widths, work.block);

    for (int first = 0; first < voices;) {
        const LaneKernels& dcLanes = widthFor(widths, voices - first);
        const int group = voices - first < dcLanes.lanes ? voices - first : dcLanes.lanes;
        DcFilter* filters[maxLanes] = {};
        for (int k = 0; k < group; ++k)
            filters[k] = &set.voices[first + k]->dcFilter;
        interleave(set.outputs + first, group, dcLanes.lanes, count, work.block);
        dcLanes.dcFilter(filters, work.block, count, rate.dcCoefficient);
        deinterleave(set.outputs + first, group, dcLanes.lanes, count, work.block);
        first += group;
    }
}
