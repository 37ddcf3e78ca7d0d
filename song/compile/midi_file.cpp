// Standard MIDI File reading and writing. The reader walks each track chunk once, keeping the
// running status, and turns the messages the song image knows into MidiEvents.
#include "song/compile/midi_file.h"

#include <map>

namespace {

// Reads the chunk bytes[position, end) of a shared file image; readTrack gets its own copy bounded
// to one chunk, so reads inside a track cannot move the file-level position.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t position;
    size_t end;

    // Testing position <= end first keeps end - position from wrapping when a skip has carried
    // position past end.
    bool has(size_t count) const { return position <= end && end - position >= count; }
    // Reads count bytes as one big-endian number and advances past them, e.g. 00 00 01 E0 gives
    // 480. Callers check has() beforehand.
    uint32_t big(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = v << 8 | bytes[position++];
        return v;
    }
    // A variable-length quantity: at most four bytes of seven bits.
    bool variable(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (!has(1))
                return false;
            uint8_t b = bytes[position++];
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
};

// Dropped messages are counted per track and kind, so that a file full of sustain pedal
// produces one line per track rather than thousands.
struct DroppedMessages {
    struct Entry {
        uint32_t firstTick;
        uint32_t count;
    };
    std::map<std::pair<int, std::string>, Entry> entries;

