// The name tables: one row per patch byte in byte order, so that a row's position is its byte.
#include "song/compile/parameter_names.h"

#include <cctype>

namespace {

const char* const oscillatorModes[] = {"off", "saw", "pulse", "sine", "noise", "fm", "aux1", "aux2", nullptr};
const char* const filterModes[] = {"bypass", "low", "band", "high", "notch", "peak", "ladderLow", "ladderHigh", nullptr};
const char* const filterRoutings[] = {"single", "serial", "parallel", nullptr};
const char* const keySyncModes[] = {"none", "phase", "restart", nullptr};
const char* const distortionModes[] = {"off", "overdrive", "clip", "crusher", "decimator", "filterLow", "filterBand",
                                       "filterHigh", "filterNotch", "filterPeak", "filterLadderLow",
                                       "filterLadderHigh", nullptr};
const char* const lfoModes[] = {"saw", "triangle", "pulse", "sine", "sampleHold", nullptr};
const char* const polarities[] = {"positive", "negative", "bipolar", nullptr};
const char* const effectOrders[] = {"distortionFirst", "modDelayFirst", nullptr};
const char* const detections[] = {"off", "peak", "rms", nullptr};
const char* const stereoLinks[] = {"linked", "separate", nullptr};

constexpr ParameterKind number = ParameterKind::number;
constexpr ParameterKind choice = ParameterKind::choice;
constexpr ParameterKind flag = ParameterKind::flag;

#define OSCILLATOR(s)                                                                                                 \
    {s, "mode", choice, oscillatorModes, 0}, {s, "ring", flag, nullptr, 0}, {s, "transpose", number, nullptr, 64},     \
        {s, "detune", number, nullptr, 64}, {s, "color", number, nullptr, 64}, {s, "volume", number, nullptr, 100}
#define FILTER(s)                                                                                                     \
    {s, "mode", choice, filterModes, 0}, {s, "cutoff", number, nullptr, 127}, {s, "resonance", number, nullptr, 0}
#define DISTORTION(s)                                                                                                 \
    {s, "mode", choice, distortionModes, 0}, {s, "inputGain", number, nullptr, 32},                                   \
        {s, "parameter1", number, nullptr, 64}, {s, "parameter2", number, nullptr, 64}
#define ENVELOPE(s, amplification)                                                                                    \
    {s, "attack", number, nullptr, 0}, {s, "decay", number, nullptr, 64}, {s, "sustain", number, nullptr, 100},       \
        {s, "sustainTime", number, nullptr, 64}, {s, "release", number, nullptr, 64},                                 \
        {s, "amplification", number, nullptr, amplification}
#define LFO(s)                                                                                                        \
    {s, "mode", choice, lfoModes, 3}, {s, "keySync", flag, nullptr, 0}, {s, "envelopeMode", flag, nullptr, 0},        \
        {s, "rate", number, nullptr, 64}, {s, "phase", number, nullptr, 0}, {s, "polarity", choice, polarities, 0},   \
        {s, "amplification", number, nullptr, 0}

const ParameterName patchParameters[patchParameterCount] = {
    {"voice", "panning", number, nullptr, 64},
    {"voice", "transpose", number, nullptr, 64},
    OSCILLATOR("osc1"),
    OSCILLATOR("osc2"),
    OSCILLATOR("osc3"),
    FILTER("filter1"),
    FILTER("filter2"),
    {"voice", "filterRouting", choice, filterRoutings, 0},
    {"voice", "filterBalance", number, nullptr, 64},
    DISTORTION("distortion"),
    ENVELOPE("env1", 100),
    ENVELOPE("env2", 127),
    LFO("lfo1"),
    LFO("lfo2"),
    {"voice", "keySync", choice, keySyncModes, 0},
    {"channel", "volume", number, nullptr, 100},
    {"channel", "aux1Receive", number, nullptr, 0},
    {"channel", "aux2Receive", number, nullptr, 0},
    {"channel", "aux1Send", number, nullptr, 0},
    {"channel", "aux2Send", number, nullptr, 0},
    {"channel", "reverbSend", number, nullptr, 0},
    {"channel", "delaySend", number, nullptr, 0},
    {"channel", "effectOrder", choice, effectOrders, 0},
    {"channel", "boost", number, nullptr, 0},
    DISTORTION("channelDistortion"),
    {"modDelay", "amount", number, nullptr, 64},
    {"modDelay", "feedback", number, nullptr, 64},
    {"modDelay", "leftDelay", number, nullptr, 0},
    {"modDelay", "rightDelay", number, nullptr, 0},
    {"modDelay", "rate", number, nullptr, 0},
    {"modDelay", "depth", number, nullptr, 0},
    {"modDelay", "stereoPhase", number, nullptr, 64},
    {"compressor", "detection", choice, detections, 0},
    {"compressor", "stereoLink", choice, stereoLinks, 0},
    {"compressor", "autoGain", flag, nullptr, 0},
    {"compressor", "lookahead", number, nullptr, 0},
    {"compressor", "threshold", number, nullptr, 90},
    {"compressor", "ratio", number, nullptr, 0},
    {"compressor", "attack", number, nullptr, 0},
    {"compressor", "release", number, nullptr, 0},
    {"compressor", "outputGain", number, nullptr, 64},
};

// The global block, with the values a description that leaves them out gets.
const ParameterName globalParameters[globalParameterCount] = {
    {"globals", "reverbTime", number, nullptr, 42},     {"globals", "highCut", number, nullptr, 112},
    {"globals", "lowCut", number, nullptr, 32},         {"globals", "reverbVolume", number, nullptr, 63},
    {"globals", "amount", number, nullptr, 100},        {"globals", "feedback", number, nullptr, 80},
    {"globals", "leftDelay", number, nullptr, 62},      {"globals", "rightDelay", number, nullptr, 66},
    {"globals", "rate", number, nullptr, 0},            {"globals", "depth", number, nullptr, 0},
    {"globals", "stereoPhase", number, nullptr, 64},    {"globals", "masterLowCut", number, nullptr, 0},
    {"globals", "masterHighCut", number, nullptr, 121}, {"globals", "detection", choice, detections, 0},
    {"globals", "stereoLink", choice, stereoLinks, 0},  {"globals", "autoGain", flag, nullptr, 1},
    {"globals", "lookahead", number, nullptr, 2},       {"globals", "threshold", number, nullptr, 90},
    {"globals", "ratio", number, nullptr, 32},          {"globals", "attack", number, nullptr, 18},
    {"globals", "release", number, nullptr, 64},        {"globals", "outputGain", number, nullptr, 84},
};

const char* const sourceNames[modulationSourceCount] = {"velocity", "controller1", "controller2", "controller3",
                                                        "controller4", "controller5", "controller6", "controller7",
                                                        "env1", "env2", "lfo1", "lfo2", "key"};

// Distortion parameters 1 and 2 mean different things per mode; these are their names by mode
// (off, overdrive, clip, crusher, decimator, then the filter modes).
const char* parameter1Name(int mode)
{
    static const char* const names[] = {"parameter1", "level", "level", "step", "rate"};
    return mode < 5 ? names[mode] : "cutoff";
}
const char* parameter2Name(int mode)
{
    static const char* const names[] = {"parameter2", "bias", "bias", "mask", "parameter2"};
    return mode < 5 ? names[mode] : "resonance";
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isDistortionSection(std::string_view section)
{
    return section == "distortion" || section == "channelDistortion";
}

} // namespace

const ParameterName& patchParameter(int index)
{
    return patchParameters[index];
}

bool isPatchSection(std::string_view section)
{
    for (const ParameterName& p : patchParameters)
        if (section == p.section)
            return true;
    return false;
}

int findPatchParameter(std::string_view section, std::string_view name)
{
    for (int i = 0; i < patchParameterCount; ++i)
        if (section == patchParameters[i].section && name == patchParameters[i].name)
            return i;
    if (isDistortionSection(section)) {
        int first = findPatchParameter(section, "mode");
        for (std::string_view alias : {"level", "step", "rate", "cutoff"})
            if (name == alias)
                return first + 2;
        for (std::string_view alias : {"bias", "mask", "resonance"})
            if (name == alias)
                return first + 3;
    }
    return -1;
}

std::string patchParameterLabel(int index, const uint8_t* patch)
{
    const ParameterName& p = patchParameters[index];
    if (isDistortionSection(p.section)) {
        int first = findPatchParameter(p.section, "mode");
        int mode = patch[first];
        if (index == first + 2)
            return parameter1Name(mode);
        if (index == first + 3)
            return parameter2Name(mode);
    }
    return p.name;
}

std::string parameterValueText(const ParameterName& parameter, uint8_t value)
{
    if (parameter.kind == ParameterKind::flag && value <= 1)
        return value ? "true" : "false";
    if (parameter.kind == ParameterKind::choice) {
        for (int i = 0; parameter.choices[i]; ++i)
            if (i == value)
                return std::string("\"") + parameter.choices[i] + "\"";
    }
    return std::to_string(value);
}

int findChoice(const ParameterName& parameter, std::string_view name)
{
    if (parameter.kind != ParameterKind::choice)
        return -1;
    for (int i = 0; parameter.choices[i]; ++i)
        if (sameName(name, parameter.choices[i]))
            return i;
    // The triangle and the saw are one oscillator mode, shaped by the colour.
    if (parameter.choices == oscillatorModes && sameName(name, "triangle"))
        return 1;
    return -1;
}

std::string modulationSourceName(uint8_t source)
{
    return sourceNames[source < modulationSourceCount ? source : modulationSourceCount - 1];
}

int findModulationSource(std::string_view name)
{
    for (int i = 0; i < modulationSourceCount; ++i)
        if (sameName(name, sourceNames[i]))
            return i;
    return -1;
}

std::string modulationDestinationName(uint8_t destination)
{
    if (destination >= patchParameterCount)
        return "none";
    const ParameterName& p = patchParameters[destination];
    return std::string(p.section) + "." + p.name;
}

int findModulationDestination(std::string_view name)
{
    if (name == "none")
        return patchParameterCount;
    size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return -1;
    return findPatchParameter(name.substr(0, dot), name.substr(dot + 1));
}

const ParameterName& globalParameter(int index)
{
    return globalParameters[index];
}

int findGlobalParameter(std::string_view name)
{
    for (int i = 0; i < globalParameterCount; ++i)
        if (name == globalParameters[i].name)
            return i;
    return -1;
}
