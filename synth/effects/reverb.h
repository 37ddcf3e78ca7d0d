// Master reverb fed by the reverb send bus.
#pragma once

struct Reverb {
    float coefficients[4];
};

void clear(Reverb& reverb);
void clearState(Reverb& reverb);
void set(Reverb& reverb, const float* values); // four values
void render(Reverb& reverb, const float* reverbSendBus, float* mainMix, int count);
