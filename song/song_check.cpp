/*
 * Parses an outside song image and then refuses whatever the player, the position table or the
 * synthesizer could not handle. checkSongImage runs the checks in a fixed order and stops at the
 * first failure, so error only ever holds one message. The time division is checked first, then
 * the global events, the global block, the patch map and the channel streams. songSeconds measures
 * a song that has already been parsed, walking the global tempo changes the way playback does.
 */
#include "song/song_check.h"

#include "song/patch_map.h"
#include "synth/dsp/parameter_layout.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps timeDivision * 10000 within 32 bits. The parser's zero test on that product only catches a
// wrap that lands exactly on 0.
constexpr uint32_t maxTimeDivision = 0xFFFFFFFFu / 10000; // the tick divisor is timeDivision * 10000
constexpr uint32_t defaultTempo = 500000;                 // microseconds per quarter before the first change

// The readable names of patch and global bytes. Every message of the check goes through these
// two, which read the synthesizer's parameter table.
std::string patchByteName(int index)
{
    const ParameterInfo& parameter = patchParameterInfo(index);
    return std::string(parameter.section) + "." + parameter.name;
}

std::string globalByteName(int index) { return std::string("globals.") + globalParameters[index].name; }

// One value plane of a stream: every running value (the wrapping sum of the deltas) becomes
// a MIDI data byte, so it must stay 0..127.
bool checkRunningValues(const uint8_t* stream, uint32_t count, int plane, const std::string& what, std::string& error)
{
    // The running value is 8 bits wide on purpose, matching the player's wrap. Deltas 100 then 200
    // give 44, which passes; deltas 100 then 30 give 130, which is refused.
    uint8_t value = 0;
    // The tick is 64-bit only so that the tick shown in the message cannot wrap.
    uint64_t tick = 0;
    for (uint32_t i = 0; i < count; ++i) {
        tick += readTickDelta(stream + i, count);
        // The value planes follow the three tick-delta planes, each plane count bytes long.
        value = static_cast<uint8_t>(value + stream[(3 + plane) * static_cast<uint64_t>(count) + i]);
        if (value > 127) {
            error = what + " event " + std::to_string(i) + " (tick " + std::to_string(tick) + "): running value " +
                    std::to_string(value) + " is outside 0..127";
            return false;
        }
    }
    return true;
}

bool checkStreams(const SongInfo& info, std::string& error)
{
    for (int channel = 0; channel < 16; ++channel) {
        const ChannelStreams& s = info.channels[channel];
        // A channel with no notes has none of its other counts or streams read by the parser, so
        // they must not be looked at here either.
        if (s.noteCount == 0)
            continue;
        const std::string where = "channel " + std::to_string(channel) + " ";
        if (!checkRunningValues(s.notes, s.noteCount, 0, where + "note", error) ||
            !checkRunningValues(s.notes, s.noteCount, 1, where + "note velocity", error) ||
            !checkRunningValues(s.programs, s.programCount, 0, where + "program", error) ||
            !checkRunningValues(s.bends, s.bendCount, 0, where + "pitch-bend low byte", error) ||
            !checkRunningValues(s.bends, s.bendCount, 1, where + "pitch-bend high byte", error))
            return false;
        // Controller lanes are numbered from 1 in messages, as the parser numbers them.
        for (int lane = 0; lane < controllerLanes; ++lane)
            if (!checkRunningValues(s.controllers[lane], s.controllerCount[lane], 0,
                                    where + "controller " + std::to_string(lane + 1), error))
                return false;
    }
    return true;
}

uint64_t globalEventTick(const SongInfo& info, uint32_t i, uint64_t previous)
{
    return previous + readTickDelta(info.globalEvents + i, info.globalEventCount);
}

// The position table counts thirty-second notes between global events; a song length before
// the last event would wrap that count around, and a long song needs a table of that size.
bool checkGlobalEvents(const SongInfo& info, std::string& error)
{
    const uint32_t n = info.globalEventCount;
    uint64_t tick = 0;
    uint64_t entries = 1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t next = globalEventTick(info, i, tick);
        // This mirrors entryCount in the position table: 8 steps per quarter, truncated per
        // stretch, plus one entry. With division 96 and no events, a length of 960 gives 1 + 80 =
        // 81 entries. The divisor is nonzero because the parser refused a zero tick divisor.
        entries += 8 * (next - tick) / info.timeDivision;
        tick = next;
        // The position table divides by this denominator for its steps per bar.
        if (info.globalEvents[8 * n + i] == 0) {
            error = "global event " + std::to_string(i) + " (tick " + std::to_string(tick) +
                    "): time-signature denominator 0";
            return false;
        }
    }
    // The position table's 32-bit subtraction of the last event tick from the song length would
    // wrap in this case.
    if (info.maxTime < tick) {
        error = "song length " + std::to_string(info.maxTime) + " ticks lies before the last global event (tick " +
                std::to_string(tick) + ")";
        return false;
    }
    entries += 8 * (info.maxTime - tick) / info.timeDivision;
    if (entries > maxPositionEntries) {
        error = "song length " + std::to_string(info.maxTime) + " ticks at time division " +
                std::to_string(info.timeDivision) + " needs " + std::to_string(entries) +
                " position entries, more than " + std::to_string(maxPositionEntries);
        return false;
    }
    return true;
}

