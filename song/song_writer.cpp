/*
 * Converts a SongDescription into the byte image that parseSongImage reads, and converts such an
 * image back. writeSongImage appends in a fixed order: time division, song length, global events,
 * sixteen channels, the global parameter block, the patch map and the speech block. Each stream is
 * sorted by tick and then written as a count word, three tick-delta planes and one plane per
 * value, with each value delta-coded modulo 256. readSongImage lets parseSongImage find the
 * streams and undoes the coding through readStream. readWholeFile and writeFileAtomically apply
 * the path rules of tool_files.h.
 */
#include "song/song_writer.h"

#include "song/song_image.h"
#include "song/tool_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// One event of any channel stream, reduced to its tick and up to two value bytes.
struct PlainEvent {
    uint32_t tick;
    // Only the first valueCount entries are written; single-value streams leave the second at 0.
    uint8_t values[2];
};

// Describes a stream for appendStream: how many value planes it has and the names its error
// messages use; a nullptr name marks a value the stream lacks.
struct StreamKind {
    const char* name;
    int valueCount;
    const char* valueNames[2];
};

constexpr StreamKind noteKind{"notes", 2, {"note", "velocity"}};
constexpr StreamKind programKind{"programs", 1, {"program", nullptr}};
constexpr StreamKind bendKind{"pitch bends", 2, {"bend low byte", "bend high byte"}};
constexpr StreamKind controllerKind{"controller", 1, {"value", nullptr}};
// The largest delta that three one-byte planes hold.
constexpr uint32_t maxTickDelta = 0xFFFFFF;

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void appendWord(std::vector<uint8_t>& image, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        image.push_back(static_cast<uint8_t>(value >> shift));
}

// Names a stream in error messages. Lane 0 adds no number, so callers pass a controller's lane
// index plus one: channel 3, lane index 1 gives "channel 3 controller 2".
std::string channelStreamName(int channel, const StreamKind& kind, int lane)
{
    std::string name = "channel " + std::to_string(channel) + " " + kind.name;
    if (lane > 0)
        name += " " + std::to_string(lane);
    return name;
}

// Writes the three tick-delta planes; ticks must already be sorted.
template <class Event>
bool appendTickPlanes(std::vector<uint8_t>& image, const std::vector<Event>& events, const std::string& name,
                      std::string& error)
{
    size_t planes = image.size();
    // Grows the image by all three planes at once, because event i's byte in plane j goes to
    // planes + j * count + i rather than in append order.
    image.resize(planes + 3 * events.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // Ticks 10 then 300 give deltas 10 and 290 = 0x122, stored as 0x22, 0x01 and 0x00 in
        // planes 0 to 2.
        uint32_t delta = events[i].tick - previous;
        // The event index in the message counts events after sorting, not as given.
        if (delta > maxTickDelta) {
            error = name + ": event " + std::to_string(i) + " at tick " + std::to_string(events[i].tick) + " is " +
                    std::to_string(delta) + " ticks after its predecessor, more than a 24-bit delta holds";
            return false;
        }
        for (size_t j = 0; j < 3; ++j)
            image[planes + j * events.size() + i] = static_cast<uint8_t>(delta >> (8 * j));
        previous = events[i].tick;
    }
    return true;
}

// The stream's count, its tick planes and one plane per value, each value stored as the
// difference to the previous one modulo 256.
bool appendStream(std::vector<uint8_t>& image, std::vector<PlainEvent> events, const StreamKind& kind,
                  const std::string& name, std::string& error)
{
    // Stable, so events sharing a tick keep the order they were given in.
    std::stable_sort(events.begin(), events.end(),
                     [](const PlainEvent& a, const PlainEvent& b) { return a.tick < b.tick; });
    appendWord(image, static_cast<uint32_t>(events.size()));
    if (!appendTickPlanes(image, events, name, error))
        return false;
    for (int v = 0; v < kind.valueCount; ++v) {
        // Each plane starts from 0, as readStream does when it adds the deltas back.
        uint8_t running = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            uint8_t value = events[i].values[v];
            if (value > 127) {
                error = name + ": event " + std::to_string(i) + " at tick " + std::to_string(events[i].tick) + " has " +
                        kind.valueNames[v] + " " + std::to_string(value) + ", above 127";
                return false;
            }
            // Values 60, 64, 60 are stored as 60, 4 and 252, because 60 - 64 wraps modulo 256.
            image.push_back(static_cast<uint8_t>(value - running));
            running = value;
        }
    }
    return true;
}

