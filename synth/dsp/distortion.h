// Distortion stage of a voice (mono) and of a channel strip (stereo).
#pragma once

struct Distortion {
    int mode;
};

void initialise(Distortion& distortion);
void set(Distortion& distortion, const float* values); // four values
void renderMono(Distortion& distortion, const float* source, float* destination, int count);
void renderStereo(Distortion& distortion, const float* source, float* destination, int count);
