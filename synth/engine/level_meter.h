// Level meters of the channels and the master output, read by the host for display.
#pragma once

#include <cstdint>

// The peak meter's hold decays by this factor per sample (0x3F7FF972).
constexpr float meterPeakDecay = 0.9999f;

// levels: left and right level, updated from count interleaved stereo sample frames.
// Peak: the held maximum decays by meterPeakDecay per sample and carries over between frames.
void meterPeak(float* levels, const float* samples, int count);
// The peak meters of several stereo signals at once, each to the bit as meterPeak: one signal's
// decay is a chain of dependent steps, and only chains of different signals side by side keep
// the processor busy. levels[s] belongs to samples[s].
void meterPeaks(float* const* levels, const float* const* samples, int signals, int count);
// Mean square of this block alone, without the square root.
void meterMeanSquare(float* levels, const float* samples, int count);
// Mode 0 meters peaks, any other mode mean squares.
void meterLevels(int32_t mode, float* levels, const float* samples, int count);
