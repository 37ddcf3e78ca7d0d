#include "song/compile/speech_text_check.h"

#include "synth/speech/phoneme_tables.h"

#include <algorithm>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The length of the phoneme name at text[at], 0 if none: the first entry in table order whose
// whole name matches, letters compared without regard to case, as the sequencer reads them.
size_t nameAt(const std::string& text, size_t at)
{
    for (int entry = 0; entry < namedEntryCount; ++entry) {
        const char* name = phonemeEntries[entry].name;
        const size_t length = std::strlen(name);
        if (at + length > text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = (static_cast<unsigned char>(text[at + i]) | 0x20) == static_cast<unsigned char>(name[i]);
        if (same)
            return length;
    }
    return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string shown(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f)
        return std::string("\"") + c + "\"";
    char code[16];
    std::snprintf(code, sizeof code, "byte 0x%02X", u);
    return code;
}

// Walks the text once, calling mark(character) for every wait mark that waits and note(position,
// message) for everything checkSpeechText reports.
template <typename Mark, typename Note>
void readText(const std::string& text, Mark mark, Note note)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t digitsStart = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        const bool digits = i > digitsStart;
        if (i == text.size()) {
            note(digitsStart, "digits at the end of the text set the duration of nothing");
            return;
        }
        const char c = text[i];
        if (!digits && (c == '!' || c == '_')) {
            mark(c);
            ++i;
            continue;
        }
        if (const size_t length = nameAt(text, i)) {
            i += length;
            continue;
        }
        if (c == '!' || c == '_')
            note(i, shown(c) + " right after digits does not wait: it plays a pause");
        else if (c != ' ')
            note(i, shown(c) + " is not a phoneme or a mark: it plays a pause");
        ++i;
    }
}

} // namespace

std::vector<SpeechTextNote> checkSpeechText(const std::string& text)
{
    std::vector<SpeechTextNote> notes;
    readText(
        text, [](char) {},
        [&](size_t at, const std::string& message) {
            notes.push_back({at, message});
        });
    return notes;
}

std::string waitMarks(const std::string& text)
{
    std::string marks;
    readText(
        text, [&](char c) { marks += c; }, [](size_t, const std::string&) {});
    return marks;
}

std::vector<SpeechPartNote> checkSpeechPart(const SongChannel& channel, const std::vector<std::string>& texts)
{
    std::vector<SpeechPartNote> result;
    if (channel.notes.empty())
        return result;
    // Runs of one text: from the start with text 0, then at each selection by controller 4.
    // Within a run the notes walk the text's wait marks, on the assumption that the text has
    // reached its next mark before the next note event comes: a note start releases a "!", a
    // note end a "_", and an event the text is not waiting for does nothing.
    struct Run {
        size_t text;
        uint32_t startTick;
        std::string marks;
        size_t next = 0;         // the mark waited for
        uint32_t starts = 0;     // notes struck
        uint32_t lostStarts = 0; // struck while the text waited for a note end
        uint32_t firstLostTick = 0;
    };
    std::vector<Run> runs;
    auto begin = [&](size_t text, uint32_t tick) {
        runs.push_back({text, tick, text < texts.size() ? waitMarks(texts[text]) : std::string()});
    };
    begin(0, 0);
    const std::vector<SongController>& selections = channel.controllers[3];
    size_t nextSelection = 0;
    for (const SongNote& note : channel.notes) {
        // A selection on the same tick as a note comes first: the player sends controllers
        // before notes.
        for (; nextSelection < selections.size() && selections[nextSelection].tick <= note.tick; ++nextSelection)
            if (selections[nextSelection].value < 63)
                begin(selections[nextSelection].value, selections[nextSelection].tick);
        Run& run = runs.back();
        const bool start = note.velocity != 0;
        run.starts += start ? 1 : 0;
        if (run.marks.empty())
            continue;
        if (run.marks[run.next] == (start ? '!' : '_')) {
            run.next = (run.next + 1) % run.marks.size();
        } else if (start && run.lostStarts++ == 0) {
            run.firstLostTick = note.tick;
        }
    }
    for (const Run& run : runs) {
        if (run.starts == 0)
            continue;
        const std::string name = "speech text " + std::to_string(run.text);
        if (run.text >= texts.size()) {
            result.push_back({run.text, run.startTick,
                              name + " does not exist, but " + std::to_string(run.starts) +
                                  " notes are sung while it is selected (it plays as silence)"});
            continue;
        }
        if (run.marks.empty())
            continue; // the text runs freely: the notes only give it pitch
        const size_t perPass = static_cast<size_t>(std::count(run.marks.begin(), run.marks.end(), '!'));
        if (run.lostStarts != 0)
            result.push_back({run.text, run.startTick,
                              name + ": " + std::to_string(run.lostStarts) +
                                  " notes start while the text waits for a note end (\"_\"), the first at tick " +
                                  std::to_string(run.firstLostTick) + "; their syllables shift to later notes"});
        else if (run.next != 0)
            result.push_back({run.text, run.startTick,
                              name + " waits for " + std::to_string(perPass) +
                                  " note starts (\"!\") per pass, "
                                  "but the part strikes " +
                                  std::to_string(run.starts) +
                                  " notes while it is selected: the text stops part way through"});
    }
    return result;
}
