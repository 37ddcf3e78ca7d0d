/*
 * Gives each lane path a printable name, and holds the one-sample overdrive and sine loops that
 * every instruction set's lane renders fall back on when a vector cannot be rounded in lanes.
 */
#include "synth/dsp/lane_kernels.h"

#include "synth/dsp/fast_math.h"

namespace {

// Indexed by the LanePath value, so the order must follow the enum: scalar 0, sse2 1, avx2 2,
// avx512 3.
constexpr const char* pathNames[lanePathCount] = {"scalar", "sse2", "avx2", "avx512"};

} // namespace

const char* lanePathName(LanePath path)
{
    const int p = static_cast<int>(path);
    // A value outside 0 to 3, such as a cast 4 or -1, gets "unknown" instead of reading past the
    // table.
    return p >= 0 && p < lanePathCount ? pathNames[p] : "unknown";
}

void overdriveOneByOne(Distortion* const* distortions, const float* inputs, float* frame, int lanes)
{
    for (int k = 0; k < lanes; ++k) {
        // A lane without a record keeps whatever frame already holds there.
        if (distortions[k])
            frame[k] = dsp::atanFast(inputs[k]) * distortions[k]->outputGain;
    }
}

void sineOneByOne(const float* angles, float volume, float* values, int lanes)
{
    for (int k = 0; k < lanes; ++k)
        values[k] = volume * dsp::sineFast(angles[k]);
}
