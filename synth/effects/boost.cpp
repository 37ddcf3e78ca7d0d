#include "synth/effects/boost.h"

// Placeholder until the boost lands: passes the signal through.
void initialise(Boost&) {}
void set(Boost& boost, float value) { boost.amount = value; }
void render(Boost&, float*, int) {}
