#include "synth/dsp/filter.h"

#include "synth/dsp/parameter_layout.h"

#include "synth/dsp/fast_math.h"

#include <cstring>

namespace {

// The cutoff coefficient grows with rateScale, so at low sample rates it can leave the range in
// which the recursions decay; only then is it pulled back (the state-variable bound is in
// dsp::stableStateVariableFrequency). Each ladder stage's pole is 1 - 2p: a gain p of 1 or more
// no longer decays.
constexpr float stableLadderGain = 0.99f;
// The cubic soft clip of the ladder's last stage, v - v^3/6, limits only while v^2 <= 12; beyond
// that it amplifies, and fed back through the resonance it runs away to infinity. Holding v
// inside keeps the last stage within +-sqrt(12) whatever the input; a ladder that stays finite
// never reaches the limit.
constexpr float softClipLimit = 3.46410162f; // sqrt(12)

using RenderMode = void (*)(Filter&, const float*, float*, int);

// The stride is applied here too so that one side of an interleaved stereo buffer is copied
// only onto its own side.
void renderBypass(Filter& f, const float* source, float* destination, int count)
{
    if (source == destination)
        return;
    const int stride = f.stride;
    if (stride == 1) {
        std::memmove(destination, source, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    for (int n = 0; n < count; ++n)
        destination[n * stride] = source[n * stride];
}

enum class Output { low, band, high, notch, peak };

// Two passes of the state-variable filter per sample on the same input. antiDenormal rides on
// the input and is taken out once from the low-pass update, which keeps the states from
// decaying into denormals when the input falls silent.
template <Output Kind>
void renderStateVariable(Filter& f, const float* source, float* destination, int count)
{
    const float frequency = f.frequency;
    const float damping = f.damping;
    const int stride = f.stride;
    float low = f.low;
    float band = f.band;
    for (int n = 0; n < count; ++n) {
        const float x = source[n * stride] + antiDenormal;
        low = low + (frequency * band - antiDenormal);
        float high = (x - damping * band) - low;
        band = band + frequency * high;
        low = low + frequency * band;
        high = (x - damping * band) - low;
        band = band + frequency * high;
        float y;
        if constexpr (Kind == Output::low)
            y = low;
        else if constexpr (Kind == Output::band)
            y = band;
        else if constexpr (Kind == Output::high)
            y = high;
        else if constexpr (Kind == Output::notch)
            y = high + low;
        else
            y = (high + band) + low;
        destination[n * stride] = y;
    }
    f.low = low;
    f.band = band;
}

// Four one-pole stages, each averaging its input with the previous input, run twice per
// sample; the last stage is soft-clipped by a cubic.
template <bool HighPass>
void renderLadder(Filter& f, const float* source, float* destination, int count)
{
    const float gain = f.ladderGain;
    const float feedback = f.ladderFeedback;
    const float resonance = f.ladderResonance;
    const int stride = f.stride;
    float s0 = f.ladder0, s1 = f.ladder1, s2 = f.ladder2, s3 = f.ladder3, s4 = f.ladder4;
    for (int n = 0; n < count; ++n) {
        const float x = source[n * stride];
        for (int pass = 0; pass < 2; ++pass) {
            const float in = (x + antiDenormal) - resonance * s4;
            const float new1 = (in + s0) * gain + s1 * feedback;
            const float new2 = (new1 + s1) * gain + s2 * feedback;
            const float new3 = (new2 + s2) * gain + s3 * feedback;
            float new4 = (new3 + s3) * gain + s4 * feedback;
            new4 = new4 > softClipLimit ? softClipLimit : new4 < -softClipLimit ? -softClipLimit : new4;
            new4 = (new4 - new4 * new4 * new4 * 0.16666667f) - antiDenormal;
            s1 = new1;
            s2 = new2;
            s3 = new3;
            s4 = new4;
            s0 = x;
        }
        destination[n * stride] = HighPass ? x - s4 : s4;
    }
    f.ladder0 = s0;
    f.ladder1 = s1;
    f.ladder2 = s2;
    f.ladder3 = s3;
    f.ladder4 = s4;
}

constexpr RenderMode modeRenders[8] = {
    renderBypass,
    renderStateVariable<Output::low>,
    renderStateVariable<Output::band>,
    renderStateVariable<Output::high>,
    renderStateVariable<Output::notch>,
    renderStateVariable<Output::peak>,
    renderLadder<false>,
    renderLadder<true>,
};

} // namespace

void initialise(Filter& filter)
{
    filter.low = 0.0f;
    filter.band = 0.0f;
    filter.ladder0 = 0.0f;
    filter.ladder1 = 0.0f;
    filter.ladder2 = 0.0f;
    filter.ladder3 = 0.0f;
    filter.ladder4 = 0.0f;
    filter.stride = 1;
    forget(filter.lastInputs);
}

void set(Filter& filter, const float* parameters, const SampleRateConstants& rate)
{
    // Mode, cutoff and resonance, and the rate scale.
    static_assert(filterSlot::mode == 0 && filterSlot::cutoff == 1 && filterSlot::resonance == 2);
    if (unchanged(filter.lastInputs, parameters, rate.rateScale))
        return;
    filter.mode = dsp::roundToInt(parameters[filterSlot::mode]);
    const float c = dsp::exp2Span10(slotFraction(parameters[filterSlot::cutoff])) * rate.rateScale;
    const float resonance = slotFraction(parameters[filterSlot::resonance]);
    // The kind is chosen on the mode as a signed byte; each kind keeps the other's coefficients.
    if (static_cast<int8_t>(filter.mode) < 6) {
        const float damping = 1.0f - resonance;
        filter.frequency = dsp::stableStateVariableFrequency(c, damping);
        filter.damping = damping;
        return;
    }
    const float k = c * 0.5f * 0.5f;
    const float t = 1.0f - k;
    float p = k + 0.8f * k * t;
    if (!(p < 1.0f))
        p = stableLadderGain;
    filter.ladderGain = p;
    filter.ladderFeedback = 1.0f - 2.0f * p;
    filter.ladderResonance = 4.0f * resonance * (1.0f + 0.5f * t * (k + 5.6f * (t * t)));
}

void render(Filter& filter, const float* source, float* destination, int count)
{
    modeRenders[filter.mode & 7](filter, source, destination, count);
}
