/*
 * Takes a voice from start-up through a parameter change and a note to its sound in a channel.
 * initialise resets every part, and set turns the parameter block into transpose, pan and balance
 * values before giving each part its own slice of that block. noteOn arms both envelopes and,
 * depending on keySync, resets phases or the whole voice. tick advances the envelopes and LFOs,
 * then rampGain sets the gain slope that mixInto follows. render builds the mono signal from
 * oscillators, filters in the chosen routing, distortion and DC filter, then adds it panned into
 * the stereo channel.
 */
#include "synth/dsp/voice.h"

#include "synth/dsp/fast_math.h"

#include <cmath>
#include <cstring>

namespace {

// routingOf compares these values against the routing's low byte; any other value means serial.
constexpr int32_t routingSingle = 0;
constexpr int32_t routingParallel = 2;

// Both set and noteOn call this, so a change to either the note or the transpose reaches all three
// oscillators.
void setOscillatorNotes(Voice& voice)
{
    // Example: note 60 with a transpose parameter of 76 gives a transpose of 12, so the
    // oscillators play note 72.
    const float note = static_cast<float>(voice.note) + voice.transpose;
    for (Oscillator& oscillator : voice.oscillators)
        oscillator.note = note;
}

// Filter 2 reads the oscillator sum into the second buffer while filter 1 works in place; the
// balance weights the two results.
void filterParallel(Voice& voice, const VoiceBuffers& buffers, int count)
{
    float* mix = buffers.voiceBuffer;
    float* second = buffers.secondVoiceBuffer;
    // Filter 2 has to run first: filter 1 overwrites mix in place, so in the other order filter 2
    // would read filter 1's output instead of the oscillator sum.
    render(voice.filters[1], mix, second, count);
    render(voice.filters[0], mix, mix, count);
    mixParallelOutputs(voice, mix, second, count);
}

} // namespace

void initialise(Voice& voice, const LfoSeed& seed)
{
    for (int i = 0; i < 3; ++i)
        initialise(voice.oscillators[i], i);
    for (Envelope& envelope : voice.envelopes)
        initialise(envelope);
    for (Filter& filter : voice.filters)
        initialise(filter);
    for (LFO& lfo : voice.lfos)
        initialise(lfo, seed);
    initialise(voice.distortion);
    initialise(voice.dcFilter);
}

void set(Voice& voice, const float* parameters, const SampleRateConstants& rate)
{
    voice.transpose = parameters[voiceSlot::transpose] - 64.0f;
    setOscillatorNotes(voice);
    voice.routing = dsp::roundToInt(parameters[voiceSlot::routing]);
    voice.keySync = dsp::roundToInt(parameters[voiceSlot::keySync]);

    const float x = slotFraction(parameters[voiceSlot::panning]);
    // Equal-power pan: panLeft² + panRight² = 1 for any x in 0..1, so x = 0.5 gives about 0.707 on
    // each side.
    voice.panLeft = std::sqrt(1.0f - x);
    voice.panRight = std::sqrt(x);

    // The sign test takes the rounded balance, so a balance just below 64 still takes the
    // filter 1 branch, where its small negative b lifts filter 1's weight a hair above 1.
    const float b = parameters[voiceSlot::balance] - 64.0f;
    if (dsp::roundToInt(b) >= 0) {
        // 0.015625 is 1/64. A balance parameter of 96 gives b = 32 and filter 1 a weight of 0.5; a
        // parameter of 32 gives b = -32, which puts filter 2 at 0.5 instead.
        voice.filter1Gain = 1.0f - b * 0.015625f;
        voice.filter2Gain = 1.0f;
    } else {
        voice.filter1Gain = 1.0f;
        voice.filter2Gain = 1.0f + b * 0.015625f;
    }

    // Each part reads its own block of parameters, found at the offsets in voiceSlot.
    for (int i = 0; i < 3; ++i)
        set(voice.oscillators[i], parameters + voiceSlot::oscillators[i], rate);
    for (int i = 0; i < 2; ++i)
        set(voice.envelopes[i], parameters + voiceSlot::envelopes[i]);
    for (int i = 0; i < 2; ++i)
        set(voice.filters[i], parameters + voiceSlot::filters[i], rate);
    for (int i = 0; i < 2; ++i)
        set(voice.lfos[i], parameters + voiceSlot::lfos[i]);
    set(voice.distortion, parameters + voiceSlot::distortion, rate);
}

void noteOn(Voice& voice, int32_t note, int32_t velocity, const SampleRateConstants& rate)
{
    voice.note = note;
    setOscillatorNotes(voice);
    voice.velocity = static_cast<float>(velocity);
    voice.gate = 1;
    voice.envelopes[0].state = envelopeAttack;
    voice.envelopes[1].state = envelopeAttack;
    // Any nonzero keySync restarts the oscillator phases. A low byte of 2 also starts the
    // envelopes, the gain and the filter and distortion state from zero.
    if (voice.keySync != 0) {
        for (Oscillator& oscillator : voice.oscillators)
            oscillator.phase = 0;
        if ((voice.keySync & 0xFF) == 2) {
            voice.envelopes[0].level = 0.0f;
            voice.envelopes[1].level = 0.0f;
            voice.gain = 0.0f;
            for (int i = 0; i < 3; ++i)
                initialise(voice.oscillators[i], i);
            initialise(voice.filters[0]);
            initialise(voice.filters[1]);
            initialise(voice.distortion);
        }
    }
    // This runs after setOscillatorNotes and after any full reset, so the pitch follows the new
    // note.
    for (Oscillator& oscillator : voice.oscillators)
        updatePitch(oscillator, rate);
    keySync(voice.lfos[0]);
    keySync(voice.lfos[1]);
    // The DC filter is cleared on every note, whatever keySync holds.
    initialise(voice.dcFilter);
}

