// Builds song images from readable event lists and reads them back, and reads and writes image
// files: the tools' and the tests' way to make songs without hand-assembling byte planes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SongNote {
    uint32_t tick;
    uint8_t note;
    uint8_t velocity; // velocity 0 ends the note
};
struct SongProgram {
    uint32_t tick;
    uint8_t program;
};
struct SongBend {
    uint32_t tick;
    uint8_t low;
    uint8_t high;
};
struct SongController {
    uint32_t tick;
    uint8_t value;
};
struct SongGlobalEvent {
    uint32_t tick;
    uint32_t tempo; // microseconds per quarter note
    uint8_t numerator;
    uint8_t denominator; // plain note value: 4 means quarter notes
    uint8_t extra;
};
struct SongChannel {
    std::vector<SongNote> notes;
    std::vector<SongProgram> programs;
    std::vector<SongBend> bends;
    std::vector<SongController> controllers[7]; // controllers[k-1] = controller k
};
struct SongDescription {
    uint32_t timeDivision;
    uint32_t maxTime;
    std::vector<SongGlobalEvent> globalEvents;
    SongChannel channels[16];
    std::vector<uint8_t> globalParameters;
    std::vector<uint8_t> patchMap;
    std::vector<std::string> speechTexts;
};

// Events are at absolute ticks with absolute values; each stream is ordered by tick, keeping
// the given order within a tick. Fails, naming the channel and stream, on what the image
// cannot hold.
bool writeSongImage(const SongDescription& song, std::vector<uint8_t>& image, std::string& error);
// The inverse of writeSongImage: streams come back sorted by tick with absolute values.
bool readSongImage(const uint8_t* image, uint32_t size, SongDescription& song, std::string& error);

// The whole file, which must be a regular file of bounded size (song/tool_files.h); fails with a
// message naming path.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes to a temporary file beside path and renames it over path, so the file is either
// written whole or left as it was. A device or pipe is written directly and "-" is standard
// output (song/tool_files.h).
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& error);
