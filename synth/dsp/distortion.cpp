#include "synth/dsp/distortion.h"

#include <cstring>

// Placeholder: passes the signal through until the distortion lands.
void initialise(Distortion&) {}
void set(Distortion&, const float*) {}

void renderMono(Distortion&, const float* source, float* destination, int count)
{
    if (source != destination)
        std::memmove(destination, source, sizeof(float) * count);
}

void renderStereo(Distortion&, const float* source, float* destination, int count)
{
    if (source != destination)
        std::memmove(destination, source, sizeof(float) * 2 * count);
}