bool appendGlobalEvents(std::vector<uint8_t>& image, std::vector<SongGlobalEvent> events, std::string& error)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const SongGlobalEvent& a, const SongGlobalEvent& b) { return a.tick < b.tick; });
    // The check runs after sorting, so the index in the message is the event's position by tick.
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].denominator == 0) {
            error = "global event " + std::to_string(i) + " at tick " + std::to_string(events[i].tick) +
                    " has time-signature denominator 0";
            return false;
        }
    // After the count, each event takes ten bytes: three tick planes, the tempo as a whole word
    // per event, then one plane each for numerator, denominator and extra. readSongImage reads
    // these at 3, 7, 8 and 9 times the count.
    appendWord(image, static_cast<uint32_t>(events.size()));
    if (!appendTickPlanes(image, events, "global events", error))
        return false;
    for (const SongGlobalEvent& e : events)
        appendWord(image, e.tempo);
    for (const SongGlobalEvent& e : events)
        image.push_back(e.numerator);
    for (const SongGlobalEvent& e : events)
        image.push_back(e.denominator);
    for (const SongGlobalEvent& e : events)
        image.push_back(e.extra);
    return true;
}

bool appendChannel(std::vector<uint8_t>& image, const SongChannel& c, int channel, std::string& error)
{
    // A channel without notes is a single zero count word with no room for its other streams, so
    // any of them is an error rather than lost.
    if (c.notes.empty()) {
        bool hasOthers = !c.programs.empty() || !c.bends.empty();
        for (const std::vector<SongController>& lane : c.controllers)
            hasOthers = hasOthers || !lane.empty();
        if (hasOthers) {
            error = "channel " + std::to_string(channel) +
                    " has programs, pitch bends or controllers but no notes; a channel without notes stores "
                    "nothing else, so they would be lost";
            return false;
        }
        appendWord(image, 0);
        return true;
    }
    // One buffer, reused and cleared for each stream.
    std::vector<PlainEvent> events;
    for (const SongNote& n : c.notes)
        events.push_back({n.tick, {n.note, n.velocity}});
    if (!appendStream(image, events, noteKind, channelStreamName(channel, noteKind, 0), error))
        return false;
    events.clear();
    for (const SongProgram& p : c.programs)
        events.push_back({p.tick, {p.program, 0}});
    if (!appendStream(image, events, programKind, channelStreamName(channel, programKind, 0), error))
        return false;
    events.clear();
    for (const SongBend& b : c.bends)
        events.push_back({b.tick, {b.low, b.high}});
    if (!appendStream(image, events, bendKind, channelStreamName(channel, bendKind, 0), error))
        return false;
    // All seven lanes are written, an empty one as a lone zero count word.
    for (int lane = 0; lane < controllerLanes; ++lane) {
        events.clear();
        for (const SongController& e : c.controllers[lane])
            events.push_back({e.tick, {e.value, 0}});
        if (!appendStream(image, events, controllerKind, channelStreamName(channel, controllerKind, lane + 1), error))
            return false;
    }
    return true;
}