bool checkGlobalBlock(const SongInfo& info, std::string& error)
{
    // The block may be longer than this; only the bytes the synthesizer reads are range checked
    // below.
    if (info.globalParameterSize < globalBytesRead) {
        error = "global parameter block of " + std::to_string(info.globalParameterSize) +
                " bytes is shorter than the " + std::to_string(globalBytesRead) + " the synthesizer reads";
        return false;
    }
    for (uint32_t i = 0; i < globalBytesRead; ++i) {
        if (info.globalParameters[i] > maxParameterByte) {
            error = "global parameter " + globalByteName(static_cast<int>(i)) + " is " +
                    std::to_string(info.globalParameters[i]) + ", above " + std::to_string(maxParameterByte);
            return false;
        }
    }
    return true;
}

bool checkPatches(const SongInfo& info, std::string& error)
{
    std::vector<PatchData> programs;
    // readPatchMap fills error with its own reason, which is then prefixed here.
    if (!readPatchMap(info.patchMap, info.patchMapSize, programs, error)) {
        error = "patch map: " + error;
        return false;
    }
    // A program change to a number the map lacks falls back to program 0, so it must exist.
    if (programs.empty()) {
        error = "patch map: no program 0";
        return false;
    }
    for (size_t p = 0; p < programs.size(); ++p) {
        const PatchData& patch = programs[p];
        const std::string where = "patch map: program " + std::to_string(p) + ": ";
        for (int i = 0; i < patchParameterCount; ++i) {
            // Parameter indices below voiceParameterCount come from the voice bytes; the rest come
            // from the channel bytes, shifted down by voiceParameterCount.
            const uint8_t value = i < voiceParameterCount ? patch.voice[i] : patch.channel[i - voiceParameterCount];
            if (value > maxParameterByte) {
                error = where + patchByteName(i) + " is " + std::to_string(value) + ", above " +
                        std::to_string(maxParameterByte);
                return false;
            }
        }
        // A polyphony of 0 is refused too, so every program can sound at least one voice.
        if (patch.polyphony < 1 || patch.polyphony > maxPolyphony) {
            error = where + "polyphony " + std::to_string(patch.polyphony) + " is outside 1.." +
                    std::to_string(maxPolyphony);
            return false;
        }
    }
    return true;
}

} // namespace

bool checkSongImage(const uint8_t* image, uint32_t size, SongInfo& info, std::string& error)
{
    if (!parseSongImage(image, size, info)) {
        error = info.error;
        return false;
    }
    if (info.timeDivision > maxTimeDivision) {
        error = "time division " + std::to_string(info.timeDivision) + " exceeds " + std::to_string(maxTimeDivision) +
                ": the tick length would not fit 32 bits";
        return false;
    }
    // The global events are checked before anything that depends on them. The streams are checked
    // last, since they are the longest to scan.
    return checkGlobalEvents(info, error) && checkGlobalBlock(info, error) && checkPatches(info, error) &&
           checkStreams(info, error);
}

double songSeconds(const SongInfo& info)
{
    // The first and last event tick over every stream; playback starts at the first.
    uint64_t first = UINT64_MAX, last = 0;
    auto span = [&](const uint8_t* stream, uint32_t count) {
        uint64_t tick = 0;
        for (uint32_t i = 0; i < count; ++i) {
            tick += readTickDelta(stream + i, count);
            first = std::min(first, tick);
            last = std::max(last, tick);
        }
    };
    span(info.globalEvents, info.globalEventCount);
    for (const ChannelStreams& s : info.channels) {
        if (s.noteCount == 0)
            continue;
        span(s.notes, s.noteCount);
        span(s.programs, s.programCount);
        span(s.bends, s.bendCount);
        for (int lane = 0; lane < controllerLanes; ++lane)
            span(s.controllers[lane], s.controllerCount[lane]);
    }
    // If first is still UINT64_MAX, no stream held any event, so the song lasts 0 seconds.
    if (first > last || info.timeDivision == 0)
        return 0.0;

    // Seconds from tick 0 to a tick, with the tempo of each stretch between global events.
    auto secondsTo = [&](uint64_t target) {
        double seconds = 0.0;
        uint64_t tick = 0;
        uint32_t tempo = defaultTempo;
        for (uint32_t i = 0; i < info.globalEventCount; ++i) {
            const uint64_t next = globalEventTick(info, i, tick);
            // An event at or after the target adds no time. Its tempo only applies to ticks beyond
            // it.
            if (next >= target)
                break;
            seconds += static_cast<double>(next - tick) * tempo / 1e6 / info.timeDivision;
            tick = next;
            // The tempo read here governs the stretch after event i, so each stretch is priced at
            // the tempo set before it.
            tempo = readImageWord(info.globalEvents + 3 * info.globalEventCount + 4 * i);
        }
        // With division 480, no global events and a target of 960, this gives 960 * 500000 / 1e6 /
        // 480 = 1.0 second.
        return seconds + static_cast<double>(target - tick) * tempo / 1e6 / info.timeDivision;
    };
    // Subtracting the time to the first event leaves out the silence before it.
    return secondsTo(last) - secondsTo(first);
}
