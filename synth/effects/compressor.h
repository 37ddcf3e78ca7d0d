// Stereo look-ahead compressor/limiter of every channel strip and of the master chain.
// Levels inside are relative to the threshold: 1.0 is the threshold.
#pragma once

#include "synth/dsp/dcfilter.h"
#include "synth/dsp/last_inputs.h"
#include "synth/dsp/parameter_layout.h"
#include "synth/effects/boost.h"

#include <cstdint>

constexpr int compressorLookaheadFrames = 5700;
constexpr int compressorRmsFrames = 8192;

struct Compressor {
    int32_t mode;         // bit 2 set: off; low two bits: detector (peak/RMS, linked/separate)
    int32_t previousMode; // mode at the last state reset
    float inverseThreshold;
    float ratioFactor;
    float outputFactor;
    float attackCoefficient;
    float releaseCoefficient;
    int32_t lookaheadLength;   // L; the signal is delayed by L + 1 samples
    int32_t lookaheadPosition; // 0..L
    float gain[2];
    float peak[2];
    int32_t rmsPosition;
    float rmsSum[2];
    float lookaheadLine[2 * compressorLookaheadFrames]; // stereo frames
    float rmsHistory[2 * compressorRmsFrames];          // stereo frames, or a mono ring when linked
    LastInputs<compressorSlot::count> lastValues;
};

constexpr int compressorParameterCount = compressorSlot::count;

void initialise(Compressor& compressor);
// values: detection, stereo link, auto gain, look-ahead (ms), threshold, ratio, attack,
// release, output gain (0..128)
void set(Compressor& compressor, const float* values);
// In place on count interleaved stereo frames. The scratch the synthesizer lends (two floats
// per frame) is no longer needed: detection and gain run frame by frame.
void render(Compressor& compressor, float* samples, int count, float* scratch);
// The same after a DC filter, which runs whether the compressor is on or off.
void render(Compressor& compressor, DcFilter& filterBefore, float* samples, int count, const SampleRateConstants& rate);
// The same followed by the boost (where it is on) and a second DC filter, in one pass.
void render(Compressor& compressor, DcFilter& filterBefore, Boost& boost, DcFilter& filterAfter, float* samples,
            int count, const SampleRateConstants& rate);

// 1 / sqrt(8192): the RMS detector's window sum times this squared is the mean square.
constexpr float compressorRmsScale = 0.0110485433f;
// The peak detectors' envelope decay per frame.
constexpr float compressorPeakDecay = 0.9998f;

// Detector modes as the low two bits of the mode hold them.
enum CompressorDetector : int {
    compressorPeakLinked = 0,
    compressorRmsLinked = 1,
    compressorPeakSeparate = 2,
    compressorRmsSeparate = 3,
};

// Whether the compressor is off: it then passes its input undelayed.
inline bool isOff(const Compressor& c) { return (c.mode & 4) != 0; }
