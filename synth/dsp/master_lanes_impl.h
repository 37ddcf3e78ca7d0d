// The master chain after the reverb and the delay in one loop: its DC filter, the master filter
// stage, the master compressor and the main peak meter, frame by frame, each stage with the float
// operations of its own render on a frame's two sides in one vector. One after another they were
// four loops, each bound by its own recursion; in one loop the recursions overlap. Included by
// lane_kernels_impl.h.
#pragma once

#include <bit>
#include <cstdint>

#include "synth/effects/compressor_run_impl.h"
#include "synth/engine/level_meter.h"
#include "synth/engine/master_filter.h"

namespace {

// The compressor's detector, or masterCompressorOff.
constexpr int masterCompressorOff = 4;

template <int detector, bool highCut>
void masterLanesOf(MasterFilter& filter, DcFilter& dc, Compressor& compressor, float* levels, float* samples, int count,
                   float r)
{
    constexpr bool compressing = detector != masterCompressorOff;
    DcFilterSides dcSides(dc);
    const Sides pole = both(r);
    const Sides lowCut = both(filter.lowCut);
    const Sides highCutCoefficient = both(filter.highCut);
    Sides low = {filter.leftLow, filter.rightLow, 0.0f, 0.0f};
    Sides high = {filter.leftHigh, filter.rightHigh, 0.0f, 0.0f};
    CompressorRun<compressing ? detector : compressorPeakLinked> run(compressor);
    Sides peak = {levels[0], levels[1], 0.0f, 0.0f};
    const Sides decay = both(meterPeakDecay);
    for (int i = 0; i < count; ++i) {
        Sides x = dcFilterStep(loadSides(samples + 2 * i), dcSides.lastInput, dcSides.lastOutput, pole);
        const Sides h = x - low;
        low = low + lowCut * h;
        if constexpr (highCut) {
            high = high + highCutCoefficient * (h - high);
            x = high;
        } else {
            x = h;
        }
        if constexpr (compressing)
            x = run.step(x);
        storeSides(samples + 2 * i, x);
        const Sides magnitude = absSides(x);
        peak = (magnitude > peak ? magnitude : peak) * decay;
    }
    dcSides.finish(dc);
    filter.leftLow = low[0];
    filter.rightLow = low[1];
    // Without the high cut its states keep whatever they held.
    if constexpr (highCut) {
        filter.leftHigh = high[0];
        filter.rightHigh = high[1];
    }
    if constexpr (compressing)
        run.finish(compressor);
    levels[0] = peak[0];
    levels[1] = peak[1];
}

// The master filter's high cut is skipped at a coefficient of exactly 1.0, as its render skips it.
void masterLanes(MasterFilter& filter, DcFilter& dc, Compressor& compressor, float* levels, float* samples, int count,
                 float r)
{
    using Render = void (*)(MasterFilter&, DcFilter&, Compressor&, float*, float*, int, float);
    static constexpr Render renders[5][2] = {
        {masterLanesOf<compressorPeakLinked, false>, masterLanesOf<compressorPeakLinked, true>},
        {masterLanesOf<compressorRmsLinked, false>, masterLanesOf<compressorRmsLinked, true>},
        {masterLanesOf<compressorPeakSeparate, false>, masterLanesOf<compressorPeakSeparate, true>},
        {masterLanesOf<compressorRmsSeparate, false>, masterLanesOf<compressorRmsSeparate, true>},
        {masterLanesOf<masterCompressorOff, false>, masterLanesOf<masterCompressorOff, true>},
    };
    const bool highCut = std::bit_cast<uint32_t>(filter.highCut) != 0x3F800000u;
    const int detector = isOff(compressor) ? masterCompressorOff : compressor.mode & 3;
    renders[detector][highCut ? 1 : 0](filter, dc, compressor, levels, samples, count, r);
}

} // namespace
