/*
 * Picks and records the voice a note-on takes. chooseVoice only reads the voice table: at the
 * channel's limit it steals from that channel, otherwise it takes the lowest free voice, otherwise
 * it steals across all channels, each steal preferring voices whose gate is 0. allocateVoice then
 * claims the voice and stamps it with the note counter, so later steals see it as newest.
 */
#include "synth/engine/voice_allocation.h"

#include "synth/engine/synth_instance.h"

namespace {

// -2 cannot clash with a channel number or with the free marker -1.
constexpr int anyChannel = -2;

// Oldest = smallest stamp; the strict comparison keeps the lowest index among equal stamps.
// channel anyChannel matches every voice.
int oldestVoice(const Synth& synth, int channel, bool releasingOnly)
{
    int chosen = -1;
    for (int v = 0; v < voiceCount; ++v) {
        if (channel != anyChannel && synth.voiceChannel[v] != channel)
            continue;
        if (releasingOnly && synth.voices[v].gate != 0)
            continue;
        if (chosen < 0 || synth.voiceStamp[v] < synth.voiceStamp[chosen])
            chosen = v;
    }
    return chosen;
}

int stealVoice(const Synth& synth, int channel)
{
    const int releasing = oldestVoice(synth, channel, true);
    return releasing >= 0 ? releasing : oldestVoice(synth, channel, false);
}

} // namespace

int chooseVoice(const Synth& synth, int channel, int polyphonyLimit)
{
    const int limit = polyphonyLimit > 0 ? polyphonyLimit : 1;
    int owned = 0;
    for (int v = 0; v < voiceCount; ++v)
        owned += synth.voiceChannel[v] == channel;
    // With a limit of 4 and four voices already on the channel, the channel steals from itself
    // even while other voices are free.
    if (owned >= limit)
        return stealVoice(synth, channel);
    for (int v = 0; v < voiceCount; ++v) {
        if (synth.voiceChannel[v] < 0)
            return v;
    }
    return stealVoice(synth, anyChannel);
}

void allocateVoice(Synth& synth, int voice, int channel)
{
    synth.voiceChannel[voice] = channel;
    synth.channelLastVoice[channel] = voice;
    synth.voiceStamp[voice] = synth.noteCounter;
    ++synth.noteCounter;
}
