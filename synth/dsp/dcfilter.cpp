/*
 * Runs the DC blocker over a block. Each side's previous input and output are copied into locals,
 * every sample passes through dcFilterStep with the rate's coefficient, and the locals are written
 * back so the next block carries on where this one stopped. Mono uses only the left pair; stereo
 * reads and writes interleaved left/right pairs.
 */
#include "synth/dsp/dcfilter.h"

void initialise(DcFilter& filter)
{
    filter.lastInputLeft = 0.0f;
    filter.lastOutputLeft = 0.0f;
    filter.lastInputRight = 0.0f;
    filter.lastOutputRight = 0.0f;
}

void renderMono(DcFilter& filter, const float* source, float* destination, int count, const SampleRateConstants& rate)
{
    const float r = rate.dcCoefficient;
    float x1 = filter.lastInputLeft;
    float y1 = filter.lastOutputLeft;
    // Starting from x1 = y1 = 0 with a constant input of 1, the outputs run 1, r, r^2, and so on,
    // so a steady offset dies away at a pace set by r.
    for (int n = 0; n < count; ++n)
        destination[n] = dcFilterStep(source[n], x1, y1, r);
    filter.lastInputLeft = x1;
    filter.lastOutputLeft = y1;
}

void renderStereo(DcFilter& filter, const float* source, float* destination, int count, const SampleRateConstants& rate)
{
    const float r = rate.dcCoefficient;
    float x1Left = filter.lastInputLeft;
    float y1Left = filter.lastOutputLeft;
    float x1Right = filter.lastInputRight;
    float y1Right = filter.lastOutputRight;
    for (int n = 0; n < count; ++n) {
        const float left = source[2 * n];
        const float right = source[2 * n + 1];
        destination[2 * n] = dcFilterStep(left, x1Left, y1Left, r);
        destination[2 * n + 1] = dcFilterStep(right, x1Right, y1Right, r);
    }
    filter.lastInputLeft = x1Left;
    filter.lastOutputLeft = y1Left;
    filter.lastInputRight = x1Right;
    filter.lastOutputRight = y1Right;
}
