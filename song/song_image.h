// The song image: the one block of data the program plays. parseSongImage walks it once and
// records where every event stream and trailing block starts; the player then reads the
// streams in place.
#pragma once

#include "synth/engine/image_word.h"

#include <array>
#include <cstdint>

constexpr uint32_t maxGlobalParameterSize = 16384;
constexpr uint32_t maxPatchMapSize = 1048576;
constexpr uint32_t speechSizeLimit = 8192; // a speech size of this or more means "no speech block"
constexpr uint32_t speechTextSlots = 256;
constexpr int controllerLanes = 7; // lane k carries MIDI controller k

// Bytes per event in each stream: three tick-delta planes, then the value planes.
constexpr uint32_t globalEventBytes = 10;
constexpr uint32_t noteEventBytes = 5;
constexpr uint32_t programEventBytes = 4;
constexpr uint32_t bendEventBytes = 5;
constexpr uint32_t controllerEventBytes = 4;

// The 24-bit tick delta of one event: p is its byte in tick plane 0 of a stream of count
// events, so its bytes in planes 1 and 2 lie count and 2 * count further on.
inline uint32_t readTickDelta(const uint8_t* p, uint32_t count)
{
    return p[0] | static_cast<uint32_t>(p[count]) << 8 | static_cast<uint32_t>(p[2 * count]) << 16;
}

// Where one channel's streams lie. Only noteCount is meaningful when it is 0.
struct ChannelStreams {
    uint32_t noteCount;
    const uint8_t* notes;
    uint32_t programCount;
    const uint8_t* programs;
    uint32_t bendCount;
    const uint8_t* bends;
    uint32_t controllerCount[controllerLanes];
    const uint8_t* controllers[controllerLanes];
};

// The text every speech slot holds when the image carries no speech block.
inline constexpr char singleSpaceText[] = " ";
// What a slot holds before any image has set it: the empty text, which plays as silence.
inline constexpr char noSpeechText[] = "";

// Filled at run time on purpose: evaluated at compile time, every copy of the table would be a
// block of 256 pointers in the program's data, each with a relocation.
inline std::array<const char*, speechTextSlots> textTable(const char* text)
{
    std::array<const char*, speechTextSlots> table;
    table.fill(text);
    return table;
}

inline std::array<const char*, speechTextSlots> singleSpaceTable() { return textTable(singleSpaceText); }

struct SongInfo {
    uint32_t timeDivision = 0; // ticks per quarter note
    uint32_t tickDivisor = 0;  // timeDivision * 10000, the divisor of the ticks-to-samples conversion
    uint32_t maxTime = 0;      // song length in ticks
    uint32_t globalEventCount = 0;
    const uint8_t* globalEvents = nullptr;
    ChannelStreams channels[16] = {};
    uint32_t globalParameterSize = 0;
    const uint8_t* globalParameters = nullptr;
    uint32_t patchMapSize = 0;
    const uint8_t* patchMap = nullptr;
    uint32_t speechSize = 0;      // as stored; the block is present only for 1..8191
    uint32_t speechTextCount = 0; // texts set by the last parse, 0 without a speech block
    // Slots at and above the text count keep what they held, empty before the first parse (a
    // null text would take the speech synthesizer down, so empty means the empty text).
    std::array<const char*, speechTextSlots> speechTexts = textTable(noSpeechText);
    char error[160] = {}; // why the last parse failed
};

// Reads size bytes of image in place. Fails, with a message in info.error, when a count or
// block reaches past the end or a block exceeds its bound; what was stored before the failing
// check stays in info.
bool parseSongImage(const uint8_t* image, uint32_t size, SongInfo& info);
