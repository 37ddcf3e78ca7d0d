// Readable names for every byte of a patch, the modulation sources and destinations and the
// global parameter block: the vocabulary shared by the song description reader and --dump,
// built on the synthesizer's parameter layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "synth/dsp/parameter_layout.h"

// The rows of the synthesizer's parameter layout: section, name, kind, choices, range, default.
using ParameterName = ParameterInfo;

constexpr int modulationSourceCount = 13; // velocity, controllers 1..7, env1, env2, lfo1, lfo2, key

// Patch byte i (0..58 voice slots, 59..87 channel slots).
const ParameterName& patchParameter(int index);
// The patch byte of section.name, or -1. Distortion parameters 1 and 2 also answer to the names
// they carry in each mode ("level", "bias", "cutoff", ...).
int findPatchParameter(std::string_view section, std::string_view name);
// Whether a section name exists at all.
bool isPatchSection(std::string_view section);
// The name under which --dump prints patch byte index, given the patch's bytes (the distortion
// parameters take the name of the distortion's mode).
std::string patchParameterLabel(int index, const uint8_t* patch);
// The written form of a value: a choice name or flag where one exists, else the number.
std::string parameterValueText(const ParameterName& parameter, uint8_t value);
// Looks a choice up by name (letter case ignored); -1 if none.
int findChoice(const ParameterName& parameter, std::string_view name);

// Modulation sources: "velocity", "controller1".."controller7", "env1", "env2", "lfo1", "lfo2",
// "key". Source bytes 12..255 all read the key.
std::string modulationSourceName(uint8_t source);
int findModulationSource(std::string_view name);
// Destinations: "section.name" of a patch byte, or "none" (byte 88).
std::string modulationDestinationName(uint8_t destination);
int findModulationDestination(std::string_view name);

const ParameterName& globalParameter(int index);
int findGlobalParameter(std::string_view name);
