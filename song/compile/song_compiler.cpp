// The song compiler proper: MIDI events onto the sixteen synth channels, the tempo map onto
// global events, and the reverse view of an image for --dump.
#include "song/compile/song_compiler.h"

#include "song/compile/parameter_names.h"
#include "song/compile/speech_text_check.h"
#include "song/song_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Merges tempos and signatures into one list of global events, one per distinct tick, each holding
// the full tempo and signature in force from then on.
void buildGlobalEvents(const MidiFile& midi, SongDescription& song)
{
    struct Change {
        uint32_t tick;
        bool isTempo;
        size_t index;
    };
    std::vector<Change> changes;
    for (size_t i = 0; i < midi.tempos.size(); ++i)
        changes.push_back({midi.tempos[i].tick, true, i});
    for (size_t i = 0; i < midi.signatures.size(); ++i)
        changes.push_back({midi.signatures[i].tick, false, i});
    // Tempos were pushed before signatures, and the stable sort keeps that order among equal
    // ticks.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.tick < b.tick; });

    // A MIDI file without tempo or signature plays at 120 beats per minute in 4/4.
    SongGlobalEvent current{0, 500000, 4, 4, 8};
    size_t i = 0;
    // A default event at tick 0 is added only when no change sits at tick 0, so the first event
    // always starts at tick 0.
    if (changes.empty() || changes[0].tick > 0)
        song.globalEvents.push_back(current);
    while (i < changes.size()) {
        uint32_t tick = changes[i].tick;
        // Every change at one tick folds into a single event; among several tempos at one tick,
        // the last in file order wins.
        for (; i < changes.size() && changes[i].tick == tick; ++i) {
            if (changes[i].isTempo) {
                current.tempo = midi.tempos[changes[i].index].tempo;
            } else {
                const MidiTimeSignature& s = midi.signatures[changes[i].index];
                current.numerator = s.numerator;
                current.denominator = s.denominator;
                current.extra = s.thirtySeconds;
            }
        }
        current.tick = tick;
        song.globalEvents.push_back(current);
    }
}

std::string where(const std::string& midiName, const MidiEvent& e)
{
    return midiName + ": track " + std::to_string(e.track) + ", tick " + std::to_string(e.tick) + ": ";
}

// Events in tick order. Within a tick, a note end that releases a key struck on an earlier tick
// goes first, so that a key struck again on the tick its previous note ends keeps sounding. An
// end that can only belong to a note starting on this very tick (a note of no length) stays
// after that start: moved ahead of it, it would release nothing and leave the note hanging.
std::vector<MidiEvent> sortEvents(const MidiFile& midi, const DescriptionData& description)
{
    std::vector<MidiEvent> events = midi.events;
    // Stable, so events on one tick keep their file order: track by track, and each track in its
    // own order.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    std::vector<int> held(16 * 128, 0); // sounding notes per synth channel and key
    // Where a note event counts in held; -1 for other events and for channels not played.
    auto key = [&](const MidiEvent& e) {
        int target = description.channelMap[e.channel];
        return target < 0 || e.kind != MidiEventKind::note ? -1 : target * 128 + e.data1;
    };
    std::vector<MidiEvent> ordered;
    ordered.reserve(events.size());
    std::vector<bool> early;
    std::map<int, int> released; // ends moved ahead on this tick, per key
    for (size_t begin = 0, end = 0; begin < events.size(); begin = end) {
        while (end < events.size() && events[end].tick == events[begin].tick)
            ++end;
        early.assign(end - begin, false);
        released.clear();
        for (size_t i = begin; i < end; ++i) {
            int k = key(events[i]);
            // released[k] counts the ends already moved forward on this tick; operator[] starts it
            // at 0.
            if (k >= 0 && events[i].data2 == 0 && released[k] < held[k]) {
                ++released[k];
                early[i - begin] = true;
            }
        }
        size_t first = ordered.size();
        // The first pass takes the early ends, the second everything else, each in its original
        // order.
        for (bool pass : {true, false})
            for (size_t i = begin; i < end; ++i)
                if (early[i - begin] == pass)
                    ordered.push_back(events[i]);
        // held is updated only after the tick has been ordered, so ends on this tick are judged by
        // the notes of earlier ticks alone.
        for (size_t i = first; i < ordered.size(); ++i) {
            int k = key(ordered[i]);
            if (k < 0)
                continue;
            if (ordered[i].data2)
                ++held[k];
            else if (held[k] > 0)
                --held[k];
        }
    }
    return ordered;
}

