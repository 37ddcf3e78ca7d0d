// Strips with nothing but the compressor and the boost between their two DC filters, two
// channels in one loop. One such strip is a chain of short recursions (the filters, the detector,
// the gain, the boost) that one loop already overlaps; it still leaves the processor waiting on
// them, and a second channel's strip, independent of the first, fills those waits. Each channel
// gets exactly the float operations of the compressor's fused render (compressor.cpp), frame by
// frame, so the bits are the same. Included by lane_kernels_impl.h.
#pragma once

#include "synth/effects/compressor_run_impl.h"
#include "synth/engine/channel.h"

namespace {

// One channel's strip in locals for a block, on its interleaved stereo in place.
template <int detector>
struct CompressorStrip {
    CompressorRun<detector> run;
    DcFilterSides before;
    BoostSides shelf;
    DcFilterSides after;
    bool boosted; // a boost of zero is skipped, as the one-channel render skips it
    float* samples;

    CompressorStrip(Channel& channel, float* buffer)
        : run(channel.compressor), before(channel.dcFilter1), shelf(channel.boost), after(channel.dcFilter2),
          boosted(channel.boost.boostAmount != 0), samples(buffer)
    {
    }

    [[gnu::always_inline]] void step(int i, Sides pole)
    {
        Sides frame = dcFilterStep(loadSides(samples + 2 * i), before.lastInput, before.lastOutput, pole);
        frame = run.step(frame);
        if (boosted)
            frame = shelf.step(frame);
        frame = dcFilterStep(frame, after.lastInput, after.lastOutput, pole);
        storeSides(samples + 2 * i, frame);
    }

    void finish(Channel& channel) const
    {
        run.finish(channel.compressor);
        before.finish(channel.dcFilter1);
        if (boosted)
            shelf.finish(channel.boost);
        after.finish(channel.dcFilter2);
    }
};

template <int first, int second>
void compressorPairOf(Channel* const* channels, float* const* buffers, int count, float r)
{
    CompressorStrip<first> a(*channels[0], buffers[0]);
    CompressorStrip<second> b(*channels[1], buffers[1]);
    const Sides pole = both(r);
    for (int i = 0; i < count; ++i) {
        a.step(i, pole);
        b.step(i, pole);
    }
    a.finish(*channels[0]);
    b.finish(*channels[1]);
}

// The two channels' detectors choose the loop; the channels are independent, so the pair goes in
// the order that puts the lower detector first and sixteen loops need only ten.
void compressorPairs(Channel* const* channels, float* const* buffers, int count, float r)
{
    using Render = void (*)(Channel* const*, float* const*, int, float);
    const int a = channels[0]->compressor.mode & 3;
    const int b = channels[1]->compressor.mode & 3;
    Channel* const ordered[2] = {a <= b ? channels[0] : channels[1], a <= b ? channels[1] : channels[0]};
    float* const orderedBuffers[2] = {a <= b ? buffers[0] : buffers[1], a <= b ? buffers[1] : buffers[0]};
    static constexpr Render renders[4][4] = {
        {compressorPairOf<0, 0>, compressorPairOf<0, 1>, compressorPairOf<0, 2>, compressorPairOf<0, 3>},
        {nullptr, compressorPairOf<1, 1>, compressorPairOf<1, 2>, compressorPairOf<1, 3>},
        {nullptr, nullptr, compressorPairOf<2, 2>, compressorPairOf<2, 3>},
        {nullptr, nullptr, nullptr, compressorPairOf<3, 3>},
    };
    renders[a <= b ? a : b][a <= b ? b : a](ordered, orderedBuffers, count, r);
}

} // namespace
