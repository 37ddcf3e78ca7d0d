/*
 * Holds the metadata of every stored parameter in three tables (voice, channel, global) and looks
 * rows up in them. The `row` helper and the block macros build each row, and the macros keep the
 * field order of each block's slot namespace. Compile-time checks confirm that every named offset
 * in those namespaces lands on the row of the same section and name, and that the blocks cover
 * their tables to the end. Callers then map section and name to a slot index, and a choice's name
 * to its stored number, without touching the tables directly.
 */
#include "synth/dsp/parameter_layout.h"

#include <initializer_list>
#include <utility>

namespace {

using namespace parameterChoices;

// Short aliases so the table rows and macros can name a kind without qualifying it.
constexpr ParameterKind number = ParameterKind::number;
constexpr ParameterKind choice = ParameterKind::choice;
constexpr ParameterKind flag = ParameterKind::flag;

// Every stored byte takes 0..127; choices and flags may also be written as their numbers.
constexpr ParameterInfo row(const char* section, const char* name, ParameterKind kind, const char* const* choices,
                            uint8_t defaultValue)
{
    // Only the section, name, kind, choice list and default vary between rows; the two fixed
    // fields are 0 and 127, the byte range every parameter shares.
    return {section, name, kind, choices, 0, 127, defaultValue};
}

} // namespace

// Six rows in `oscillatorSlot` order. Transpose and detune default to 64 because the oscillator's
// `set` subtracts 64 from both, so a fresh patch plays at the note's own pitch with no detune.
#define OSCILLATOR(s)                                                                                                  \
    row(s, "mode", choice, oscillatorModes, 0), row(s, "ring", flag, nullptr, 0),                                      \
        row(s, "transpose", number, nullptr, 64), row(s, "detune", number, nullptr, 64),                               \
        row(s, "color", number, nullptr, 64), row(s, "volume", number, nullptr, 100)
// Three rows in `filterSlot` order; the cutoff defaults to the top of the range.
#define FILTER(s)                                                                                                      \
    row(s, "mode", choice, filterModes, 0), row(s, "cutoff", number, nullptr, 127),                                    \
        row(s, "resonance", number, nullptr, 0)
// Four rows in `distortionSlot` order. This block appears in both the voice and the channel table,
// so its check takes the table as an argument.
#define DISTORTION(s)                                                                                                  \
    row(s, "mode", choice, distortionModes, 0), row(s, "inputGain", number, nullptr, 32),                              \
        row(s, "parameter1", number, nullptr, 64), row(s, "parameter2", number, nullptr, 64)
// Six rows in `envelopeSlot` order. The amplification default is a parameter because the two
// envelopes differ: env1 defaults to 100 and env2 to 127.
#define ENVELOPE(s, amplification)                                                                                     \
    row(s, "attack", number, nullptr, 0), row(s, "decay", number, nullptr, 64),                                        \
        row(s, "sustain", number, nullptr, 100), row(s, "sustainTime", number, nullptr, 64),                           \
        row(s, "release", number, nullptr, 64), row(s, "amplification", number, nullptr, amplification)
// Seven rows in `lfoSlot` order. The mode defaults to 3, which the LFO's mode field reads as sine.
#define LFO(s)                                                                                                         \
    row(s, "mode", choice, lfoModes, 3), row(s, "keySync", flag, nullptr, 0),                                          \
        row(s, "envelopeMode", flag, nullptr, 0), row(s, "rate", number, nullptr, 64),                                 \
        row(s, "phase", number, nullptr, 0), row(s, "polarity", choice, polarities, 0),                                \
        row(s, "amplification", number, nullptr, 0)
// Seven rows in `modDelaySlot` order. Most defaults are parameters because the channel's mod delay
// and the global delay start from different settings.
#define MODDELAY(s, amount, feedback, left, right, stereoPhase)                                                        \
    row(s, "amount", number, nullptr, amount), row(s, "feedback", number, nullptr, feedback),                          \
        row(s, "leftDelay", number, nullptr, left), row(s, "rightDelay", number, nullptr, right),                      \
        row(s, "rate", number, nullptr, 0), row(s, "depth", number, nullptr, 0),                                       \
        row(s, "stereoPhase", number, nullptr, stereoPhase)
