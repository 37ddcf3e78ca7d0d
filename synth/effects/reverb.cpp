#include "synth/effects/reverb.h"

#include <cstring>

void clear(Reverb& reverb) { std::memset(&reverb, 0, sizeof reverb); }
// Placeholder until the reverb lands: silent.
void clearState(Reverb&) {}
void set(Reverb&, const float*) {}
void render(Reverb&, const float*, float*, int) {}
