// The layout of a patch and of the global block, written down once: every voice, channel and
// global parameter with its slot, name, value range and default. The components read their
// slots through the named offsets below, the patch map and the song compiler read names and
// defaults from the tables, and the static_asserts at the end tie the offsets to the tables.
#pragma once

#include <cstdint>
#include <string_view>

// How a parameter's value is written in a description.
enum class ParameterKind : uint8_t {
    number, // a plain value
    choice, // a name from the parameter's list (or its number)
    flag,   // true / false (or 0 / 1)
};

struct ParameterInfo {
    const char* section; // "osc1", "channel", "globals", ...
    const char* name;    // "mode", "cutoff", ...
    ParameterKind kind;
    const char* const* choices; // choice names indexed by value, ended by nullptr
    uint8_t minimum;            // the stored byte's range
    uint8_t maximum;
    uint8_t defaultValue; // what a description that leaves the parameter out gets
};

// A slot value 0..128 as a fraction of 128, the scale most parameters take. A division by a
// power of two is exact, so this gives the same bits however the scaling was spelled.
constexpr float slotFraction(float value) { return value * (1.0f / 128.0f); }

// Offsets of each component's parameters inside its block, in the order of the tables.
namespace oscillatorSlot {
constexpr int mode = 0, ring = 1, transpose = 2, detune = 3, color = 4, volume = 5, count = 6;
}
namespace filterSlot {
constexpr int mode = 0, cutoff = 1, resonance = 2, count = 3;
}
namespace distortionSlot {
constexpr int mode = 0, inputGain = 1, parameter1 = 2, parameter2 = 3, count = 4;
}
namespace envelopeSlot {
constexpr int attack = 0, decay = 1, sustain = 2, sustainTime = 3, release = 4, amplification = 5, count = 6;
}
namespace lfoSlot {
constexpr int mode = 0, keySync = 1, envelopeMode = 2, rate = 3, phase = 4, polarity = 5, amplification = 6, count = 7;
}
namespace modDelaySlot {
constexpr int amount = 0, feedback = 1, leftDelay = 2, rightDelay = 3, rate = 4, depth = 5, stereoPhase = 6, count = 7;
}
namespace compressorSlot {
constexpr int detection = 0, stereoLink = 1, autoGain = 2, lookahead = 3, threshold = 4, ratio = 5, attack = 6,
              release = 7, outputGain = 8, count = 9;
}
namespace reverbSlot {
constexpr int reverbTime = 0, highCut = 1, lowCut = 2, reverbVolume = 3, count = 4;
}

// A voice's row of slots.
namespace voiceSlot {
constexpr int panning = 0;
constexpr int transpose = 1;
constexpr int oscillators[3] = {2, 8, 14};
constexpr int filters[2] = {20, 23};
constexpr int routing = 26;
constexpr int balance = 27;
constexpr int distortion = 28;
constexpr int envelopes[2] = {32, 38};
constexpr int lfos[2] = {44, 51};
constexpr int keySync = 58;
constexpr int count = 59;
} // namespace voiceSlot

// A channel strip's row of slots.
namespace channelSlot {
constexpr int volume = 0;
constexpr int aux1Receive = 1;
constexpr int aux2Receive = 2;
constexpr int aux1Send = 3;
constexpr int aux2Send = 4;
constexpr int reverbSend = 5;
constexpr int delaySend = 6;
constexpr int effectOrder = 7;
constexpr int boost = 8;
constexpr int distortion = 9;
constexpr int modDelay = 13;
constexpr int compressor = 20;
constexpr int count = 29;
} // namespace channelSlot

// The global block of a song.
namespace globalSlot {
constexpr int reverb = 0;
constexpr int delay = 4;
constexpr int masterLowCut = 11;
constexpr int masterHighCut = 12;
constexpr int compressor = 13;
constexpr int count = 22;
} // namespace globalSlot

// A patch in the patch map: the voice row, the channel row, the polyphony, then the modulation
// list (a count and three bytes per entry: source, amount, destination).
namespace patchByte {
constexpr int voice = 0;
constexpr int channel = voiceSlot::count; // modulation destinations from here on are channel slots
constexpr int polyphony = channel + channelSlot::count;
constexpr int modulationCount = polyphony + 1;
constexpr int modulation = modulationCount + 1;
constexpr int parameterCount = polyphony; // voice and channel slots
} // namespace patchByte

constexpr int voiceParameterCount = voiceSlot::count;
constexpr int channelParameterCount = channelSlot::count;
constexpr int globalParameterCount = globalSlot::count;
constexpr int patchParameterCount = patchByte::parameterCount;

namespace parameterChoices {
inline constexpr const char* oscillatorModes[] = {"off", "saw",  "pulse", "sine", "noise",
                                                  "fm",  "aux1", "aux2",  nullptr};
inline constexpr const char* filterModes[] = {"bypass", "low",       "band",       "high", "notch",
                                              "peak",   "ladderLow", "ladderHigh", nullptr};
inline constexpr const char* filterRoutings[] = {"single", "serial", "parallel", nullptr};
inline constexpr const char* keySyncModes[] = {"none", "phase", "restart", nullptr};
inline constexpr const char* distortionModes[] = {
    "off",        "overdrive",   "clip",       "crusher",         "decimator",        "filterLow", "filterBand",
    "filterHigh", "filterNotch", "filterPeak", "filterLadderLow", "filterLadderHigh", nullptr};
inline constexpr const char* lfoModes[] = {"saw", "triangle", "pulse", "sine", "sampleHold", nullptr};
inline constexpr const char* polarities[] = {"positive", "negative", "bipolar", nullptr};
inline constexpr const char* effectOrders[] = {"distortionFirst", "modDelayFirst", nullptr};
inline constexpr const char* detections[] = {"off", "peak", "rms", nullptr};
inline constexpr const char* stereoLinks[] = {"linked", "separate", nullptr};
} // namespace parameterChoices

// Rows in slot order: a row's position in its table is its slot.
extern const ParameterInfo voiceParameters[voiceParameterCount];
extern const ParameterInfo channelParameters[channelParameterCount];
extern const ParameterInfo globalParameters[globalParameterCount];

// Patch byte i: voice slots 0..58, then channel slots 59..87.
const ParameterInfo& patchParameterInfo(int index);
// The patch byte of section.name, or -1.
int findPatchSlot(std::string_view section, std::string_view name);
// The global slot of name, or -1.
int findGlobalSlot(std::string_view name);
// A choice by name (letter case ignored), -1 if there is none; "triangle" is the saw mode.
int findChoiceValue(const ParameterInfo& parameter, std::string_view name);
