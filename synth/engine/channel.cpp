#include "synth/engine/channel.h"

// Placeholder until the strip lands: the channel goes straight into the main mix at 0.6.
void initialise(Channel&) {}
void set(Channel& channel, const float* slots) { channel.volume = slots[0] * 0.0078125f * 0.6f; }
void render(Channel& channel, const ChannelBuses& buses, int count)
{
    for (int i = 0; i < 2 * count; ++i)
        buses.mainMix[i] += buses.channelBuffer[i] * channel.volume;
}
