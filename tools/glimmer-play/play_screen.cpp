/*
 * Turns the song position table and the player's state into the text of the status screen. Each
 * entry's position packs the bar in bits 16 and up, the step in bits 8 to 15 and the steps per bar
 * in the low byte. placeAt finds the entry in force at a time by bisection, while barStart and
 * barCount read bars from the same table. screenText joins clockText and meterText lines built
 * from a ScreenState that the caller fills.
 */
#include "tools/glimmer-play/play_screen.h"

#include <cmath>
#include <cstdio>

namespace {

uint32_t barOf(const PositionEntry& entry) { return entry.position >> 16; }

uint32_t stepOf(const PositionEntry& entry) { return (entry.position >> 8) & 0xff; }

const char* stateName(PlayState state)
{
    switch (state) {
    case PlayState::playing:
        return "playing";
    case PlayState::paused:
        return "paused";
    case PlayState::finished:
        return "finished (tails ringing; q quits)";
    case PlayState::fading:
        return "fading out";
    }
    // Reached only for a PlayState value outside the four named ones, such as an integer cast to
    // the enum.
    return "";
}

} // namespace

SongPlace placeAt(const PositionEntry* table, uint32_t count, int32_t time)
{
    // With no table, the place falls back to bar 1, step 1 of a 32-step bar.
    if (table == nullptr || count == 0)
        return {1, 1, 32};
    // Entries are in time order: the last one starting at or before time, by bisection.
    uint32_t low = 0, high = count; // the answer lies in [low, high)
    // If even table[0] starts after time, low stays 0, so times before the song map to the first
    // entry. Example with times 0, 500, 1000 and time 700: middle 1 (500 <= 700) sets low to 1,
    // then middle 2 (1000 > 700) sets high to 2, which gives entry 1.
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (table[middle].time <= time)
            low = middle;
        else
            high = middle;
    }
    const PositionEntry& entry = table[low];
    // Bar and step are stored from 0 and shown from 1. For example, position 0x00020320 gives bar
    // 3, step 4, with 32 steps per bar.
    return {barOf(entry) + 1, stepOf(entry) + 1, entry.position & 0xff};
}

bool barStart(const PositionEntry* table, uint32_t count, uint32_t bar, int32_t& time)
{
    // Bar 0 does not exist when counting from 1, and bar - 1 would wrap round to the largest
    // value.
    if (table == nullptr || bar == 0)
        return false;
    // A linear scan that relies on bars rising in table order. It stops at the first entry past
    // the wanted bar, so a bar absent from the table gives false, and time is left untouched on
    // false.
    for (uint32_t i = 0; i < count; ++i) {
        if (barOf(table[i]) == bar - 1) {
            time = table[i].time;
            return true;
        }
        if (barOf(table[i]) > bar - 1)
            return false;
    }
    return false;
}

uint32_t barCount(const PositionEntry* table, uint32_t count)
{
    // Takes the last entry's bar as the highest one, which holds only while the table is in time
    // order.
    return table == nullptr || count == 0 ? 0 : barOf(table[count - 1]) + 1;
}

std::string clockText(int32_t time)
{
    // Negative times clamp to zero rather than printing minus signs in each field.
    if (time < 0)
        time = 0;
    char text[32];
    // Example: 83450 ms gives minutes 83450/60000 = 1, seconds 83450/1000 % 60 = 23 and tenths
    // 83450/100 % 10 = 4, which prints "1:23.4".
    std::snprintf(text, sizeof text, "%d:%02d.%d", time / 60000, time / 1000 % 60, time / 100 % 10);
    return text;
}

std::string meterText(float level, int width)
{
    // A level of zero or below maps to -200 dB, so it falls under the floor with nothing filled
    // and shows -inf.
    const double decibels = level > 0.0f ? 20.0 * std::log10(static_cast<double>(level)) : -200.0;
    constexpr double floor = -60.0;
    // Example with width 24 and level 0.1 (-20 dB): (-20 + 60) / 60 * 24 = 16 '#' characters.
    // Levels above 1 would overshoot, hence the cap below.
    int filled = decibels <= floor ? 0 : static_cast<int>(std::lround((decibels - floor) / -floor * width));
    if (filled > width)
        filled = width;
    std::string text(static_cast<size_t>(filled), '#');
    text.append(static_cast<size_t>(width - filled), '.');
    char number[16];
    // Both branches print seven characters, so the " dB" suffix stays in the same column on every
    // line.
    if (decibels < -99.0)
        std::snprintf(number, sizeof number, "   -inf");
    else
        std::snprintf(number, sizeof number, " %+6.1f", decibels);
    return text + number + " dB";
}

std::string screenText(const ScreenState& s)
{
    // A song name too long for the 256-byte line is cut short by snprintf rather than overrunning
    // the buffer.
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line, "glimmer-play  %s\n", s.songName);
    text += line;
    std::snprintf(line, sizeof line, "bar %u:%02u of %u (%u steps per bar)   time %s / %s   %s\n", s.place.bar,
                  s.place.step, s.bars, s.place.stepsPerBar, clockText(s.time).c_str(), clockText(s.songLength).c_str(),
                  stateName(s.state));
    text += line;
    text += "\n";
    // The fixed 16 matches the sizes of the left, right and used arrays in ScreenState.
    for (int channel = 0; channel < 16; ++channel) {
        if (s.used[channel])
            std::snprintf(line, sizeof line, "ch %2d  L %s  R %s\n", channel + 1,
                          meterText(s.left[channel], 24).c_str(), meterText(s.right[channel], 24).c_str());
        else
            std::snprintf(line, sizeof line, "ch %2d  (no notes)\n", channel + 1);
        text += line;
    }
    text += "\n";
    text += "space pause/resume   left/right one bar   up/down 8 bars   home start   f fade out   q quit\n";
    return text;
}