// Nine rows in `compressorSlot` order. The threshold default is 90 in every use; the other
// defaults come from the caller, since the channel and master compressors differ.
#define COMPRESSOR(s, autoGain, lookahead, ratio, attack, release, outputGain)                                         \
    row(s, "detection", choice, detections, 0), row(s, "stereoLink", choice, stereoLinks, 0),                          \
        row(s, "autoGain", flag, nullptr, autoGain), row(s, "lookahead", number, nullptr, lookahead),                  \
        row(s, "threshold", number, nullptr, 90), row(s, "ratio", number, nullptr, ratio),                             \
        row(s, "attack", number, nullptr, attack), row(s, "release", number, nullptr, release),                        \
        row(s, "outputGain", number, nullptr, outputGain)

// Row order must equal the `voiceSlot` offsets, which the checks below enforce. Adding or moving a
// row means moving the slot constants with it.
constexpr ParameterInfo voiceParameters[voiceParameterCount] = {
    row("voice", "panning", number, nullptr, 64),
    row("voice", "transpose", number, nullptr, 64),
    OSCILLATOR("osc1"),
    OSCILLATOR("osc2"),
    OSCILLATOR("osc3"),
    FILTER("filter1"),
    FILTER("filter2"),
    row("voice", "filterRouting", choice, filterRoutings, 0),
    row("voice", "filterBalance", number, nullptr, 64),
    DISTORTION("distortion"),
    ENVELOPE("env1", 100),
    ENVELOPE("env2", 127),
    LFO("lfo1"),
    LFO("lfo2"),
    row("voice", "keySync", choice, keySyncModes, 0),
};

// Rows follow the `channelSlot` offsets. A patch index past the voice rows lands here, as
// `patchParameterInfo` shows.
constexpr ParameterInfo channelParameters[channelParameterCount] = {
    row("channel", "volume", number, nullptr, 100),
    row("channel", "aux1Receive", number, nullptr, 0),
    row("channel", "aux2Receive", number, nullptr, 0),
    row("channel", "aux1Send", number, nullptr, 0),
    row("channel", "aux2Send", number, nullptr, 0),
    row("channel", "reverbSend", number, nullptr, 0),
    row("channel", "delaySend", number, nullptr, 0),
    row("channel", "effectOrder", choice, effectOrders, 0),
    row("channel", "boost", number, nullptr, 0),
    DISTORTION("channelDistortion"),
    MODDELAY("modDelay", 64, 64, 0, 0, 64),
    COMPRESSOR("compressor", 0, 0, 0, 0, 0, 64),
};

// The global block; the section is only for the checks below, descriptions write "globals".
constexpr ParameterInfo globalParameters[globalParameterCount] = {
    row("globals", "reverbTime", number, nullptr, 42),
    row("globals", "highCut", number, nullptr, 112),
    row("globals", "lowCut", number, nullptr, 32),
    row("globals", "reverbVolume", number, nullptr, 63),
    MODDELAY("globals", 100, 80, 62, 66, 64),
    row("globals", "masterLowCut", number, nullptr, 0),
    row("globals", "masterHighCut", number, nullptr, 121),
    COMPRESSOR("globals", 1, 2, 32, 18, 64, 84),
};

#undef OSCILLATOR
#undef FILTER
#undef DISTORTION
#undef ENVELOPE
#undef LFO
#undef MODDELAY
#undef COMPRESSOR