std::string tomlString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", ch);
            out += buffer;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// A patch name as a TOML key: bare where it can be, quoted otherwise.
std::string tomlKey(const std::string& name)
{
    // An empty name cannot be a bare key, so it is quoted.
    const bool bare = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                              "0123456789_-") == std::string::npos;
    return bare ? name : tomlString(name);
}

void appendPatch(std::string& out, const std::string& name, const PatchData& patch)
{
    // Voice bytes followed by channel bytes give one array indexed like patch bytes, which
    // patchParameterLabel needs to read the distortion mode.
    uint8_t bytes[patchParameterCount];
    std::copy(patch.voice, patch.voice + voiceParameterCount, bytes);
    std::copy(patch.channel, patch.channel + channelParameterCount, bytes + voiceParameterCount);
    out += "\n[patch." + name + "]\npolyphony = " + std::to_string(patch.polyphony) + "\n";
    if (!patch.modulation.empty()) {
        out += "modulation = [\n";
        for (const ModulationEntry& m : patch.modulation) {
            // Source bytes beyond the key's own number also read the key; keep them visible.
            std::string source = m.source < modulationSourceCount
                                     ? modulationSourceName(m.source)
                                     : "key (source byte " + std::to_string(m.source) + ")";
            out += "    { source = \"" + source + "\", amount = " + std::to_string(m.amount) + ", destination = \"" +
                   modulationDestinationName(m.destination) + "\" },\n";
        }
        out += "]\n";
    }
    // Sections in the order their first byte appears, parameters in byte order.
    std::vector<std::string> sections;
    // Linear search is enough for the handful of section names.
    for (int i = 0; i < patchParameterCount; ++i)
        if (std::find(sections.begin(), sections.end(), patchParameter(i).section) == sections.end())
            sections.push_back(patchParameter(i).section);
    for (const std::string& section : sections) {
        out += "[patch." + name + "." + section + "]\n";
        for (int i = 0; i < patchParameterCount; ++i) {
            const ParameterName& p = patchParameter(i);
            if (section == p.section)
                out += patchParameterLabel(i, bytes) + " = " + parameterValueText(p, bytes[i]) + "\n";
        }
    }
}

// Song time in seconds at a tick, following the tempo map.
double secondsAt(const SongDescription& song, uint32_t tick)
{
    // The time is summed piece by piece, each stretch at the tempo in force, e.g. 960 ticks at 480
    // ticks per quarter and 500000 microseconds per quarter take 960 * 500000 / (1e6 * 480) = 1
    // second.
    double seconds = 0;
    uint32_t lastTick = 0;
    uint32_t tempo = 500000;
    for (const SongGlobalEvent& e : song.globalEvents) {
        // Changes at or after tick have no effect on the time up to tick.
        if (e.tick >= tick)
            break;
        seconds += double(e.tick - lastTick) * tempo / (1e6 * song.timeDivision);
        lastTick = e.tick;
        tempo = e.tempo;
    }
    return seconds + double(tick - lastTick) * tempo / (1e6 * song.timeDivision);
}

bool samePatch(const PatchData& a, const PatchData& b)
{
    auto sameEntry = [](const ModulationEntry& x, const ModulationEntry& y) {
        return x.source == y.source && x.amount == y.amount && x.destination == y.destination;
    };
    // The four-iterator std::equal also requires both modulation lists to have the same length.
    return std::equal(a.voice, a.voice + voiceParameterCount, b.voice) &&
           std::equal(a.channel, a.channel + channelParameterCount, b.channel) && a.polyphony == b.polyphony &&
           std::equal(a.modulation.begin(), a.modulation.end(), b.modulation.begin(), b.modulation.end(), sameEntry);
}

std::string noteName(uint8_t key)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Octaves are numbered so that key 60 is "C4" (60 % 12 = 0, 60 / 12 - 1 = 4) and key 0 is
    // "C-1".
    return names[key % 12] + std::to_string(key / 12 - 1);
}

