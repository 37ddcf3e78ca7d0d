// The patch map inside a song image: an offset table indexed by program number, then the
// patches (59 voice bytes, 29 channel bytes, polyphony, modulation list). Built and read here
// for tools and tests; the synthesizer reads it in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModulationEntry {
    uint8_t source;
    uint8_t amount; // 64 = none
    uint8_t destination;
};

struct PatchData {
    uint8_t voice[59];
    uint8_t channel[29];
    uint8_t polyphony;
    std::vector<ModulationEntry> modulation;
};

constexpr uint32_t patchHeaderBytes = 90; // voice and channel bytes, polyphony, entry count
constexpr size_t maxModulationEntries = 255;

// Entry p of the offset table is program p; the patches follow the table in program order.
// A patch with more than 255 modulation entries cannot be stored: the result is then empty.
std::vector<uint8_t> buildPatchMap(const std::vector<PatchData>& programs);
// The program count is the first offset / 4; every offset and patch must lie inside size.
bool readPatchMap(const uint8_t* map, uint32_t size, std::vector<PatchData>& programs, std::string& error);