    void add(int track, uint32_t tick, const std::string& what)
    {
        // try_emplace leaves an existing entry untouched, so firstTick stays that of the first
        // occurrence.
        auto [it, fresh] = entries.try_emplace({track, what}, Entry{tick, 0});
        ++it->second.count;
        (void)fresh;
    }
};

// Prefix for error and warning lines; tick is 64-bit so that an overflowing time can still be
// reported.
std::string where(const std::string& fileName, int track, uint64_t tick)
{
    return fileName + ": track " + std::to_string(track) + ", tick " + std::to_string(tick) + ": ";
}

// Reads one MTrk body, appending to midi's events, tempos and signatures at absolute ticks.
// Running status carries across events: a data byte where a status byte would be reuses the last
// channel status. Returns false with error set at the first malformed byte.
bool readTrack(Reader r, int track, const std::string& fileName, MidiFile& midi, DroppedMessages& dropped,
               std::string& error)
{
    // Accumulated in 64 bits so a sum of deltas past 2^32 - 1 is caught instead of wrapping.
    uint64_t tick = 0;
    uint8_t status = 0;
    while (r.has(1)) {
        uint32_t delta;
        if (!r.variable(delta)) {
            error = where(fileName, track, tick) + "event time runs past the end of the track";
            return false;
        }
        tick += delta;
        if (tick > 0xFFFFFFFFu) {
            error = where(fileName, track, tick) + "event time beyond 2^32 ticks";
            return false;
        }
        uint32_t t = static_cast<uint32_t>(tick);
        if (!r.has(1)) {
            error = where(fileName, track, tick) + "track ends inside an event";
            return false;
        }
        uint8_t first = r.bytes[r.position];
        // Meta event: FF, type, variable length, data. The data is skipped before its type is
        // looked at, so unknown types cost nothing.
        if (first == 0xFF) {
            ++r.position;
            if (!r.has(1)) {
                error = where(fileName, track, tick) + "track ends inside a meta event";
                return false;
            }
            uint8_t type = r.bytes[r.position++];
            uint32_t length;
            if (!r.variable(length) || !r.has(length)) {
                error = where(fileName, track, tick) + "meta event runs past the end of the track";
                return false;
            }
            size_t data = r.position;
            r.position += length;
            // End of track stops reading even when bytes follow it inside the chunk.
            if (type == 0x2F)
                return true;
            if (type == 0x51) {
                if (length != 3) {
                    error = where(fileName, track, tick) + "tempo event of " + std::to_string(length) +
                            " bytes (3 expected)";
                    return false;
                }
                // Tempo is three big-endian bytes of microseconds per quarter note, e.g. 07 A1 20
                // is 500000 (120 beats per minute).
                uint32_t tempo = r.bytes[data] << 16 | r.bytes[data + 1] << 8 | r.bytes[data + 2];
                if (tempo == 0) {
                    error = where(fileName, track, tick) + "tempo of 0 microseconds per quarter note";
                    return false;
                }
                midi.tempos.push_back({t, tempo});
            } else if (type == 0x58) {
                if (length < 2) {
                    error = where(fileName, track, tick) + "time signature event too short";
                    return false;
                }
                uint8_t numerator = r.bytes[data];
                uint8_t power = r.bytes[data + 1];
                // A bar holds numerator * 32 / 2^power 32nd notes, so this requires at least one:
                // 4/4 (power 2) gives 128 >= 4 and passes, 1/64 (power 6) gives 32 < 64 and fails.
                if (power > 7 || numerator == 0 || numerator * 32 < (1 << power)) {
                    error = where(fileName, track, tick) + "time signature " + std::to_string(numerator) + "/2^" +
                            std::to_string(power) + " is outside 1/1 .. 255/128 with at least one 32nd per bar";
                    return false;
                }
                // The fourth byte is optional here; without it 8 32nds per quarter is assumed. The
                // denominator is stored as the note value 1 << power, e.g. power 3 gives 8.
                uint8_t thirtySeconds = length >= 4 ? r.bytes[data + 3] : 8;
                midi.signatures.push_back({t, numerator, static_cast<uint8_t>(1 << power), thirtySeconds});
            }
            continue; // text, names, key signature and the like carry nothing for the synthesizer
        }
        // System exclusive (F0) and escape (F7) events carry a variable length and are skipped
        // whole; neither changes the running status.
        if (first == 0xF0 || first == 0xF7) {
            ++r.position;
            uint32_t length;
            if (!r.variable(length) || !r.has(length)) {
                error = where(fileName, track, tick) + "system exclusive message runs past the end of the track";
                return false;
            }
            r.position += length;
            dropped.add(track, t, "system exclusive message");
            continue;
        }
        if (first & 0x80) {
            // F0 and F7 have been handled above, so only F1..FF reach this and are refused (FF
            // cannot, it is a meta event); 80..EF become the new running status.
            if (first > 0xF0) {
                error = where(fileName, track, tick) + "system message byte " + std::to_string(first) +
                        " is not allowed in a file";
                return false;
            }
            status = first;
            ++r.position;
        } else if (!status) {
            error = where(fileName, track, tick) + "data byte without a status byte";
            return false;
        }
        int kind = status >> 4;
        // Program change (C) and channel pressure (D) take one data byte, every other channel
        // message two.
        int count = kind == 0xC || kind == 0xD ? 1 : 2;
        if (!r.has(count)) {
            error = where(fileName, track, tick) + "track ends inside a channel message";
            return false;
        }
        uint8_t d1 = r.bytes[r.position];
        uint8_t d2 = count == 2 ? r.bytes[r.position + 1] : 0;
        r.position += count;
        // A byte with its top bit set here would be a status byte swallowed as data, so the event
        // is refused rather than misread.
        if ((d1 | d2) & 0x80) {
            error = where(fileName, track, tick) + "data byte above 127 in a channel message";
            return false;
        }
        uint8_t channel = status & 0x0F;
        switch (kind) {
        // Note-off keeps only the key and becomes a note of velocity 0, the same form as a note-on
        // of velocity 0.
        case 0x8:
            midi.events.push_back({t, static_cast<uint16_t>(track), channel, MidiEventKind::note, d1, 0});
            break;
        case 0x9:
            midi.events.push_back({t, static_cast<uint16_t>(track), channel, MidiEventKind::note, d1, d2});
            break;
        case 0xB:
            // Only controllers 1..7 are kept, matching the song image's seven controller lanes.
            if (d1 >= 1 && d1 <= 7)
                midi.events.push_back({t, static_cast<uint16_t>(track), channel, MidiEventKind::controller, d1, d2});
            else
                dropped.add(track, t, "controller " + std::to_string(d1));
            break;
        case 0xC:
            midi.events.push_back({t, static_cast<uint16_t>(track), channel, MidiEventKind::program, d1, 0});
            break;
        case 0xE:
            midi.events.push_back({t, static_cast<uint16_t>(track), channel, MidiEventKind::bend, d1, d2});
            break;
        // Kinds A (polyphonic pressure) and D (channel pressure) land here; 8, 9, B, C and E have
        // their own cases.
        default:
            dropped.add(track, t, kind == 0xA ? "polyphonic pressure" : "channel pressure");
            break;
        }
    }
    return true; // a track without an end-of-track event simply ends with its chunk
}

// Writes the low count bytes of value, most significant first: value 6, count 4 gives 00 00 00 06.
void putBig(std::vector<uint8_t>& out, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Inverse of Reader::variable: seven-bit groups are collected lowest first, then written highest
// first with the continuation bit on all but the last. 480 gives groups 60, 03 and output 83 60; 0
// gives the single byte 00.
void putVariable(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n > 1)
        out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

// A chunk is its type, a four-byte big-endian length and the body.
void putTrack(std::vector<uint8_t>& out, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    putBig(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

// A chunk's four type bytes as text, unprintable bytes as \xNN.
std::string chunkType(const std::vector<uint8_t>& bytes, size_t offset)
{
    std::string text = "\"";
    for (size_t i = offset; i < offset + 4; ++i) {
        // Quote and backslash are hex-escaped as well, so the text can be wrapped in quotes
        // without ambiguity.
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
            text += static_cast<char>(bytes[i]);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
    }
    return text + "\"";
}

} // namespace

// The output midi is reset first, so on failure it holds only what was read before the error.
// Warnings about dropped messages are added only once every track has been read.
bool readMidiFile(const std::vector<uint8_t>& bytes, const std::string& fileName, MidiFile& midi,
                  std::vector<std::string>& warnings, std::string& error)
{
    midi = MidiFile{};
    Reader r{bytes, 0, bytes.size()};
    // 14 bytes are the smallest whole header: MThd, a four-byte length and six bytes of format,
    // track count and division.
    if (!r.has(14) || bytes[0] != 'M' || bytes[1] != 'T' || bytes[2] != 'h' || bytes[3] != 'd') {
        error = fileName + ": not a standard MIDI file (no MThd header)";
        return false;
    }
    r.position = 4;
    uint32_t headerLength = r.big(4);
    if (headerLength < 6 || !r.has(headerLength)) {
        error = fileName + ": MIDI header of " + std::to_string(headerLength) + " bytes is malformed";
        return false;
    }
    // A header longer than 6 bytes is allowed; its extra bytes are skipped by jumping to
    // afterHeader.
    size_t afterHeader = r.position + headerLength;
    midi.format = static_cast<uint16_t>(r.big(2));
    uint32_t trackCount = r.big(2);
    uint32_t division = r.big(2);
    r.position = afterHeader;
    if (midi.format > 1) {
        error = fileName + ": MIDI format " + std::to_string(midi.format) + " (only formats 0 and 1 are read)";
        return false;
    }
    if (midi.format == 0 && trackCount != 1) {
        error = fileName + ": format 0 file with " + std::to_string(trackCount) + " tracks (1 expected)";
        return false;
    }
    // A set top bit means SMPTE time code, which has no ticks per quarter note, so it is refused
    // along with 0.
    if (division & 0x8000 || division == 0) {
        error = fileName + ": time division " + std::to_string(division) +
                " is not a positive count of ticks per quarter note";
        return false;
    }
    midi.timeDivision = static_cast<uint16_t>(division);

    DroppedMessages dropped;
    uint32_t track = 0;
    // Only MTrk chunks count toward trackCount; chunks of other types are stepped over without
    // using up a track number.
    while (track < trackCount) {
        if (!r.has(8)) {
            error =
                fileName + ": file ends before track " + std::to_string(track) + " of " + std::to_string(trackCount);
            return false;
        }
        const size_t chunkOffset = r.position;
        bool isTrack = bytes[r.position] == 'M' && bytes[r.position + 1] == 'T' && bytes[r.position + 2] == 'r' &&
                       bytes[r.position + 3] == 'k';
        r.position += 4;
        uint32_t length = r.big(4);
        if (!r.has(length)) {
            // Name the chunk that is wrong: a junk chunk or a header of the wrong length is not
            // the fault of the track that would have come next.
            std::string chunk =
                isTrack
                    ? "track " + std::to_string(track) + " (MTrk chunk at offset " + std::to_string(chunkOffset) + ")"
                    : "chunk " + chunkType(bytes, chunkOffset) + " at offset " + std::to_string(chunkOffset);
            error = fileName + ": " + chunk + " is truncated (" + std::to_string(length) + " bytes announced, " +
                    std::to_string(r.end - r.position) + " present)";
            if (!isTrack && headerLength != 6)
                error += "; the MThd header announces " + std::to_string(headerLength) +
                         " bytes instead of 6, so this may be the middle of a track";
            return false;
        }
        if (isTrack) {
            // The track reader ends exactly at the chunk's announced length, so a track can never
            // read into the next chunk.
            Reader chunk{bytes, r.position, r.position + length};
            if (!readTrack(chunk, static_cast<int>(track), fileName, midi, dropped, error))
                return false;
            ++track;
        }
        r.position += length; // chunks of unknown type are skipped, as the file format asks
    }
    // One warning per (track, kind), at the first tick where it occurred, with the count added
    // when it happened more than once.
    for (const auto& [key, entry] : dropped.entries) {
        std::string more = entry.count > 1 ? " (" + std::to_string(entry.count) + " in this track)" : "";
        warnings.push_back(where(fileName, key.first, entry.firstTick) + key.second + " dropped" + more);
    }
    return true;
}

// Precondition: within each channel, events are in nondecreasing tick order, and tempos and
// signatures each in tick order; deltas are unsigned differences from the previous event's tick.
std::vector<uint8_t> writeMidiFile(const MidiFile& midi)
{
    // MThd with header length 6 and format 1; the track count and division are appended after the
    // tracks have been built.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // Conductor track: tempo and time signatures merged in tick order.
    std::vector<uint8_t> conductor;
    uint32_t tick = 0;
    size_t t = 0, s = 0;
    while (t < midi.tempos.size() || s < midi.signatures.size()) {
        // When both lists are left, the tempo goes first at equal ticks; once the signatures are
        // used up only tempos remain.
        bool takeTempo =
            s == midi.signatures.size() || (t < midi.tempos.size() && midi.tempos[t].tick <= midi.signatures[s].tick);
        if (takeTempo) {
            const MidiTempo& e = midi.tempos[t++];
            putVariable(conductor, e.tick - tick);
            tick = e.tick;
            conductor.insert(conductor.end(), {0xFF, 0x51, 3});
            putBig(conductor, e.tempo, 3);
        } else {
            const MidiTimeSignature& e = midi.signatures[s++];
            putVariable(conductor, e.tick - tick);
            tick = e.tick;
            uint8_t power = 0;
            // The denominator is written back as a power of two, the smallest 2^power >=
            // denominator: 4 gives 2, 8 gives 3.
            while ((1 << power) < e.denominator)
                ++power;
            // 24 is the MIDI clocks per metronome click, written as a constant; thirtySeconds
            // keeps the value that was read.
            conductor.insert(conductor.end(), {0xFF, 0x58, 4, e.numerator, power, 24, e.thirtySeconds});
        }
    }
    conductor.insert(conductor.end(), {0, 0xFF, 0x2F, 0});

    // The conductor track is always present, so the track count is 1 plus the number of channels
    // that have events.
    std::vector<std::vector<uint8_t>> tracks = {conductor};
    for (int channel = 0; channel < 16; ++channel) {
        std::vector<uint8_t> body;
        tick = 0;
        for (const MidiEvent& e : midi.events) {
            if (e.channel != channel)
                continue;
            putVariable(body, e.tick - tick);
            tick = e.tick;
            switch (e.kind) {
            case MidiEventKind::note:
                // A velocity-0 note is written as a note-off (8n) carrying velocity 0.
                body.insert(body.end(), {static_cast<uint8_t>((e.data2 ? 0x90 : 0x80) | channel), e.data1, e.data2});
                break;
            case MidiEventKind::program:
                body.insert(body.end(), {static_cast<uint8_t>(0xC0 | channel), e.data1});
                break;
            case MidiEventKind::bend:
                body.insert(body.end(), {static_cast<uint8_t>(0xE0 | channel), e.data1, e.data2});
                break;
            case MidiEventKind::controller:
                body.insert(body.end(), {static_cast<uint8_t>(0xB0 | channel), e.data1, e.data2});
                break;
            }
        }
        // A channel with no events gets no track, not even an empty one.
        if (body.empty())
            continue;
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        tracks.push_back(body);
    }
    putBig(out, static_cast<uint32_t>(tracks.size()), 2);
    putBig(out, midi.timeDivision, 2);
    for (const auto& body : tracks)
        putTrack(out, body);
    return out;
}
