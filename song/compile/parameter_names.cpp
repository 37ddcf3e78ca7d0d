// Names for the description language and --dump, over the rows of the parameter layout.
#include "song/compile/parameter_names.h"

#include <cctype>

namespace {

const char* const sourceNames[modulationSourceCount] = {
    "velocity",    "controller1", "controller2", "controller3", "controller4", "controller5", "controller6",
    "controller7", "env1",        "env2",        "lfo1",        "lfo2",        "key"};

// Distortion parameters 1 and 2 mean different things per mode; these are their names by mode
// (off, overdrive, clip, crusher, decimator, then the filter modes).
const char* parameter1Name(int mode)
{
    // Indexed by distortion mode 0..4; modes 5 and above are the filter modes and all use
    // "cutoff".
    static const char* const names[] = {"parameter1", "level", "level", "step", "rate"};
    return mode < 5 ? names[mode] : "cutoff";
}
const char* parameter2Name(int mode)
{
    // Same indexing as parameter1Name; filter modes use "resonance".
    static const char* const names[] = {"parameter2", "bias", "bias", "mask", "parameter2"};
    return mode < 5 ? names[mode] : "resonance";
}

// Comparison that ignores letter case; strings of different length never match. The characters
// pass through unsigned char because std::tolower is undefined on negative values.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isDistortionSection(std::string_view section) { return section == "distortion" || section == "channelDistortion"; }

} // namespace

const ParameterName& patchParameter(int index) { return patchParameterInfo(index); }

bool isPatchSection(std::string_view section)
{
    for (int i = 0; i < patchParameterCount; ++i)
        if (section == patchParameterInfo(i).section)
            return true;
    return false;
}

// The exact name is tried first. In a distortion section the mode-dependent names are then mapped
// to offsets from the mode byte: mode + 2 for parameter 1, mode + 3 for parameter 2. E.g.
// "distortion", "cutoff" gives the index of distortion.mode plus 2.
int findPatchParameter(std::string_view section, std::string_view name)
{
    const int slot = findPatchSlot(section, name);
    if (slot >= 0)
        return slot;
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

// patch must hold all patchParameterCount bytes in patch-byte order, since the distortion mode is
// read from it at the mode byte's index.
std::string patchParameterLabel(int index, const uint8_t* patch)
{
    const ParameterName& p = patchParameterInfo(index);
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
    // A flag value above 1 has no true/false form and falls through to the plain number.
    if (parameter.kind == ParameterKind::flag && value <= 1)
        return value ? "true" : "false";
    if (parameter.kind == ParameterKind::choice) {
        // choices ends with a null pointer; a value beyond the last choice is printed as a number.
        for (int i = 0; parameter.choices[i]; ++i)
            if (i == value)
                return std::string("\"") + parameter.choices[i] + "\"";
    }
    return std::to_string(value);
}

int findChoice(const ParameterName& parameter, std::string_view name) { return findChoiceValue(parameter, name); }

std::string modulationSourceName(uint8_t source)
{
    // Out-of-range source bytes take the last name, "key": source 200 prints as "key".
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
    const ParameterName& p = patchParameterInfo(destination);
    return std::string(p.section) + "." + p.name;
}

int findModulationDestination(std::string_view name)
{
    // "none" maps to patchParameterCount, one past the last patch byte.
    if (name == "none")
        return patchParameterCount;
    // The text splits at its first dot: "distortion.level" looks up section "distortion", name
    // "level".
    size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return -1;
    return findPatchParameter(name.substr(0, dot), name.substr(dot + 1));
}

const ParameterName& globalParameter(int index) { return globalParameters[index]; }

int findGlobalParameter(std::string_view name) { return findGlobalSlot(name); }
