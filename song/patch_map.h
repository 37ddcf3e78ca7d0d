// The patch map inside a song image: an offset table indexed by program number, then the
// patches (voice bytes, channel bytes, polyphony, modulation list, laid out as the synthesizer's
// parameter layout says). Built and read here for tools and tests; the synthesizer reads it in
// place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "synth/dsp/parameter_layout.h"

struct ModulationEntry {
    uint8_t source;
    uint8_t amount; // 64 = none
    uint8_t destination;
};

struct PatchData {
    uint8_t voice[voiceParameterCount];
    uint8_t channel[channelParameterCount];
    uint8_t polyphony;
    std::vector<ModulationEntry> modulation;
};

constexpr uint32_t patchHeaderBytes = patchByte::modulation; // voice and channel bytes, polyphony, entry count
constexpr size_t maxModulationEntries = 255;

// Entry p of the offset table is program p; the patches follow the table in program order.
// A patch with more than 255 modulation entries cannot be stored: the result is then empty.
std::vector<uint8_t> buildPatchMap(const std::vector<PatchData>& programs);
// The program count is the first offset / 4; every offset and patch must lie inside size.
bool readPatchMap(const uint8_t* map, uint32_t size, std::vector<PatchData>& programs, std::string& error);

// One parameter by name and its value: a number, or a choice name where the parameter has
// them. Patch parameters are named "section.name" ("osc1.mode"), globals by their name alone
// ("masterHighCut").
struct NamedValue {
    std::string_view parameter;
    std::variant<int, std::string_view> value;
};

// A patch on the layout's defaults with the named parameters set, no modulation, for tests and
// benchmarks: namedPatch({{"osc1.mode", "saw"}, {"filter1.cutoff", 60}}). An unknown name, a
// value outside the parameter's range or an unknown choice throws std::invalid_argument.
PatchData namedPatch(std::initializer_list<NamedValue> values, uint8_t polyphony = 1);
// Sets the named parameters of an existing patch, with the same checks.
void setNamed(PatchData& patch, std::initializer_list<NamedValue> values);
// The patch byte of "section.name", for modulation destinations; throws like namedPatch.
uint8_t namedSlot(std::string_view parameter);
// The global block with the named parameters set over base (the layout's defaults unless given).
std::vector<uint8_t> defaultGlobals();
std::vector<uint8_t> namedGlobals(std::initializer_list<NamedValue> values,
                                  std::vector<uint8_t> base = defaultGlobals());
