// What glimmer-play shows and how its keys move through the song: where a time falls in the
// song position table, where a bar starts, and the text of the status screen. Kept apart from
// the terminal handling so that it can be tested without a terminal.
#pragma once

#include "song/position_table.h"

#include <cstdint>
#include <string>

// A place in the song as the screen shows it: bars and steps (thirty-second notes) counted
// from 1, as a musician counts them.
struct SongPlace {
    uint32_t bar;
    uint32_t step;
    uint32_t stepsPerBar;
};

// The step in force at time (milliseconds): the last entry starting at or before it; the first
// entry for times before the song.
SongPlace placeAt(const PositionEntry* table, uint32_t count, int32_t time);
// When bar (counted from 1) starts, in milliseconds; false when the song has no such bar.
bool barStart(const PositionEntry* table, uint32_t count, uint32_t bar, int32_t& time);
// The number of bars in the table (the last entry's bar, counted from 1).
uint32_t barCount(const PositionEntry* table, uint32_t count);

// "m:ss.t" for a time in milliseconds (negative times show as 0:00.0).
std::string clockText(int32_t time);

// A level meter: width characters, '#' for each step of 60/width dB above -60 dBFS, padded
// with '.'; followed by the level in dB (or "  -inf" below -99 dB).
std::string meterText(float level, int width);

enum class PlayState { playing, paused, finished, fading };

struct ScreenState {
    const char* songName;
    PlayState state;
    int32_t time;       // milliseconds from the song's first event
    int32_t songLength; // milliseconds, the time of the last position table entry
    SongPlace place;
    uint32_t bars;
    float left[16], right[16]; // the synthesizer's channel meters
    bool used[16];             // channels with notes in the song
};

// The whole screen, one line after another, each ended by "\n".
std::string screenText(const ScreenState& screen);