void noteOff(Voice& voice) { voice.gate = 0; }

void tick(Voice& voice, const SampleRateConstants& rate)
{
    tick(voice.envelopes[0], voice.gate);
    tick(voice.envelopes[1], voice.gate);
    tick(voice.lfos[0]);
    tick(voice.lfos[1]);
    // Goes last because it reads the envelope output that the tick above has just produced.
    rampGain(voice, rate);
}

void rampGain(Voice& voice, const SampleRateConstants& rate)
{
    // Over the coming frame the gain moves in a straight line to envelope 1's output / 128.
    voice.gainIncrement = (slotFraction(voice.envelopes[0].output) - voice.gain) * rate.frameLengthInverse;
}

void renderSource(Voice& voice, const VoiceBuffers& buffers, int count, const SampleRateConstants& rate)
{
    float* mono = buffers.voiceBuffer;
    // Cleared so the oscillators start from silence on every call.
    std::memset(mono, 0, sizeof(float) * static_cast<size_t>(count));
    for (Oscillator& oscillator : voice.oscillators)
        render(oscillator, mono, count, buffers.auxBus1, buffers.auxBus2);

    const VoiceRouting routing = routingOf(voice);
    if (routing == VoiceRouting::parallel) {
        filterParallel(voice, buffers, count);
    } else {
        // Single routing stops after filter 1; serial routing sends filter 1's output through
        // filter 2 in place.
        render(voice.filters[0], mono, mono, count);
        if (routing == VoiceRouting::serial)
            render(voice.filters[1], mono, mono, count);
    }
    renderAfterFilters(voice, mono, count, rate);
}

void renderAfterFilters(Voice& voice, float* mono, int count, const SampleRateConstants& rate)
{
    renderMono(voice.distortion, mono, mono, count);
    renderMono(voice.dcFilter, mono, mono, count, rate);
}

void mixInto(Voice& voice, const float* mono, float* channelBuffer, int count)
{
    // Every rendering voice adds antiDenormal to both sides, which keeps the channel effects
    // downstream out of denormals even when the voice is silent.
    const float panLeft = voice.panLeft;
    const float panRight = voice.panRight;
    const float increment = voice.gainIncrement;
    float gain = voice.gain;
    float* out = channelBuffer;
    // The gain steps once per sample and is written back afterwards, so the next block carries on
    // from where this one stopped. The channel is interleaved stereo and the voice adds to what is
    // already there.
    for (int n = 0; n < count; ++n) {
        const float s = mono[n] * gain;
        gain = gain + increment;
        out[2 * n] = (s * panLeft + antiDenormal) + out[2 * n];
        out[2 * n + 1] = (s * panRight + antiDenormal) + out[2 * n + 1];
    }
    voice.gain = gain;
}

void render(Voice& voice, const VoiceBuffers& buffers, int count, const SampleRateConstants& rate)
{
    renderSource(voice, buffers, count, rate);
    mixInto(voice, buffers.voiceBuffer, buffers.channelBuffer, count);
}

void mixParallelOutputs(const Voice& voice, float* mix, const float* second, int count, int stride)
{
    const float gain1 = voice.filter1Gain;
    const float gain2 = voice.filter2Gain;
    // The stride lets mix be one column of an interleaved lane block while second stays
    // contiguous.
    for (int n = 0; n < count; ++n)
        mix[n * stride] = mix[n * stride] * gain1 + second[n] * gain2;
}

VoiceRouting routingOf(const Voice& voice)
{
    // Only the low byte chooses the routing.
    const int32_t routing = voice.routing & 0xFF;
    return routing == routingParallel ? VoiceRouting::parallel
           : routing == routingSingle ? VoiceRouting::single
                                      : VoiceRouting::serial;
}

bool readsAuxBuses(const Voice& voice)
{
    for (const Oscillator& oscillator : voice.oscillators) {
        // Only the low three bits choose the oscillator mode.
        const int32_t mode = oscillator.mode & 7;
        if (mode == oscillatorMode::aux1 || mode == oscillatorMode::aux2)
            return true;
    }
    return false;
}

// Only the amplitude envelope decides when the voice is done; envelope 2 may still be running.
bool isFinished(const Voice& voice) { return voice.envelopes[0].state == envelopeOff; }

float modulationOutput(const Voice& voice, int index)
{
    // The index wraps every four; for example, 9 gives 1 and so envelope 2.
    switch (index & 3) {
    case 0:
        return voice.envelopes[0].output;
    case 1:
        return voice.envelopes[1].output;
    case 2:
        return voice.lfos[0].output;
    default:
        return voice.lfos[1].output;
    }
}