// Layout: size word, text count, one offset per text, then the texts, each ended by a zero byte.
// Offsets and size count from the text count word, so texts "hi" and "a" give size 4 + 8 + 3 + 2 =
// 17 and offsets 12 and 15.
bool appendSpeech(std::vector<uint8_t>& image, const std::vector<std::string>& texts, std::string& error)
{
    if (texts.size() > speechTextSlots) {
        error = std::to_string(texts.size()) + " speech texts, more than the " + std::to_string(speechTextSlots) +
                " the speech table holds";
        return false;
    }
    // An empty list stores size 0, which the parser reads as no speech block.
    if (texts.empty()) {
        appendWord(image, 0);
        return true;
    }
    // 64-bit, so the sum cannot wrap before the limit check.
    uint64_t size = 4 + 4 * texts.size();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].find('\0') != std::string::npos) {
            error = "speech text " + std::to_string(i) + " contains a zero byte, which would end it early";
            return false;
        }
        size += texts[i].size() + 1;
    }
    // A size of 8192 or more would be read back as no speech block.
    if (size >= speechSizeLimit) {
        error =
            "speech block of " + std::to_string(size) + " bytes; it must stay below " + std::to_string(speechSizeLimit);
        return false;
    }
    appendWord(image, static_cast<uint32_t>(size));
    appendWord(image, static_cast<uint32_t>(texts.size()));
    uint32_t offset = static_cast<uint32_t>(4 + 4 * texts.size());
    for (const std::string& text : texts) {
        appendWord(image, offset);
        offset += static_cast<uint32_t>(text.size() + 1);
    }
    for (const std::string& text : texts) {
        image.insert(image.end(), text.begin(), text.end());
        image.push_back(0);
    }
    return true;
}

bool appendBlock(std::vector<uint8_t>& image, const std::vector<uint8_t>& block, uint32_t bound, const char* name,
                 std::string& error)
{
    // Checked before anything is appended; an empty block is a lone zero size word.
    if (block.size() > bound) {
        error = std::string(name) + " of " + std::to_string(block.size()) + " bytes exceeds " + std::to_string(bound);
        return false;
    }
    appendWord(image, static_cast<uint32_t>(block.size()));
    image.insert(image.end(), block.begin(), block.end());
    return true;
}

// Turns one parsed stream back into absolute ticks and values.
void readStream(const uint8_t* start, uint32_t count, int valueCount, std::vector<PlainEvent>& events)
{
    events.clear();
    uint32_t tick = 0;
    // One running value per plane, restarted at 0 for each stream as appendStream does.
    uint8_t running[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        // start + i is event i's byte in tick plane 0; summing the deltas gives the absolute tick.
        tick += readTickDelta(start + i, count);
        PlainEvent e{tick, {0, 0}};
        for (int v = 0; v < valueCount; ++v) {
            // Value plane v starts after the three tick planes at (3 + v) * count; uint8_t
            // addition wraps modulo 256 and undoes the writer's differences.
            running[v] = static_cast<uint8_t>(running[v] + start[(3 + v) * count + i]);
            e.values[v] = running[v];
        }
        events.push_back(e);
    }
}

} // namespace

bool writeSongImage(const SongDescription& song, std::vector<uint8_t>& image, std::string& error)
{
    image.clear();
    error.clear();
    // This is the same 32-bit product the parser keeps as tickDivisor. It is 0 for time division
    // 0, and also when it wraps, as with 268435456 * 10000.
    if (song.timeDivision * 10000 == 0) {
        error = "time division " + std::to_string(song.timeDivision) + " gives no tick length";
        return false;
    }
    // Header order: time division, then song length in ticks.
    appendWord(image, song.timeDivision);
    appendWord(image, song.maxTime);
    if (!appendGlobalEvents(image, song.globalEvents, error))
        return false;
    for (int channel = 0; channel < 16; ++channel)
        if (!appendChannel(image, song.channels[channel], channel, error))
            return false;
    // The trailing blocks in image order; && stops at the first one that fails, leaving its
    // message in error.
    return appendBlock(image, song.globalParameters, maxGlobalParameterSize, "global parameter block", error) &&
           appendBlock(image, song.patchMap, maxPatchMapSize, "patch map", error) &&
           appendSpeech(image, song.speechTexts, error);
}

