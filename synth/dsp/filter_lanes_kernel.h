// The lane renders of the ladder and the state-variable filter, for a lane count chosen by the
// file that includes this one, once per instruction set. Everything here is file-local so that
// code compiled for a wider instruction set never stands in for a narrower one's at link time.
#pragma once

#include <cstring>

#include "synth/dsp/filter.h"

namespace {

// The same constants as the one-filter render in filter.cpp.
constexpr float laneAntiDenormal = 0x1p-18f;
constexpr float laneSoftClipLimit = 3.46410162f;
constexpr float laneOneSixth = 0.16666667f;

template <int Lanes>
struct LaneTypes {
    // The vector extension counts size in bytes, so 4 * Lanes bytes holds Lanes floats: 4 lanes
    // give 16 bytes, 8 give 32, 16 give 64. Int has the same width, so a comparison mask lines up
    // lane for lane with Float.
    typedef float Float __attribute__((vector_size(4 * Lanes)));
    typedef int32_t Int __attribute__((vector_size(4 * Lanes)));
};

template <int Lanes>
inline typename LaneTypes<Lanes>::Float loadLanes(const float* p)
{
    typename LaneTypes<Lanes>::Float v;
    // Copying through memcpy puts no alignment demand on p; Lanes consecutive floats are read.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int Lanes>
inline void storeLanes(float* p, typename LaneTypes<Lanes>::Float v)
{
    std::memcpy(p, &v, sizeof v);
}

// Copies one field of every lane's filter into a vector; unused lanes get 0.
template <int Lanes, typename Field>
inline typename LaneTypes<Lanes>::Float gatherField(Filter* const* filters, Field field)
{
    float values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = filters[k] ? filters[k]->*field : 0.0f;
    return loadLanes<Lanes>(values);
}

template <int Lanes, typename Field>
inline void scatterField(Filter* const* filters, Field field, typename LaneTypes<Lanes>::Float v)
{
    float values[Lanes];
    storeLanes<Lanes>(values, v);
    for (int k = 0; k < Lanes; ++k) {
        if (filters[k])
            filters[k]->*field = values[k];
    }
}

// All bits set in the lanes whose filter mode (low 3 bits) is mode.
template <int Lanes>
inline typename LaneTypes<Lanes>::Int modeMask(Filter* const* filters, int32_t mode)
{
    int32_t values[Lanes];
    for (int k = 0; k < Lanes; ++k)
        values[k] = filters[k] && (filters[k]->mode & 7) == mode ? -1 : 0;
    typename LaneTypes<Lanes>::Int v;
    std::memcpy(&v, values, sizeof v);
    return v;
}

template <int Lanes>
void ladderLanes(Filter* const* filters, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    // Coefficients and states are read once per call, so set must have run on each filter before
    // its lanes render. Sample n of lane k lives at block[n * Lanes + k] and is overwritten in
    // place.
    const F gain = gatherField<Lanes>(filters, &Filter::ladderGain);
    const F feedback = gatherField<Lanes>(filters, &Filter::ladderFeedback);
    const F resonance = gatherField<Lanes>(filters, &Filter::ladderResonance);
    // Only mode 7 lanes output high-pass; every other lane, whatever its mode, outputs the
    // low-pass s4.
    const I highPass = modeMask<Lanes>(filters, 7);
    F s0 = gatherField<Lanes>(filters, &Filter::ladder0);
    F s1 = gatherField<Lanes>(filters, &Filter::ladder1);
    F s2 = gatherField<Lanes>(filters, &Filter::ladder2);
    F s3 = gatherField<Lanes>(filters, &Filter::ladder3);
    F s4 = gatherField<Lanes>(filters, &Filter::ladder4);
    const F limit = F{} + laneSoftClipLimit;
    const F negativeLimit = F{} - laneSoftClipLimit;
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        const F x = loadLanes<Lanes>(frame);
        for (int pass = 0; pass < 2; ++pass) {
            // Same steps and order as renderLadder in filter.cpp, run on all lanes at once.
            const F in = (x + laneAntiDenormal) - resonance * s4;
            const F new1 = (in + s0) * gain + s1 * feedback;
            const F new2 = (new1 + s1) * gain + s2 * feedback;
            const F new3 = (new2 + s2) * gain + s3 * feedback;
            F new4 = (new3 + s3) * gain + s4 * feedback;
            // Clamping before the cubic keeps each lane's last stage within plus or minus
            // sqrt(12), as in the one-filter render.
            new4 = new4 > limit ? limit : new4 < negativeLimit ? negativeLimit : new4;
            new4 = (new4 - new4 * new4 * new4 * laneOneSixth) - laneAntiDenormal;
            s1 = new1;
            s2 = new2;
            s3 = new3;
            s4 = new4;
            // s0 keeps the raw input, so the second pass averages the first stage with this sample
            // again.
            s0 = x;
        }
        storeLanes<Lanes>(frame, highPass ? x - s4 : s4);
    }
    scatterField<Lanes>(filters, &Filter::ladder0, s0);
    scatterField<Lanes>(filters, &Filter::ladder1, s1);
    scatterField<Lanes>(filters, &Filter::ladder2, s2);
    scatterField<Lanes>(filters, &Filter::ladder3, s3);
    scatterField<Lanes>(filters, &Filter::ladder4, s4);
}

template <int Lanes>
void stateVariableLanes(Filter* const* filters, float* block, int count)
{
    using F = typename LaneTypes<Lanes>::Float;
    using I = typename LaneTypes<Lanes>::Int;
    const F frequency = gatherField<Lanes>(filters, &Filter::frequency);
    const F damping = gatherField<Lanes>(filters, &Filter::damping);
    // Modes 1 to 4 each have a mask; a lane matching none of them, for example a mode 5 peak lane
    // with all four masks 0, falls through to (high + band) + low.
    const I lowPass = modeMask<Lanes>(filters, 1);
    const I bandPass = modeMask<Lanes>(filters, 2);
    const I highPass = modeMask<Lanes>(filters, 3);
    const I notch = modeMask<Lanes>(filters, 4);
    F low = gatherField<Lanes>(filters, &Filter::low);
    F band = gatherField<Lanes>(filters, &Filter::band);
    for (int n = 0; n < count; ++n) {
        float* frame = block + n * Lanes;
        // antiDenormal rides on the input here and is taken out once in the next line's low
        // update.
        const F x = loadLanes<Lanes>(frame) + laneAntiDenormal;
        low = low + (frequency * band - laneAntiDenormal);
        F high = (x - damping * band) - low;
        band = band + frequency * high;
        low = low + frequency * band;
        high = (x - damping * band) - low;
        band = band + frequency * high;
        // The masks are tested in this order, so a lane takes the first output whose mask is set.
        const F y = lowPass    ? low
                    : bandPass ? band
                    : highPass ? high
                    : notch    ? high + low
                               : (high + band) + low;
        storeLanes<Lanes>(frame, y);
    }
    scatterField<Lanes>(filters, &Filter::low, low);
    scatterField<Lanes>(filters, &Filter::band, band);
}

template <int Lanes>
const FilterLanes* laneRenders()
{
    // Being file-local, each including file gets its own table for its lane count, and the
    // returned pointer stays valid for the whole program.
    static constexpr FilterLanes renders = {Lanes, ladderLanes<Lanes>, stateVariableLanes<Lanes>};
    return &renders;
}

} // namespace
