// How the tools treat the paths they are given: inputs must be readable regular files of a
// bounded size; outputs that are regular files (or do not exist yet) are written through a
// temporary file renamed over them, anything else (a device, a pipe, "-" for standard output)
// directly; and a temporary file is removed when the process is interrupted.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t maxInputFileBytes = 256u << 20; // larger than any song, description or MIDI file

// Whether path can be read whole: it must name a regular file of at most maxBytes. Fails with a
// message naming path (a directory, a device, a pipe, a missing or oversized file).
bool checkInputFile(const std::string& path, uint64_t maxBytes, std::string& error);

enum class OutputKind {
    replaceable,    // a regular file or a path that does not exist yet: temporary file, then rename
    direct,         // a device, pipe or socket: written in place, never replaced
    standardOutput, // "-"
};

// Fails, naming path, when it cannot be an output at all (a directory).
bool outputKind(const std::string& path, OutputKind& kind, std::string& error);

// The temporary file beside path that is renamed over it once complete.
std::string temporaryPathFor(const std::string& path);

// While a temporary file is being written, SIGINT and SIGTERM remove it before the process ends
// the way the signal would have ended it. One file at a time; an empty path forgets it.
void removeOnInterrupt(const std::string& temporaryPath);
