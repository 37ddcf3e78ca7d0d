#include "synth/engine/strip_lanes.h"

#include <cstring>

namespace {

// Lanes of one kernel call share the compressor's mode (off, or its detector) and whether the
// distortion comes before the chorus.
constexpr int stripGroupCount = 10;

// The fewest strips worth a call of the strip kernels (eight lanes): on the machine this was
// measured on, a strip took 16 ns per frame on its own and 10 in a full call, and a call costs
// about the same however many of its lanes are used. The rest run on their own.
constexpr int minimumStrips = 6;

// The widest kernel set that has the strips, if the path has one.
const LaneKernels* stripKernels(const LaneWidths& widths)
{
    for (int w = widths.count - 1; w >= 0; --w) {
        if (widths.kernels[w]->channelStrips != nullptr)
            return widths.kernels[w];
    }
    return nullptr;
}

int stripGroup(const Channel& channel)
{
    const int detector = isOff(channel.compressor) ? 4 : channel.compressor.mode & 3;
    return 2 * detector + (channel.effectOrder != 0 ? 1 : 0);
}

// A strip can run ahead when its input is its voices alone (no aux bus, and every voice rendered
// ahead of the channels) and its distortion is one the lanes have.
bool fitsLanes(const Synth& synth, int channel, const int* voices, int voiceTotal)
{
    const Channel& strip = synth.channels[channel];
    const int32_t mode = strip.distortion.mode & 15;
    if (voiceTotal == 0 || hearsAuxBuses(strip) ||
        (mode != 0 && mode != distortionMode::overdrive && mode != distortionMode::clip))
        return false;
    for (int i = 0; i < voiceTotal; ++i) {
        if (!synth.voiceRendered[voices[i]])
            return false;
    }
    return true;
}

// The channel's input as its own turn would mix it, in its meter buffer.
void mixChannelInput(Synth& synth, int channel, const int* voices, int voiceTotal, int count)
{
    float* buffer = synth.meterInputs[channel];
    std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(count));
    for (int i = 0; i < voiceTotal; ++i)
        mixRenderedVoice(synth, voices[i], buffer, count);
    if (channel == speechChannel)
        render(synth.speechState, buffer, count);
}

// One kernel call for up to the kernels' lane count of channels. The lane blocks of the voices are free once
// their signals are out.
void renderGroup(Synth& synth, const LaneKernels* kernels, const int* members, int used, int count)
{
    float* left = synth.laneBlock.block;
    float* right = synth.laneBlock.otherBlock;
    // Lanes without a channel (a null input) run on silence.
    Channel* channels[maxLanes] = {};
    float* inputs[maxLanes] = {};
    for (int k = 0; k < used; ++k) {
        channels[k] = &synth.channels[members[k]];
        inputs[k] = synth.meterInputs[members[k]];
    }
    kernels->stripGroup(channels, inputs, used, left, right, count, synth.rate.dcCoefficient);
}

// The strips that only filter, side by side where there are two or more; laned[c] is set for a
// channel whose strip ran.
void renderFilterStripsAhead(Synth& synth, const int (*voices)[voiceCount], const int* counts, bool* laned, int count)
{
    // A chorus after the filters joins them where the widest set runs choruses in lanes; its
    // filters then overlap with the other strips' filters, and its chorus runs along time.
    const LaneKernels* kernels = synth.laneWidths.kernels[synth.laneWidths.count - 1];
    const bool choruses = kernels->chorus != nullptr;
    Channel* channels[channelCount];
    float* buffers[channelCount];
    int members[channelCount];
    int used = 0;
    for (int c = 0; c < channelCount; ++c) {
        const Channel& strip = synth.channels[c];
        if ((choruses ? filtersThenChorus(strip) : onlyFilters(strip)) && fitsLanes(synth, c, voices[c], counts[c]))
            members[used++] = c;
    }
    if (used < 2)
        return;
    for (int k = 0; k < used; ++k) {
        const int c = members[k];
        laned[c] = true;
        mixChannelInput(synth, c, voices[c], counts[c], count);
        channels[k] = &synth.channels[c];
        buffers[k] = synth.meterInputs[c];
    }
    kernels->filterStrips(channels, buffers, used, count, synth.rate.dcCoefficient);
}

// The strips that share a kernel call's kind, in groups worth a call, where the path has the strip
// kernels.
void renderStripGroupsAhead(Synth& synth, const int (*voices)[voiceCount], const int* counts, bool* laned, int count)
{
    const LaneKernels* kernels = stripKernels(synth.laneWidths);
    if (kernels == nullptr)
        return;
    const int lanes = kernels->stripLanes;
    int members[stripGroupCount][channelCount];
    int sizes[stripGroupCount] = {};
    for (int c = 0; c < channelCount; ++c) {
        if (laned[c] || !fitsLanes(synth, c, voices[c], counts[c]))
            continue;
        const int group = stripGroup(synth.channels[c]);
        members[group][sizes[group]++] = c;
    }
    for (int g = 0; g < stripGroupCount; ++g) {
        for (int at = 0; sizes[g] - at >= minimumStrips; at += lanes) {
            const int used = sizes[g] - at < lanes ? sizes[g] - at : lanes;
            for (int k = 0; k < used; ++k) {
                const int c = members[g][at + k];
                laned[c] = true;
                mixChannelInput(synth, c, voices[c], counts[c], count);
            }
            renderGroup(synth, kernels, members[g] + at, used, count);
        }
    }
}

// The strips with only the compressor and the boost between their filters, that no group took,
// two at a time; an odd one out stays in its channel's turn.
void renderCompressorPairsAhead(Synth& synth, const int (*voices)[voiceCount], const int* counts, bool* laned,
                                int count)
{
    const LaneKernels* kernels = synth.laneWidths.kernels[synth.laneWidths.count - 1];
    int members[channelCount];
    int used = 0;
    for (int c = 0; c < channelCount; ++c) {
        if (!laned[c] && compressorBetweenFilters(synth.channels[c]) && fitsLanes(synth, c, voices[c], counts[c]))
            members[used++] = c;
    }
    for (int at = 0; at + 2 <= used; at += 2) {
        Channel* channels[2];
        float* buffers[2];
        for (int k = 0; k < 2; ++k) {
            const int c = members[at + k];
            laned[c] = true;
            mixChannelInput(synth, c, voices[c], counts[c], count);
            channels[k] = &synth.channels[c];
            buffers[k] = synth.meterInputs[c];
        }
        kernels->compressorPairs(channels, buffers, count, synth.rate.dcCoefficient);
    }
}

} // namespace

void renderStripLanes(Synth& synth, const int (*voices)[voiceCount], const int* counts, bool* laned, int count)
{
    for (int c = 0; c < channelCount; ++c)
        laned[c] = false;
    // Only on a lane path: the plain path keeps every strip in its channel's turn.
    if (synth.laneWidths.render == nullptr)
        return;
    renderFilterStripsAhead(synth, voices, counts, laned, count);
    renderStripGroupsAhead(synth, voices, counts, laned, count);
    renderCompressorPairsAhead(synth, voices, counts, laned, count);
}