// Every struck note of every channel: where it starts, its key, velocity and length. A note
// ends at the next end event of its key (the oldest open note of that key first).
void appendNotes(std::string& out, const SongDescription& song)
{
    char line[200];
    for (int c = 0; c < 16; ++c) {
        const std::vector<SongNote>& notes = song.channels[c].notes;
        if (notes.empty())
            continue;
        std::vector<int64_t> endOf(notes.size(), -1);
        // Start indices waiting for an end, per key and oldest first; the FIFO matches each end to
        // the oldest open note of its key.
        std::vector<std::vector<size_t>> open(128);
        for (size_t i = 0; i < notes.size(); ++i) {
            std::vector<size_t>& held = open[notes[i].note & 0x7f];
            // Example: starts at ticks 0 and 10 on key 60 with ends at 20 and 30 give lengths 20
            // and 20. An end with no open note is ignored.
            if (notes[i].velocity != 0) {
                held.push_back(i);
            } else if (!held.empty()) {
                endOf[held.front()] = static_cast<int64_t>(i);
                held.erase(held.begin());
            }
        }
        out += "\n# channel " + std::to_string(c + 1) + ": bar:beat+ticks  key  velocity  length in ticks\n";
        for (size_t i = 0; i < notes.size(); ++i) {
            const SongNote& n = notes[i];
            if (n.velocity == 0)
                continue;
            const std::string length = endOf[i] < 0
                                           ? std::string("held to the end")
                                           : std::to_string(notes[static_cast<size_t>(endOf[i])].tick - n.tick);
            std::snprintf(line, sizeof line, "#   %-12s %-4s (%3u)  %3u  %s\n", barBeatText(song, n.tick).c_str(),
                          noteName(n.note).c_str(), n.note, n.velocity, length.c_str());
            out += line;
        }
    }
}

// Names for the programs: the description's where one is given and matches, else programN.
// Where the description's patch differs from the image's, the dump says so.
std::vector<std::string> patchNames(const std::vector<PatchData>& programs, const DumpOptions& options,
                                    std::string& out)
{
    std::vector<std::string> names;
    for (size_t p = 0; p < programs.size(); ++p)
        names.push_back("program" + std::to_string(p));
    // Without a names description every program keeps its programN name.
    if (options.names == nullptr)
        return names;
    const DescriptionData& d = *options.names;
    out += "\n# patch names from " + options.namesFile + "\n";
    if (d.programs.size() != programs.size())
        out += "# " + options.namesFile + " defines " + std::to_string(d.programs.size()) +
               " programs, the image holds " + std::to_string(programs.size()) + "\n";
    // A program name is taken only where the description names that program, even if its patch
    // differs; the dump then warns that the printed values are the image's.
    for (size_t p = 0; p < programs.size() && p < d.programPatches.size(); ++p) {
        names[p] = d.programPatches[p];
        if (p >= d.programs.size() || !samePatch(programs[p], d.programs[p]))
            out += "# program " + std::to_string(p) + " (\"" + names[p] + "\") differs from " + options.namesFile +
                   ": the values below are the image's\n";
    }
    return names;
}

} // namespace

