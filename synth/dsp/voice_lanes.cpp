#include "synth/dsp/voice_lanes.h"

#include <cstring>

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

// Up to lanes jobs of one filter kind: sources interleaved into the block, rendered in place,
// results copied out. Unused lanes run on silence.
void runGroup(const FilterJob* jobs, int jobCount, LaneRender laneRender, int lanes, int count, float* block)
{
    Filter* filters[maxFilterLanes] = {};
    for (int k = 0; k < lanes; ++k) {
        if (k < jobCount) {
            filters[k] = jobs[k].filter;
            const float* source = jobs[k].source;
            for (int n = 0; n < count; ++n)
                block[n * lanes + k] = source[n];
        } else {
            for (int n = 0; n < count; ++n)
                block[n * lanes + k] = 0.0f;
        }
    }
    laneRender(filters, block, count);
    for (int k = 0; k < jobCount; ++k) {
        float* destination = jobs[k].destination;
        for (int n = 0; n < count; ++n)
            destination[n] = block[n * lanes + k];
    }
}

void runKind(const FilterJob* jobs, int jobCount, LaneRender laneRender, int lanes, int count, float* block)
{
    for (int first = 0; first < jobCount; first += lanes) {
        const int group = jobCount - first < lanes ? jobCount - first : lanes;
        runGroup(jobs + first, group, laneRender, lanes, count, block);
    }
}

// Ladders (modes 6 and 7) and state-variable filters (1 to 5) go to the lanes; bypass, and
// any filter not working on a plain mono buffer, renders on its own.
void runStage(const JobList& list, int count, const FilterLanes& lanes, float* block)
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
    runKind(ladders, ladderCount, lanes.ladder, lanes.lanes, count, block);
    runKind(stateVariables, stateVariableCount, lanes.stateVariable, lanes.lanes, count, block);
}

} // namespace

void renderSources(const VoiceLaneSet& set, int count, const SampleRateConstants& rate, const FilterLanes& lanes,
                   VoiceLaneBlock& work)
{
    const int voices = set.voiceCount < maxVoices ? set.voiceCount : maxVoices;
    for (int i = 0; i < voices; ++i) {
        float* mono = set.outputs[i];
        std::memset(mono, 0, sizeof(float) * static_cast<size_t>(count));
        for (Oscillator& oscillator : set.voices[i]->oscillators)
            render(oscillator, mono, count, nullptr, nullptr);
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
    runStage(parallelSeconds, count, lanes, work.block);
    runStage(firsts, count, lanes, work.block);
    runStage(serialSeconds, count, lanes, work.block);

    for (int i = 0; i < voices; ++i) {
        Voice& voice = *set.voices[i];
        if (routingOf(voice) == VoiceRouting::parallel)
            mixParallelOutputs(voice, set.outputs[i], set.seconds[i], count);
        renderAfterFilters(voice, set.outputs[i], count, rate);
    }
}
