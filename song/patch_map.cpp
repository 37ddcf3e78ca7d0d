#include "song/patch_map.h"

#include "song/song_image.h"

#include <cstring>

std::vector<uint8_t> buildPatchMap(const std::vector<PatchData>& programs)
{
    std::vector<uint8_t> map(4 * programs.size());
    for (size_t p = 0; p < programs.size(); ++p) {
        const PatchData& patch = programs[p];
        if (patch.modulation.size() > maxModulationEntries)
            return {};
        uint32_t offset = static_cast<uint32_t>(map.size());
        for (int shift = 0; shift < 32; shift += 8)
            map[4 * p + shift / 8] = static_cast<uint8_t>(offset >> shift);
        map.insert(map.end(), patch.voice, patch.voice + sizeof patch.voice);
        map.insert(map.end(), patch.channel, patch.channel + sizeof patch.channel);
        map.push_back(patch.polyphony);
        map.push_back(static_cast<uint8_t>(patch.modulation.size()));
        for (const ModulationEntry& e : patch.modulation) {
            map.push_back(e.source);
            map.push_back(e.amount);
            map.push_back(e.destination);
        }
    }
    return map;
}

bool readPatchMap(const uint8_t* map, uint32_t size, std::vector<PatchData>& programs, std::string& error)
{
    programs.clear();
    error.clear();
    if (size == 0)
        return true;
    if (size < 4) {
        error = "patch map of " + std::to_string(size) + " bytes is too short for its first offset";
        return false;
    }
    uint32_t count = readImageWord(map) / 4;
    if (count == 0) {
        error = "patch map's first offset " + std::to_string(readImageWord(map)) +
                " leaves no room for its offset table";
        return false;
    }
    if (static_cast<uint64_t>(count) * 4 > size) {
        error = "patch map offset table of " + std::to_string(count) + " programs is larger than the map (" +
                std::to_string(size) + " bytes)";
        return false;
    }
    programs.resize(count);
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t offset = readImageWord(map + 4 * p);
        if (static_cast<uint64_t>(offset) + patchHeaderBytes > size) {
            error = "program " + std::to_string(p) + " patch at offset " + std::to_string(offset) +
                    " reaches past the end of the patch map (" + std::to_string(size) + " bytes)";
            programs.clear();
            return false;
        }
        const uint8_t* patch = map + offset;
        uint32_t entries = patch[89];
        if (static_cast<uint64_t>(offset) + patchHeaderBytes + 3 * entries > size) {
            error = "program " + std::to_string(p) + " modulation list of " + std::to_string(entries) +
                    " entries reaches past the end of the patch map (" + std::to_string(size) + " bytes)";
            programs.clear();
            return false;
        }
        PatchData& data = programs[p];
        std::memcpy(data.voice, patch, sizeof data.voice);
        std::memcpy(data.channel, patch + 59, sizeof data.channel);
        data.polyphony = patch[88];
        data.modulation.resize(entries);
        for (uint32_t e = 0; e < entries; ++e)
            data.modulation[e] = {patch[90 + 3 * e], patch[91 + 3 * e], patch[92 + 3 * e]};
    }
    return true;
}