bool readSongImage(const uint8_t* image, uint32_t size, SongDescription& song, std::string& error)
{
    SongInfo info;
    if (!parseSongImage(image, size, info)) {
        error = info.error;
        return false;
    }
    error.clear();
    // Reset only after a successful parse, so a failed read leaves song as it was.
    song = SongDescription{};
    song.timeDivision = info.timeDivision;
    song.maxTime = info.maxTime;

    uint32_t count = info.globalEventCount;
    uint32_t tick = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Mirrors appendGlobalEvents: event i's tempo word is at 3 * count + 4 * i, followed by
        // the numerator, denominator and extra planes.
        const uint8_t* e = info.globalEvents;
        tick += readTickDelta(e + i, count);
        song.globalEvents.push_back(
            {tick, readImageWord(e + 3 * count + 4 * i), e[7 * count + i], e[8 * count + i], e[9 * count + i]});
    }

    std::vector<PlainEvent> events;
    for (int channel = 0; channel < 16; ++channel) {
        const ChannelStreams& s = info.channels[channel];
        // Channels without notes store nothing else and stay empty.
        if (s.noteCount == 0)
            continue;
        SongChannel& c = song.channels[channel];
        readStream(s.notes, s.noteCount, 2, events);
        for (const PlainEvent& e : events)
            c.notes.push_back({e.tick, e.values[0], e.values[1]});
        readStream(s.programs, s.programCount, 1, events);
        for (const PlainEvent& e : events)
            c.programs.push_back({e.tick, e.values[0]});
        readStream(s.bends, s.bendCount, 2, events);
        for (const PlainEvent& e : events)
            c.bends.push_back({e.tick, e.values[0], e.values[1]});
        for (int lane = 0; lane < controllerLanes; ++lane) {
            readStream(s.controllers[lane], s.controllerCount[lane], 1, events);
            for (const PlainEvent& e : events)
                c.controllers[lane].push_back({e.tick, e.values[0]});
        }
    }

    song.globalParameters.assign(info.globalParameters, info.globalParameters + info.globalParameterSize);
    song.patchMap.assign(info.patchMap, info.patchMap + info.patchMapSize);
    // Copies only the texts this parse set; emplace_back copies each one up to its zero byte.
    for (uint32_t i = 0; i < info.speechTextCount; ++i)
        song.speechTexts.emplace_back(info.speechTexts[i]);
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    // Stat-based check before opening: only a regular file of at most maxInputFileBytes gets this
    // far.
    if (!checkInputFile(path, maxInputFileBytes, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad() marks a read failure; stopping at end of file is the normal end.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& error)
{
    OutputKind kind;
    if (!outputKind(path, kind, error))
        return false;
    if (kind == OutputKind::standardOutput) {
        // A short write and a failed flush are both caught; the flush runs even after a short
        // write.
        bool ok = std::fwrite(data, 1, size, stdout) == size;
        if (std::fflush(stdout) != 0 || !ok) {
            error = "standard output: write failed: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }
    // Devices and pipes are written in place: renaming over them would replace the node.
    const std::string target = kind == OutputKind::direct ? path : temporaryPathFor(path);
    // Armed before the file is created, so an interrupt between fopen and rename removes it; a
    // direct target is never armed.
    if (kind == OutputKind::replaceable)
        removeOnInterrupt(target);
    FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) {
        error = target + ": cannot create: " + std::strerror(errno);
        removeOnInterrupt({});
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    // Flush and close run even after a failed write, so the file is closed in every case.
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (ok && kind == OutputKind::replaceable)
        ok = std::rename(target.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = path + ": cannot write: " + std::strerror(errno);
        // The temporary file is removed; a direct target keeps whatever was written to it.
        if (kind == OutputKind::replaceable)
            std::remove(target.c_str());
    }
    // Disarmed on every outcome, so a later interrupt does not unlink the temporary name.
    removeOnInterrupt({});
    return ok;
}