// Data flows tempo map, then ordered events, then per-channel lanes, then cleanup, then patch map
// and speech check. song is reset first. MIDI channels are redirected through
// description.channelMap, where a negative entry drops the channel.
bool compileSong(const DescriptionData& description, const MidiFile& midi, const std::string& midiName,
                 SongDescription& song, std::vector<std::string>& warnings, std::string& error)
{
    song = SongDescription{};
    song.timeDivision = midi.timeDivision;
    buildGlobalEvents(midi, song);

    std::vector<MidiEvent> events = sortEvents(midi, description);

    bool droppedChannel[16] = {};
    // Sorted events come in tick order, so every lane fills already sorted.
    for (const MidiEvent& e : events) {
        int target = description.channelMap[e.channel];
        if (target < 0) {
            // One warning per unmapped MIDI channel, placed at its first event.
            if (!droppedChannel[e.channel])
                warnings.push_back(where(midiName, e) + "MIDI channel " + std::to_string(e.channel + 1) +
                                   " is not mapped to a synth channel; its events are dropped");
            droppedChannel[e.channel] = true;
            continue;
        }
        SongChannel& channel = song.channels[target];
        switch (e.kind) {
        case MidiEventKind::note:
            channel.notes.push_back({e.tick, e.data1, e.data2});
            // Note ends count too, so maxTime is the tick of the last note event of any kind.
            song.maxTime = e.tick; // the events come in tick order
            // Synth channel 16 (index 15) is the speech channel; a first text that starts with "!"
            // opens with a wait mark.
            if (target == 15 && e.data2 && e.tick == 0 && !description.speechTexts.empty() &&
                description.speechTexts[0].starts_with("!"))
                warnings.push_back(where(midiName, e) +
                                   "a speech note at tick 0 arrives before the text's first wait mark is read, "
                                   "so the text waits for the next note; start the first sung note later");
            break;
        case MidiEventKind::program:
            if (e.data1 >= description.programs.size()) {
                error = where(midiName, e) + "program change to " + std::to_string(e.data1) +
                        ", but the description defines programs 0.." + std::to_string(description.programs.size() - 1);
                return false;
            }
            channel.programs.push_back({e.tick, e.data1});
            break;
        case MidiEventKind::bend:
            channel.bends.push_back({e.tick, e.data1, e.data2});
            break;
        case MidiEventKind::controller:
            // readMidiFile keeps only controllers 1..7, so data1 - 1 indexes lanes 0..6.
            channel.controllers[e.data1 - 1].push_back({e.tick, e.data2});
            break;
        }
    }

    // The song ends with its last note, and the position table runs from tick 0 to there: a tempo
    // or signature change after it sounds no different and would lie outside the song.
    while (song.globalEvents.size() > 1 && song.globalEvents.back().tick > song.maxTime) {
        warnings.push_back(midiName + ": tick " + std::to_string(song.globalEvents.back().tick) +
                           ": tempo or time signature change after the last note (tick " +
                           std::to_string(song.maxTime) + ") dropped");
        song.globalEvents.pop_back();
    }

    // The image stores nothing for a channel without notes, so its other events cannot be kept.
    for (int c = 0; c < 16; ++c) {
        SongChannel& channel = song.channels[c];
        if (!channel.notes.empty())
            continue;
        size_t others = channel.programs.size() + channel.bends.size();
        for (const auto& lane : channel.controllers)
            others += lane.size();
        if (others)
            warnings.push_back(midiName + ": synth channel " + std::to_string(c + 1) + " has " +
                               std::to_string(others) +
                               " program, bend or controller events but no notes; "
                               "they are dropped");
        // Resetting clears the channel's program, bend and controller lanes, since the image
        // stores nothing for a channel without notes.
        channel = SongChannel{};
    }
    if (description.programs.empty()) {
        error = "the description defines no program 0";
        return false;
    }
    song.globalParameters = description.globalParameters;
    song.patchMap = buildPatchMap(description.programs);
    if (song.patchMap.empty()) {
        error = "the patches do not fit a patch map";
        return false;
    }
    song.speechTexts = description.speechTexts;
    // Speech findings are warnings; each is prefixed with its text's place in the description when
    // one is known.
    for (const SpeechPartNote& note : checkSpeechPart(song.channels[15], description.speechTexts)) {
        const std::string place = note.text < description.speechTextPlaces.size()
                                      ? description.speechTextPlaces[note.text] + ": "
                                      : std::string();
        warnings.push_back(place + note.message + " (" + midiName + ", synth channel 16 from tick " +
                           std::to_string(note.startTick) + ")");
    }
    return true;
}

