// Serves render requests of any size from whole frames: a new frame is rendered only when the
// current one has been handed out completely, so the chunking of requests never changes the
// sound.
#include <cstdint>

#include "synth/engine/synth_arithmetic.h"
#include "synth/engine/frame.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

namespace {

void deliverInterleaved(const float* source, float* output, uint32_t count)
{
    for (uint32_t i = 0; i < 2 * count; ++i)
        output[i] = source[i];
}

void addInterleaved(const float* source, float* output, uint32_t count)
{
    for (uint32_t i = 0; i < 2 * count; ++i)
        output[i] += source[i];
}

void deliverSplit(const float* source, float* left, float* right, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

void addSplit(const float* source, float* left, float* right, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        left[i] += source[2 * i];
        right[i] += source[2 * i + 1];
    }
}

// The synthesizer's arithmetic is entered only for the work that computes: a request served
// from the frame already rendered, as one-sample requests mostly are, only copies, and copying
// floats does not depend on the control word. Saving and loading the control word costs more
// than such a request's copies.
struct LazyArithmetic {
    SynthArithmetic callers;
    bool entered;
};

void enter(LazyArithmetic& arithmetic)
{
    if (arithmetic.entered)
        return;
    enterSynthArithmetic(arithmetic.callers);
    arithmetic.entered = true;
}

void renderRequest(Synth& synth, float* output, uint32_t count, float* rightOutput, bool add,
                   LazyArithmetic& arithmetic)
{
    const uint32_t frameLength = static_cast<uint32_t>(synth.rate.frameLength);
    while (count > 0) {
        if (synth.frameSamplesLeft == 0) {
            enter(arithmetic);
            controlUpdate(synth);
            synth.frameSamplesLeft = static_cast<int32_t>(frameLength);
            renderFrame(synth);
        }
        const uint32_t left = static_cast<uint32_t>(synth.frameSamplesLeft);
        const uint32_t n = count < left ? count : left;
        const float* source = synth.mainMix + 2 * (frameLength - left);
        count -= n;
        synth.frameSamplesLeft -= static_cast<int32_t>(n);
        if (add)
            enter(arithmetic);
        if (rightOutput) {
            (add ? addSplit : deliverSplit)(source, output, rightOutput, n);
            output += n;
            rightOutput += n;
        } else {
            (add ? addInterleaved : deliverInterleaved)(source, output, n);
            output += 2 * n;
        }
    }
}

} // namespace

void synthRender(Synth* synth, float* output, uint32_t count, float* rightOutput, int32_t add)
{
    LazyArithmetic arithmetic{};
    renderRequest(*synth, output, count, rightOutput, add != 0, arithmetic);
    if (arithmetic.entered)
        leaveSynthArithmetic(arithmetic.callers);
}
