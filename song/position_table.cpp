#include "song/position_table.h"

#include <cstdlib>

namespace {

constexpr uint32_t stepsPerQuarter = 8;
constexpr uint32_t defaultTempo = 500000; // microseconds per quarter note
constexpr uint32_t defaultStepsPerBar = 32;

uint32_t globalTickDelta(const SongInfo& song, uint32_t i)
{
    return readTickDelta(song.globalEvents + i, song.globalEventCount);
}

uint32_t globalTempo(const SongInfo& song, uint32_t i)
{
    return readImageWord(song.globalEvents + 3 * song.globalEventCount + 4 * i);
}

uint32_t globalStepsPerBar(const SongInfo& song, uint32_t i)
{
    uint32_t n = song.globalEventCount;
    uint32_t numerator = song.globalEvents[7 * n + i];
    uint32_t denominator = song.globalEvents[8 * n + i];
    return numerator * 32 / denominator;
}

// Steps between consecutive global events are counted separately, each truncated, so the
// count follows the same integer arithmetic a host would use to seek.
uint32_t entryCount(const SongInfo& song)
{
    uint32_t steps = 0;
    uint32_t lastTick = 0;
    for (uint32_t i = 0; i < song.globalEventCount; ++i) {
        uint32_t tick = lastTick + globalTickDelta(song, i);
        steps += stepsPerQuarter * (tick - lastTick) / song.timeDivision;
        lastTick = tick;
    }
    steps += stepsPerQuarter * (song.maxTime - lastTick) / song.timeDivision;
    return steps + 1;
}

} // namespace

uint32_t buildPositionTable(const SongInfo& song, int32_t timeUnit, PositionEntry** table)
{
    uint32_t count = entryCount(song);
    PositionEntry* entries =
        static_cast<PositionEntry*>(std::malloc(sizeof(PositionEntry) * static_cast<size_t>(count)));
    *table = entries;
    if (!entries)
        return 0;

    double time = 0.0; // duration units
    uint32_t tempo = defaultTempo;
    uint32_t stepsPerBar = defaultStepsPerBar;
    uint32_t bar = 0;
    uint32_t step = 0;
    uint32_t nextEvent = 0;
    uint32_t lastTick = 0;
    for (uint32_t j = 0; j < count; ++j) {
        // At most one global event per step: events crowded into one step spill onto the next ones.
        if (nextEvent < song.globalEventCount) {
            uint32_t tick = globalTickDelta(song, nextEvent) + lastTick;
            if (song.timeDivision * j / stepsPerQuarter >= tick) {
                stepsPerBar = globalStepsPerBar(song, nextEvent);
                tempo = globalTempo(song, nextEvent);
                lastTick = tick;
                ++nextEvent;
            }
        }
        entries[j].time = static_cast<int32_t>(time);
        entries[j].position = bar << 16 | step << 8 | stepsPerBar;
        // The bar turns over only on equality, so a shrinking bar lets the step run past it.
        if (++step == stepsPerBar) {
            step = 0;
            ++bar;
        }
        // One thirty-second note is tempo / 8 microseconds.
        time += static_cast<uint32_t>(timeUnit) * tempo * 0.000000125;
    }
    return count;
}