// Each step stops at the first error, which is left in error; warnings from every step go into the
// one list.
bool compileSongFiles(const std::string& descriptionPath, const std::string& midiPath, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error)
{
    std::vector<uint8_t> descriptionBytes, midiBytes;
    if (!readWholeFile(descriptionPath, descriptionBytes, error) || !readWholeFile(midiPath, midiBytes, error))
        return false;
    DescriptionData description;
    MidiFile midi;
    SongDescription song;
    if (!readDescription(std::string(descriptionBytes.begin(), descriptionBytes.end()), descriptionPath, description,
                         warnings, error) ||
        !readMidiFile(midiBytes, midiPath, midi, warnings, error) ||
        !compileSong(description, midi, midiPath, song, warnings, error))
        return false;
    if (!writeSongImage(song, image, error)) {
        error = midiPath + ": " + error;
        return false;
    }
    // The tools refuse to play what this check refuses, so such an image is never written.
    static SongInfo info;
    // info is filled by the check but only the verdict is used; on refusal the image is emptied so
    // no caller can write it.
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error)) {
        error = midiPath + ": the song image would be refused: " + error;
        image.clear();
        return false;
    }
    return true;
}

bool dumpSongImage(const uint8_t* image, uint32_t size, std::string& text, std::string& error)
{
    return dumpSongImage(image, size, DumpOptions{}, text, error);
}

bool dumpSongImage(const uint8_t* image, uint32_t size, const DumpOptions& options, std::string& text,
                   std::string& error)
{
    SongDescription song;
    if (!readSongImage(image, size, song, error))
        return false;
    std::vector<PatchData> programs;
    if (!readPatchMap(song.patchMap.data(), static_cast<uint32_t>(song.patchMap.size()), programs, error)) {
        error = "patch map: " + error;
        return false;
    }
    char line[256];
    std::string& out = text;
    // The minutes and seconds printed below come from this: 75.5 seconds prints as 1:15.500.
    double seconds = secondsAt(song, song.maxTime);
    std::snprintf(line, sizeof line,
                  "# song image of %u bytes\n# timeDivision %u ticks per quarter note, maxTime %u ticks "
                  "(%d:%06.3f into the song, bar:beat %s)\n",
                  size, song.timeDivision, song.maxTime, int(seconds / 60), seconds - 60 * int(seconds / 60),
                  barBeatText(song, song.maxTime).c_str());
    out += line;
    out += "# " + std::to_string(song.globalEvents.size()) + " global events\n";
    for (const SongGlobalEvent& e : song.globalEvents) {
        // Beats per minute are 6e7 / tempo, e.g. 500000 gives 120.00.
        std::snprintf(line, sizeof line,
                      "#   tick %u (bar:beat %s): tempo %u microseconds per quarter (%.2f BPM), time signature "
                      "%u/%u, extra byte %u\n",
                      e.tick, barBeatText(song, e.tick).c_str(), e.tempo, 6e7 / e.tempo, e.numerator, e.denominator,
                      e.extra);
        out += line;
    }
    out += "#   (a signature's lower number is the note value itself, 4 for quarters; the extra byte is the\n"
           "#   MIDI file's 32nd notes per quarter, normally 8, kept but read by nothing)\n";
    out += "# notes = notes struck; events = note events in the image, each start and each end one event\n";
    out += "# channel   notes  events programs  bends    cc1    cc2    cc3    cc4    cc5    cc6    cc7\n";
    for (int c = 0; c < 16; ++c) {
        const SongChannel& ch = song.channels[c];
        if (ch.notes.empty()) {
            std::snprintf(line, sizeof line, "#   %2d     (no notes: no events)\n", c + 1);
            out += line;
            continue;
        }
        // ch.notes holds starts and ends alike; only entries with velocity above 0 are struck
        // notes.
        const size_t struck = static_cast<size_t>(
            std::count_if(ch.notes.begin(), ch.notes.end(), [](const SongNote& n) { return n.velocity != 0; }));
        std::snprintf(line, sizeof line, "#   %2d  %7zu %7zu %8zu %6zu", c + 1, struck, ch.notes.size(),
                      ch.programs.size(), ch.bends.size());
        out += line;
        for (const auto& lane : ch.controllers) {
            std::snprintf(line, sizeof line, " %6zu", lane.size());
            out += line;
        }
        out += "\n";
    }
    if (options.notes)
        appendNotes(out, song);

    out += "\n[globals]\n";
    // Bytes beyond the known global parameters are still shown, as comments with their raw values.
    for (size_t i = 0; i < song.globalParameters.size(); ++i) {
        if (i < globalParameterCount)
            out += std::string(globalParameter(int(i)).name) + " = " +
                   parameterValueText(globalParameter(int(i)), song.globalParameters[i]) + "\n";
        else
            out += "# byte " + std::to_string(i) + " (not read) = " + std::to_string(song.globalParameters[i]) + "\n";
    }
    if (song.globalParameters.size() < globalParameterCount)
        out += "# only " + std::to_string(song.globalParameters.size()) + " of 22 global bytes present\n";

    std::vector<std::string> names = patchNames(programs, options, out);
    // Programs that share a patch name share the patch, printed once; a name given to two
    // different patches keeps its first holder and the other is told apart by its number.
    std::vector<bool> printed(programs.size(), true);
    // Example: programs 0 and 2 both named "lead". If their patches are equal, program 2 is not
    // printed again; otherwise it is renamed "lead-program2".
    for (size_t p = 0; p < programs.size(); ++p)
        for (size_t q = 0; q < p; ++q)
            if (printed[q] && names[q] == names[p]) {
                if (samePatch(programs[q], programs[p]))
                    printed[p] = false;
                else
                    names[p] += "-program" + std::to_string(p);
            }
    out += "\n[programs]\n";
    for (size_t p = 0; p < programs.size(); ++p)
        out += std::to_string(p) + " = " + tomlString(names[p]) + "\n";
    for (size_t p = 0; p < programs.size(); ++p)
        if (printed[p])
            appendPatch(out, tomlKey(names[p]), programs[p]);

    out += "\n[speech]\ntexts = [\n";
    for (const std::string& t : song.speechTexts)
        out += "    " + tomlString(t) + ",\n";
    out += "]\n";
    return true;
}