namespace {

// The named offsets must point at the rows of the same names, in the same order as the tables.
constexpr bool isRow(const ParameterInfo& p, std::string_view section, std::string_view name)
{
    // Both the section and the name must match exactly, case included. The comparison is between
    // `string_view`s, so it can run inside `static_assert`.
    return section == p.section && name == p.name;
}

// Checks one block. Each listed offset must be exactly one past the previous, starting at 0, and
// must name the matching row. The final test then requires the list to reach `count`. For the
// oscillator, offsets 0 to 5 with `count` 6 pass; a slot constant that is duplicated or skips a
// value fails at that entry, and a list stopping short fails the final test.
constexpr bool blockMatches(const ParameterInfo* table, int start, std::string_view section,
                            std::initializer_list<std::pair<int, std::string_view>> fields, int count)
{
    int last = -1;
    for (const auto& [offset, name] : fields) {
        if (offset != last + 1 || !isRow(table[start + offset], section, name))
            return false;
        last = offset;
    }
    return last + 1 == count;
}

// The oscillator block exists only in the voice table, so the table is fixed here. The same holds
// for the filter, envelope and LFO checks.
constexpr bool oscillatorMatches(int start, std::string_view section)
{
    using namespace oscillatorSlot;
    return blockMatches(voiceParameters, start, section,
                        {{mode, "mode"},
                         {ring, "ring"},
                         {transpose, "transpose"},
                         {detune, "detune"},
                         {color, "color"},
                         {volume, "volume"}},
                        count);
}

constexpr bool filterMatches(int start, std::string_view section)
{
    using namespace filterSlot;
    return blockMatches(voiceParameters, start, section, {{mode, "mode"}, {cutoff, "cutoff"}, {resonance, "resonance"}},
                        count);
}

constexpr bool distortionMatches(const ParameterInfo* table, int start, std::string_view section)
{
    using namespace distortionSlot;
    return blockMatches(
        table, start, section,
        {{mode, "mode"}, {inputGain, "inputGain"}, {parameter1, "parameter1"}, {parameter2, "parameter2"}}, count);
}

constexpr bool envelopeMatches(int start, std::string_view section)
{
    using namespace envelopeSlot;
    return blockMatches(voiceParameters, start, section,
                        {{attack, "attack"},
                         {decay, "decay"},
                         {sustain, "sustain"},
                         {sustainTime, "sustainTime"},
                         {release, "release"},
                         {amplification, "amplification"}},
                        count);
}

constexpr bool lfoMatches(int start, std::string_view section)
{
    using namespace lfoSlot;
    return blockMatches(voiceParameters, start, section,
                        {{mode, "mode"},
                         {keySync, "keySync"},
                         {envelopeMode, "envelopeMode"},
                         {rate, "rate"},
                         {phase, "phase"},
                         {polarity, "polarity"},
                         {amplification, "amplification"}},
                        count);
}

// Called for both the channel's mod delay and the global delay, so the table is an argument.
constexpr bool modDelayMatches(const ParameterInfo* table, int start, std::string_view section)
{
    using namespace modDelaySlot;
    return blockMatches(table, start, section,
                        {{amount, "amount"},
                         {feedback, "feedback"},
                         {leftDelay, "leftDelay"},
                         {rightDelay, "rightDelay"},
                         {rate, "rate"},
                         {depth, "depth"},
                         {stereoPhase, "stereoPhase"}},
                        count);
}

constexpr bool compressorMatches(const ParameterInfo* table, int start, std::string_view section)
{
    using namespace compressorSlot;
    return blockMatches(table, start, section,
                        {{detection, "detection"},
                         {stereoLink, "stereoLink"},
                         {autoGain, "autoGain"},
                         {lookahead, "lookahead"},
                         {threshold, "threshold"},
                         {ratio, "ratio"},
                         {attack, "attack"},
                         {release, "release"},
                         {outputGain, "outputGain"}},
                        count);
}

// These checks run at compile time: a slot constant or table row that falls out of step stops the
// build instead of silently reading a neighbouring parameter.
static_assert(isRow(voiceParameters[voiceSlot::panning], "voice", "panning"));
static_assert(isRow(voiceParameters[voiceSlot::transpose], "voice", "transpose"));
static_assert(oscillatorMatches(voiceSlot::oscillators[0], "osc1"));
static_assert(oscillatorMatches(voiceSlot::oscillators[1], "osc2"));
static_assert(oscillatorMatches(voiceSlot::oscillators[2], "osc3"));
static_assert(filterMatches(voiceSlot::filters[0], "filter1"));
static_assert(filterMatches(voiceSlot::filters[1], "filter2"));
static_assert(isRow(voiceParameters[voiceSlot::routing], "voice", "filterRouting"));
static_assert(isRow(voiceParameters[voiceSlot::balance], "voice", "filterBalance"));
static_assert(distortionMatches(voiceParameters, voiceSlot::distortion, "distortion"));
static_assert(envelopeMatches(voiceSlot::envelopes[0], "env1"));
static_assert(envelopeMatches(voiceSlot::envelopes[1], "env2"));
static_assert(lfoMatches(voiceSlot::lfos[0], "lfo1"));
static_assert(lfoMatches(voiceSlot::lfos[1], "lfo2"));
static_assert(isRow(voiceParameters[voiceSlot::keySync], "voice", "keySync"));
// Together with the `keySync` row check, this makes `keySync` the final voice slot, so no slot
// follows the last named row.
static_assert(voiceSlot::keySync + 1 == voiceSlot::count);

static_assert(isRow(channelParameters[channelSlot::volume], "channel", "volume"));
static_assert(isRow(channelParameters[channelSlot::aux1Receive], "channel", "aux1Receive"));
static_assert(isRow(channelParameters[channelSlot::aux2Receive], "channel", "aux2Receive"));
static_assert(isRow(channelParameters[channelSlot::aux1Send], "channel", "aux1Send"));
static_assert(isRow(channelParameters[channelSlot::aux2Send], "channel", "aux2Send"));
static_assert(isRow(channelParameters[channelSlot::reverbSend], "channel", "reverbSend"));
static_assert(isRow(channelParameters[channelSlot::delaySend], "channel", "delaySend"));
static_assert(isRow(channelParameters[channelSlot::effectOrder], "channel", "effectOrder"));
static_assert(isRow(channelParameters[channelSlot::boost], "channel", "boost"));
static_assert(distortionMatches(channelParameters, channelSlot::distortion, "channelDistortion"));
static_assert(modDelayMatches(channelParameters, channelSlot::modDelay, "modDelay"));
static_assert(compressorMatches(channelParameters, channelSlot::compressor, "compressor"));
// The compressor block must end the channel table, so the channel has no trailing slot that no
// check covers.
static_assert(channelSlot::compressor + compressorSlot::count == channelSlot::count);

static_assert(isRow(globalParameters[globalSlot::reverb + reverbSlot::reverbTime], "globals", "reverbTime"));
static_assert(isRow(globalParameters[globalSlot::reverb + reverbSlot::highCut], "globals", "highCut"));
static_assert(isRow(globalParameters[globalSlot::reverb + reverbSlot::lowCut], "globals", "lowCut"));
static_assert(isRow(globalParameters[globalSlot::reverb + reverbSlot::reverbVolume], "globals", "reverbVolume"));
// The reverb's four slots must be followed directly by the delay block, with no gap between them.
static_assert(globalSlot::reverb + reverbSlot::count == globalSlot::delay);
static_assert(modDelayMatches(globalParameters, globalSlot::delay, "globals"));
static_assert(isRow(globalParameters[globalSlot::masterLowCut], "globals", "masterLowCut"));
static_assert(isRow(globalParameters[globalSlot::masterHighCut], "globals", "masterHighCut"));
static_assert(compressorMatches(globalParameters, globalSlot::compressor, "globals"));
// The compressor must end the global table, closing the same kind of gap at the end.
static_assert(globalSlot::compressor + compressorSlot::count == globalSlot::count);

// Folds ASCII capitals only; every other byte is left as it is.
char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive equality for choice names. Strings of different lengths differ at once;
// otherwise the strings are compared byte by byte after folding.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerCase(a[i]) != lowerCase(b[i]))
            return false;
    }
    return true;
}

} // namespace

