// The song description: a TOML file naming the patches parameter by parameter, the program
// map, the global parameter block, the speech texts and where each MIDI channel plays.
#pragma once

#include "song/patch_map.h"

#include <cstdint>
#include <string>
#include <vector>

struct DescriptionData {
    std::vector<PatchData> programs;         // entry p = program p
    std::vector<std::string> programPatches; // the patch name behind each program
    std::vector<uint8_t> globalParameters;   // the 22 bytes of the global block
    std::vector<std::string> speechTexts;
    std::vector<std::string> speechTextPlaces; // "FILE:LINE" of each text, for later messages
    int8_t channelMap[16];                     // synth channel 0..15 of each MIDI channel, -1 = not played
};

// Parses and checks a description. Errors and warnings read "FILE:LINE: what is wrong".
bool readDescription(const std::string& text, const std::string& fileName, DescriptionData& description,
                     std::vector<std::string>& warnings, std::string& error);
