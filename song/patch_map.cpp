/*
 * Lays out programs as a song image's patch map, reads one back into PatchData, and builds patches
 * and global blocks from parameter names. buildPatchMap writes an offset table of one 32-bit word
 * per program, then each patch's header and its three-byte modulation entries. readPatchMap
 * recovers the program count from the first offset and checks every offset and list against the
 * size before copying anything. namedPatch, setNamed and namedGlobals resolve each name to a slot,
 * turn its value into a byte with valueByte, and throw std::invalid_argument on any bad name or
 * value.
 */
#include "song/patch_map.h"

#include "song/song_image.h"

#include <cstring>
#include <stdexcept>

std::vector<uint8_t> buildPatchMap(const std::vector<PatchData>& programs)
{
    // The table comes first, so the first patch starts at 4 * count. With three programs the first
    // offset is 12, which readPatchMap divides by 4 to get the count back.
    std::vector<uint8_t> map(4 * programs.size());
    for (size_t p = 0; p < programs.size(); ++p) {
        const PatchData& patch = programs[p];
        if (patch.modulation.size() > maxModulationEntries)
            return {};
        uint32_t offset = static_cast<uint32_t>(map.size());
        // Each offset is stored low byte first, filling the four bytes of entry p.
        for (int shift = 0; shift < 32; shift += 8)
            map[4 * p + shift / 8] = static_cast<uint8_t>(offset >> shift);
        map.insert(map.end(), patch.voice, patch.voice + sizeof patch.voice);
        map.insert(map.end(), patch.channel, patch.channel + sizeof patch.channel);
        map.push_back(patch.polyphony);
        // The entry count is a single byte, which is why a list longer than maxModulationEntries
        // makes the whole map empty.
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
    // An empty map is what buildPatchMap gives for no programs, so it reads back as zero programs
    // rather than as an error.
    if (size == 0)
        return true;
    if (size < 4) {
        error = "patch map of " + std::to_string(size) + " bytes is too short for its first offset";
        return false;
    }
    uint32_t count = readImageWord(map) / 4;
    if (count == 0) {
        error =
            "patch map's first offset " + std::to_string(readImageWord(map)) + " leaves no room for its offset table";
        return false;
    }
    // The product is widened to 64 bits so that a huge first offset cannot wrap it below size.
    if (static_cast<uint64_t>(count) * 4 > size) {
        error = "patch map offset table of " + std::to_string(count) + " programs is larger than the map (" +
                std::to_string(size) + " bytes)";
        return false;
    }
    programs.resize(count);
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t offset = readImageWord(map + 4 * p);
        // The fixed header is checked before the entry count inside it is read. The list is
        // checked separately once its length is known.
        if (static_cast<uint64_t>(offset) + patchHeaderBytes > size) {
            error = "program " + std::to_string(p) + " patch at offset " + std::to_string(offset) +
                    " reaches past the end of the patch map (" + std::to_string(size) + " bytes)";
            // On any failure programs is cleared, so it is never left half filled.
            programs.clear();
            return false;
        }
        const uint8_t* patch = map + offset;
        uint32_t entries = patch[patchByte::modulationCount];
        if (static_cast<uint64_t>(offset) + patchHeaderBytes + 3 * entries > size) {
            error = "program " + std::to_string(p) + " modulation list of " + std::to_string(entries) +
                    " entries reaches past the end of the patch map (" + std::to_string(size) + " bytes)";
            programs.clear();
            return false;
        }
        PatchData& data = programs[p];
        std::memcpy(data.voice, patch, sizeof data.voice);
        std::memcpy(data.channel, patch + patchByte::channel, sizeof data.channel);
        data.polyphony = patch[patchByte::polyphony];
        data.modulation.resize(entries);
        for (uint32_t e = 0; e < entries; ++e) {
            const uint8_t* entry = patch + patchByte::modulation + 3 * e;
            data.modulation[e] = {entry[0], entry[1], entry[2]};
        }
    }
    return true;
}

namespace {

uint8_t valueByte(const ParameterInfo& parameter, const NamedValue& named)
{
    const std::string name(named.parameter);
    if (const int* number = std::get_if<int>(&named.value)) {
        if (*number < parameter.minimum || *number > parameter.maximum)
            throw std::invalid_argument(name + " = " + std::to_string(*number) + " is out of range " +
                                        std::to_string(parameter.minimum) + ".." + std::to_string(parameter.maximum));
        return static_cast<uint8_t>(*number);
    }
    // The value is not an int, so the variant holds a choice name, which is looked up among the
    // parameter's choices. A negative result means there is no such choice.
    const std::string_view choice = std::get<std::string_view>(named.value);
    const int value = findChoiceValue(parameter, choice);
    if (value < 0)
        throw std::invalid_argument(name + " has no choice \"" + std::string(choice) + "\"");
    return static_cast<uint8_t>(value);
}

} // namespace

uint8_t namedSlot(std::string_view parameter)
{
    // Only the first dot splits the name: "osc1.mode" looks up section "osc1" and name "mode". A
    // name without a dot throws.
    const size_t dot = parameter.find('.');
    const int slot =
        dot == std::string_view::npos ? -1 : findPatchSlot(parameter.substr(0, dot), parameter.substr(dot + 1));
    if (slot < 0)
        throw std::invalid_argument("no patch parameter is called " + std::string(parameter));
    return static_cast<uint8_t>(slot);
}

void setNamed(PatchData& patch, std::initializer_list<NamedValue> values)
{
    for (const NamedValue& named : values) {
        const int slot = namedSlot(named.parameter);
        // Slots below voiceParameterCount are voice bytes; the rest are channel bytes counted from
        // voiceParameterCount. A name given twice keeps its last value, and a throw leaves the
        // names before it already set.
        uint8_t& byte = slot < voiceParameterCount ? patch.voice[slot] : patch.channel[slot - voiceParameterCount];
        byte = valueByte(patchParameterInfo(slot), named);
    }
}

PatchData namedPatch(std::initializer_list<NamedValue> values, uint8_t polyphony)
{
    // The patch is value-initialised, so the modulation list starts empty.
    PatchData patch{};
    for (int i = 0; i < voiceParameterCount; ++i)
        patch.voice[i] = voiceParameters[i].defaultValue;
    for (int i = 0; i < channelParameterCount; ++i)
        patch.channel[i] = channelParameters[i].defaultValue;
    patch.polyphony = polyphony;
    setNamed(patch, values);
    return patch;
}

std::vector<uint8_t> defaultGlobals()
{
    std::vector<uint8_t> block(globalParameterCount);
    for (int i = 0; i < globalParameterCount; ++i)
        block[i] = globalParameters[i].defaultValue;
    return block;
}

std::vector<uint8_t> namedGlobals(std::initializer_list<NamedValue> values, std::vector<uint8_t> base)
{
    // base is taken by copy and returned with the named slots overwritten. It must hold at least
    // the full block, and any extra bytes pass through unchanged.
    if (base.size() < static_cast<size_t>(globalParameterCount))
        throw std::invalid_argument("a global block needs " + std::to_string(globalParameterCount) + " bytes");
    for (const NamedValue& named : values) {
        const int slot = findGlobalSlot(named.parameter);
        if (slot < 0)
            throw std::invalid_argument("no global parameter is called " + std::string(named.parameter));
        base[slot] = valueByte(globalParameters[slot], named);
    }
    return base;
}
