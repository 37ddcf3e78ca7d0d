// Low-shelf bass boost of a channel strip.
#pragma once

struct Boost {
    float amount;
};

void initialise(Boost& boost);
void set(Boost& boost, float value);
void render(Boost& boost, float* samples, int count);
