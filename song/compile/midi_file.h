// Standard MIDI File reader (formats 0 and 1): the channel messages the song image can carry,
// the tempo map and the time signatures, all at absolute ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class MidiEventKind : uint8_t { note, program, bend, controller };

struct MidiEvent {
    uint32_t tick;
    uint16_t track;
    uint8_t channel; // 0..15
    MidiEventKind kind;
    uint8_t data1; // note, program, controller number (1..7) or bend low byte
    uint8_t data2; // velocity (0 ends the note), controller value or bend high byte
};

struct MidiTempo {
    uint32_t tick;
    uint32_t tempo; // microseconds per quarter note
};

struct MidiTimeSignature {
    uint32_t tick;
    uint8_t numerator;
    uint8_t denominator;   // plain note value: 4 means quarter notes
    uint8_t thirtySeconds; // 32nd notes per quarter note, as the file states it
};

struct MidiFile {
    uint16_t format;
    uint16_t timeDivision;         // ticks per quarter note
    std::vector<MidiEvent> events; // in file order: track by track, each track in time order
    std::vector<MidiTempo> tempos; // in file order
    std::vector<MidiTimeSignature> signatures;
};

// Reads a whole file image. Note-offs become velocity-0 notes. Messages the song image cannot
// carry (controllers other than 1..7, pressure, system exclusive) are dropped with a warning
// naming the track and tick. Fails with a message naming the file, track and tick.
bool readMidiFile(const std::vector<uint8_t>& bytes, const std::string& fileName, MidiFile& midi,
                  std::vector<std::string>& warnings, std::string& error);

// Writes a format 1 file holding the given events (tempo and signatures in the first track, one
// track per channel that has events): the tests' and tools' way to produce MIDI input.
std::vector<uint8_t> writeMidiFile(const MidiFile& midi);
