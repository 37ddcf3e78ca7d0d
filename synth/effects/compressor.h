// Channel and master compressor.
#pragma once

struct Compressor {
    int mode;
};

void initialise(Compressor& compressor);
void set(Compressor& compressor, const float* values); // nine values
// scratch: two floats per frame, lent by the synthesizer for the detector levels.
void render(Compressor& compressor, float* samples, int count, float* scratch);
