// DC blocker used after every distortion and on the master bus.
#pragma once

struct DcFilter {
    float state[4];
};

void initialise(DcFilter& filter);
void renderMono(DcFilter& filter, const float* source, float* destination, int count);
void renderStereo(DcFilter& filter, const float* source, float* destination, int count);
