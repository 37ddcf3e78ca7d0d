// Level meters of the channels and the master output, read by the host for display.
#pragma once

#include <cstdint>

// levels: left and right level, updated from count interleaved stereo sample frames.
// Peak: the held maximum decays by 0.9999 per sample and carries over between frames.
void meterPeak(float* levels, const float* samples, int count);
// Mean square of this block alone, without the square root.
void meterMeanSquare(float* levels, const float* samples, int count);
// Mode 0 meters peaks, any other mode mean squares.
void meterLevels(int32_t mode, float* levels, const float* samples, int count);
