#include "synth/effects/compressor.h"

// Placeholder until the compressor lands: passes the signal through.
void initialise(Compressor& compressor) { compressor.mode = 2; }
void set(Compressor&, const float*) {}
void render(Compressor&, float*, int, float*) {}
