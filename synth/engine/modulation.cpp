#include "synth/engine/modulation.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "synth/engine/image_word.h"
#include "synth/engine/synth_instance.h"

namespace {

// Sources 0..255: velocity, controllers 1..7 of the channel, the voice's envelope and LFO
// outputs (8..11), and every higher number the key, two steps per semitone from note 48.
float sourceValue(const Synth& synth, const Voice& voice, int channel, int source)
{
    if (source == 0)
        return voice.velocity;
    if (source < 8)
        return static_cast<float>(synth.channelControllers[channel][source]);
    if (source < 12)
        return modulationOutput(voice, source & 3);
    return static_cast<float>((voice.note - 48) * 2);
}

// Amount 64 is neutral; 0 gives -1 and 127 gives 0.984375.
float scaledSource(const Synth& synth, const Voice& voice, int channel, const uint8_t* entry)
{
    const float amount = slotFraction(static_cast<float>(static_cast<int>(entry[1]) - 64)) * 2.0f;
    return sourceValue(synth, voice, channel, entry[0]) * amount;
}

#if defined(__SSE2__)
// Eight 16-bit words (bytes widened) as eight floats at slots.
inline void storeWords(float* slots, __m128i words)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_ps(slots, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
    _mm_storeu_ps(slots + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)));
}
#endif

// The patch bytes as the slots' floats, sixteen at a time where the vector unit has the
// unpacking, then eight and four (loads no wider than the bytes left: the patch may end the
// image): each byte widens to a 32-bit integer, whose conversion to float is exact.
void slotsFromBytes(const uint8_t* bytes, float* slots, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        storeWords(slots + i, _mm_unpacklo_epi8(b, zero));
        storeWords(slots + i + 8, _mm_unpackhi_epi8(b, zero));
    }
    if (i + 8 <= count) {
        storeWords(slots + i, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)), zero));
        i += 8;
    }
    if (i + 4 <= count) {
        int32_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
        _mm_storeu_ps(slots + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
        i += 4;
    }
#endif
    for (; i < count; ++i)
        slots[i] = static_cast<float>(bytes[i]);
}

} // namespace

uint32_t programCount(const uint8_t* patchMap) { return readImageWord(patchMap) / 4; }

const uint8_t* channelPatch(const Synth& synth, int channel)
{
    uint32_t program = synth.channelControllers[channel][0];
    if (program >= programCount(synth.patchMap))
        program = 0;
    return synth.patchMap + readImageWord(synth.patchMap + 4 * program);
}

float clampSlot(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits & 0x80000000u)
        return 0.0f;
    if (bits > 0x43000000u)
        return 128.0f;
    return value;
}

void voicePass(Synth& synth, int voice)
{
    const int channel = synth.voiceChannel[voice];
    if (channel < 0)
        return;
    const uint8_t* patch = channelPatch(synth, channel);
    const Voice& source = synth.voices[voice];
    float* slots = synth.voiceParams[voice];
    slotsFromBytes(patch, slots, voiceParameterCount);
    const int entries = patch[patchByte::modulationCount];
    const uint8_t* entry = patch + patchByte::modulation;
    for (int e = 0; e < entries; ++e, entry += 3) {
        const int destination = entry[2];
        if (destination < voiceParameterCount)
            slots[destination] = clampSlot(slots[destination] + scaledSource(synth, source, channel, entry));
    }
    set(synth.voices[voice], slots, synth.rate);
}

void channelPass(Synth& synth, int channel)
{
    const uint8_t* patch = channelPatch(synth, channel);
    // The channel follows the voice it allocated last, whatever that voice does now.
    const Voice& source = synth.voices[synth.channelLastVoice[channel]];
    float* slots = synth.channelParams[channel];
    slotsFromBytes(patch + patchByte::channel, slots, channelParameterCount);
    const int entries = patch[patchByte::modulationCount];
    const uint8_t* entry = patch + patchByte::modulation;
    for (int e = 0; e < entries; ++e, entry += 3) {
        const int slot = entry[2] - patchByte::channel;
        if (slot >= 0 && slot < channelParameterCount)
            slots[slot] = clampSlot(slots[slot] + scaledSource(synth, source, channel, entry));
    }
    set(synth.channels[channel], slots, synth.rate);
}