// Example at 480 ticks per quarter: 4/4 from tick 0 and 3/4 from tick 1000. The 1000 ticks before
// the change round up to one bar, so tick 2000 is 1000 ticks into bar 2. With 480-tick beats that
// is beat 3 plus 40 ticks, "2:3+40". An event that only changes tempo does not restart the bar
// count.
std::string barBeatText(const SongDescription& song, uint32_t tick)
{
    // Bars restart at each signature change (a change inside a bar starts a new one there).
    uint64_t bar = 0;
    uint32_t since = 0; // tick where the signature in force began
    uint32_t numerator = 4, denominator = 4;
    // A division or denominator of 0 falls back to 1 and 4, and both lengths are at least 1, so
    // the divisions below never divide by zero.
    const uint64_t division = song.timeDivision != 0 ? song.timeDivision : 1;
    auto beatTicks = [&] { return std::max<uint64_t>(1, division * 4 / (denominator != 0 ? denominator : 4)); };
    auto barTicks = [&] { return beatTicks() * std::max<uint32_t>(1, numerator); };
    for (const SongGlobalEvent& e : song.globalEvents) {
        if (e.tick > tick)
            break;
        if (e.numerator == numerator && e.denominator == denominator)
            continue;
        const uint64_t length = e.tick - since;
        // A part bar before a change counts as a whole bar.
        bar += (length + barTicks() - 1) / barTicks();
        since = e.tick;
        numerator = e.numerator;
        denominator = e.denominator;
    }
    const uint64_t into = tick - since;
    const uint64_t barNumber = bar + into / barTicks() + 1;
    const uint64_t inBar = into % barTicks();
    const uint64_t beatNumber = inBar / beatTicks() + 1;
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%llu+%llu", static_cast<unsigned long long>(barNumber),
                  static_cast<unsigned long long>(beatNumber), static_cast<unsigned long long>(inBar % beatTicks()));
    return text;
}

std::string songImageAsCpp(const std::vector<uint8_t>& image, const std::string& origin)
{
    std::string out = "// The song image built into the program, compiled from " + origin +
                      ".\n// Generated at build time; edit the sources, not this file.\n"
                      "#include \"data/embedded_song.h\"\n\nconst uint8_t embeddedSong[] = {\n";
    char number[8];
    for (size_t i = 0; i < image.size(); ++i) {
        std::snprintf(number, sizeof number, "%u,", image[i]);
        out += number;
        // Twenty-four numbers per line, with a line break after the last byte too.
        out += (i % 24 == 23 || i + 1 == image.size()) ? "\n" : "";
    }
    out += "};\nconst uint32_t embeddedSongSize = sizeof embeddedSong;\n";
    return out;
}
