#include "synth/dsp/dcfilter.h"

#include <cstring>

void initialise(DcFilter& filter) { std::memset(&filter, 0, sizeof filter); }

// Placeholder: passes the signal through until the filter lands.
void renderMono(DcFilter&, const float* source, float* destination, int count)
{
    if (source != destination)
        std::memmove(destination, source, sizeof(float) * count);
}

void renderStereo(DcFilter&, const float* source, float* destination, int count)
{
    if (source != destination)
        std::memmove(destination, source, sizeof(float) * 2 * count);
}
