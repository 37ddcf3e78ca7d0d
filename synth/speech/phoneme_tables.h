// The phoneme data the speech sequencer walks: 69 parameter rows (formants, bandwidths,
// source levels, duration, transition rank) and the 52 named phonemes built from them.
#pragma once

#include <cstdint>

constexpr int phonemeRowCount = 69;
constexpr int phonemeColumnCount = 19;
constexpr int phonemeEntryCount = 52;
constexpr int namedEntryCount = 51; // the last entry is the pause and has no searchable name
constexpr int pauseEntry = 51;
constexpr int pauseRow = 18;

// Columns of a parameter row. Frequencies and bandwidths are in Hz; levels are in units where
// 70 is unity gain and 6 units double it; duration is in sequencer steps.
enum PhonemeColumn : int {
    columnF1,
    columnB1,
    columnF2,
    columnB2,
    columnF3,
    columnB3,
    columnFN,
    columnAV,
    columnAH,
    columnAF,
    columnAB,
    columnA1,
    columnA2,
    columnA3,
    columnA4,
    columnAN,
    columnA56,
    columnDuration,
    columnRank,
};

struct PhonemeEntry {
    char name[4];   // lowercase, zero padded
    int8_t rows[4]; // played in order; unused places hold -1
};

extern const PhonemeEntry phonemeEntries[phonemeEntryCount];

// Decoded from the stored per-column increments when the program is compiled, so every
// instance shares one constant table. The values are whole numbers; they convert to float exactly.
extern const int16_t (&phonemeParameters)[phonemeRowCount][phonemeColumnCount];
