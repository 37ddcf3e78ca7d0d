// The song compiler proper: MIDI events onto the sixteen synth channels, the tempo map onto
// global events, and the reverse view of an image for --dump.
#include "song/compile/song_compiler.h"

#include "song/compile/parameter_names.h"
#include "song/compile/song_check.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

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
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.tick < b.tick; });

    // A MIDI file without tempo or signature plays at 120 beats per minute in 4/4.
    SongGlobalEvent current{0, 500000, 4, 4, 8};
    size_t i = 0;
    if (changes.empty() || changes[0].tick > 0)
        song.globalEvents.push_back(current);
    while (i < changes.size()) {
        uint32_t tick = changes[i].tick;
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
            if (k >= 0 && events[i].data2 == 0 && released[k] < held[k]) {
                ++released[k];
                early[i - begin] = true;
            }
        }
        size_t first = ordered.size();
        for (bool pass : {true, false})
            for (size_t i = begin; i < end; ++i)
                if (early[i - begin] == pass)
                    ordered.push_back(events[i]);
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

void appendPatch(std::string& out, int program, const PatchData& patch)
{
    uint8_t bytes[patchParameterCount];
    std::copy(patch.voice, patch.voice + voiceParameterCount, bytes);
    std::copy(patch.channel, patch.channel + channelParameterCount, bytes + voiceParameterCount);
    std::string name = "program" + std::to_string(program);
    out += "\n[patch." + name + "]\npolyphony = " + std::to_string(patch.polyphony) + "\n";
    if (!patch.modulation.empty()) {
        out += "modulation = [\n";
        for (const ModulationEntry& m : patch.modulation) {
            // Source bytes beyond the key's own number also read the key; keep them visible.
            std::string source = m.source < modulationSourceCount ? modulationSourceName(m.source)
                                                                  : "key (source byte " + std::to_string(m.source) + ")";
            out += "    { source = \"" + source + "\", amount = " + std::to_string(m.amount) +
                   ", destination = \"" + modulationDestinationName(m.destination) + "\" },\n";
        }
        out += "]\n";
    }
    // Sections in the order their first byte appears, parameters in byte order.
    std::vector<std::string> sections;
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
    double seconds = 0;
    uint32_t lastTick = 0;
    uint32_t tempo = 500000;
    for (const SongGlobalEvent& e : song.globalEvents) {
        if (e.tick >= tick)
            break;
        seconds += double(e.tick - lastTick) * tempo / (1e6 * song.timeDivision);
        lastTick = e.tick;
        tempo = e.tempo;
    }
    return seconds + double(tick - lastTick) * tempo / (1e6 * song.timeDivision);
}

} // namespace

bool compileSong(const DescriptionData& description, const MidiFile& midi, const std::string& midiName,
                 SongDescription& song, std::vector<std::string>& warnings, std::string& error)
{
    song = SongDescription{};
    song.timeDivision = midi.timeDivision;
    buildGlobalEvents(midi, song);

    std::vector<MidiEvent> events = sortEvents(midi, description);

    bool droppedChannel[16] = {};
    for (const MidiEvent& e : events) {
        int target = description.channelMap[e.channel];
        if (target < 0) {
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
            song.maxTime = e.tick; // the events come in tick order
            if (target == 15 && e.data2 && e.tick == 0 && !description.speechTexts.empty() &&
                description.speechTexts[0].starts_with("!"))
                warnings.push_back(where(midiName, e) +
                                   "a speech note at tick 0 arrives before the text's first wait mark is read, "
                                   "so the text waits for the next note; start the first sung note later");
            break;
        case MidiEventKind::program:
            if (e.data1 >= description.programs.size()) {
                error = where(midiName, e) + "program change to " + std::to_string(e.data1) +
                        ", but the description defines programs 0.." +
                        std::to_string(description.programs.size() - 1);
                return false;
            }
            channel.programs.push_back({e.tick, e.data1});
            break;
        case MidiEventKind::bend:
            channel.bends.push_back({e.tick, e.data1, e.data2});
            break;
        case MidiEventKind::controller:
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
                               std::to_string(others) + " program, bend or controller events but no notes; "
                               "they are dropped");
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
    return true;
}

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
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error)) {
        error = midiPath + ": the song image would be refused: " + error;
        image.clear();
        return false;
    }
    return true;
}

bool dumpSongImage(const uint8_t* image, uint32_t size, std::string& text, std::string& error)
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
    double seconds = secondsAt(song, song.maxTime);
    std::snprintf(line, sizeof line,
                  "# song image of %u bytes\n# timeDivision %u ticks per quarter note, maxTime %u ticks "
                  "(%d:%06.3f into the song)\n",
                  size, song.timeDivision, song.maxTime, int(seconds / 60), seconds - 60 * int(seconds / 60));
    out += line;
    out += "# " + std::to_string(song.globalEvents.size()) + " global events\n";
    for (const SongGlobalEvent& e : song.globalEvents) {
        std::snprintf(line, sizeof line, "#   tick %u: tempo %u microseconds per quarter (%.2f BPM), %u/%u, extra %u\n",
                      e.tick, e.tempo, 6e7 / e.tempo, e.numerator, e.denominator, e.extra);
        out += line;
    }
    out += "# channel   notes programs  bends    cc1    cc2    cc3    cc4    cc5    cc6    cc7\n";
    for (int c = 0; c < 16; ++c) {
        const SongChannel& ch = song.channels[c];
        if (ch.notes.empty()) {
            std::snprintf(line, sizeof line, "#   %2d     (no notes: no events)\n", c + 1);
            out += line;
            continue;
        }
        std::snprintf(line, sizeof line, "#   %2d  %7zu %8zu %6zu", c + 1, ch.notes.size(), ch.programs.size(),
                      ch.bends.size());
        out += line;
        for (const auto& lane : ch.controllers) {
            std::snprintf(line, sizeof line, " %6zu", lane.size());
            out += line;
        }
        out += "\n";
    }

    out += "\n[globals]\n";
    for (size_t i = 0; i < song.globalParameters.size(); ++i) {
        if (i < globalParameterCount)
            out += std::string(globalParameter(int(i)).name) + " = " +
                   parameterValueText(globalParameter(int(i)), song.globalParameters[i]) + "\n";
        else
            out += "# byte " + std::to_string(i) + " (not read) = " + std::to_string(song.globalParameters[i]) + "\n";
    }
    if (song.globalParameters.size() < globalParameterCount)
        out += "# only " + std::to_string(song.globalParameters.size()) + " of 22 global bytes present\n";

    out += "\n[programs]\n";
    for (size_t p = 0; p < programs.size(); ++p)
        out += std::to_string(p) + " = \"program" + std::to_string(p) + "\"\n";
    for (size_t p = 0; p < programs.size(); ++p)
        appendPatch(out, int(p), programs[p]);

    out += "\n[speech]\ntexts = [\n";
    for (const std::string& t : song.speechTexts)
        out += "    " + tomlString(t) + ",\n";
    out += "]\n";
    return true;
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
        out += (i % 24 == 23 || i + 1 == image.size()) ? "\n" : "";
    }
    out += "};\nconst uint32_t embeddedSongSize = sizeof embeddedSong;\n";
    return out;
}