// Patch indices run through the voice rows first, then the channel rows. Index
// `voiceParameterCount + 2`, for example, reads channel row 2, aux2Receive. The index must already
// be a valid patch index, since neither table is bounds-checked here.
const ParameterInfo& patchParameterInfo(int index)
{
    return index < voiceParameterCount ? voiceParameters[index] : channelParameters[index - voiceParameterCount];
}

// Linear search over the combined patch index space with exact, case-sensitive section and name.
// It returns the first match, or -1 when nothing matches. Global parameters are not searched.
int findPatchSlot(std::string_view section, std::string_view name)
{
    for (int i = 0; i < patchParameterCount; ++i) {
        const ParameterInfo& p = patchParameterInfo(i);
        if (section == p.section && name == p.name)
            return i;
    }
    return -1;
}

// Matches on the name alone, because every global row shares one section. The match is
// case-sensitive and the first hit wins; -1 means not found.
int findGlobalSlot(std::string_view name)
{
    for (int i = 0; i < globalParameterCount; ++i) {
        if (name == globalParameters[i].name)
            return i;
    }
    return -1;
}

// Returns the stored number of a named choice, which is its position in the row's choice list.
// Rows that are not choices always give -1.
int findChoiceValue(const ParameterInfo& parameter, std::string_view name)
{
    if (parameter.kind != ParameterKind::choice)
        return -1;
    // The choice list must end with a null pointer, which is what stops this loop.
    for (int i = 0; parameter.choices[i]; ++i) {
        if (sameName(name, parameter.choices[i]))
            return i;
    }
    // The triangle and the saw are one oscillator mode, shaped by the colour.
    if (parameter.choices == oscillatorModes && sameName(name, "triangle"))
        return 1;
    return -1;
}
