// The compiler's reading of speech texts: what it warns about in a text, and how it matches the
// speech channel's notes against the text's wait marks.
#include "song/compile/midi_file.h"
#include "song/compile/song_compiler.h"
#include "song/compile/song_description.h"
#include "song/compile/speech_text_check.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SpeechTextCheck, ReportsWhatDoesNotReadAsPhonemesOrMarks)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<size_t> positions; // where each report points, in order
        const char* firstMessage;      // a part of the first report
    };
    // Positions are byte indices into the text. In "hEH, yEHs." the comma is at 3 and the period
    // at 9. In "aa\xc3\xa9" each of the two non-ASCII bytes gets its own report, at 2 and 3. In
    // "thx" the two letters "th" are taken together, leaving only the x at 2.
    const Case cases[] = {
        {"the song's own text", "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ", {}, ""},
        {"the documented example", "!hEH_lOW !w3ER_ld ", {}, ""},
        {"spaces and digits before a space are pauses", "hEH 4 lOW", {}, ""},
        {"a letter that starts no name", "hEHxlOW", {3}, "\"x\" is not a phoneme or a mark"},
        {"case does not matter", "HEH hEh", {}, ""},
        {"punctuation", "hEH, yEHs.", {3, 9}, "\",\" is not a phoneme or a mark"},
        {"single vowel letters name no phoneme", "hi", {1}, "\"i\" is not a phoneme"},
        {"a wait mark after digits plays a pause", "3!aa_", {1}, "\"!\" right after digits does not wait"},
        {"digits at the end", "aa12", {2}, "digits at the end of the text"},
        {"a byte outside ASCII", "aa\xc3\xa9", {2, 3}, "byte 0xC3"},
        {"th is one phoneme, x starts none", "thx", {2}, "\"x\""},
    };
    for (const Case& c : cases) {
        const std::vector<SpeechTextNote> notes = checkSpeechText(c.text);
        std::vector<size_t> positions;
        positions.reserve(notes.size());
        for (const SpeechTextNote& n : notes)
            positions.push_back(n.position);
        EXPECT_EQ(positions, c.positions) << c.name;
        // Only the first report's message is compared, and only when there is a report. Cases
        // without reports carry an empty firstMessage.
        if (!notes.empty()) {
            EXPECT_NE(notes[0].message.find(c.firstMessage), std::string::npos) << c.name << ": " << notes[0].message;
        }
    }
}

TEST(SpeechTextCheck, WaitMarksAreTheOnesThatWait)
{
    struct Case {
        std::string text;
        std::string marks;
    };
    // "2!aa_" keeps only "_", because a "!" right after digits does not wait. A text with no "!"
    // or "_" gives an empty string.
    for (const Case& c : {Case{"!DHAX_ !kwIH_k", "!_!_"}, Case{"!OW!vER_", "!!_"}, Case{"!hEH_lOW !w3ER_ld ", "!_!_"},
                          Case{"2!aa_", "_"}, Case{"", ""}, Case{"aa ee", ""}})
        EXPECT_EQ(waitMarks(c.text), c.marks) << c.text;
}

// Text selections go into controller index 3, which checkSpeechPart reads to know which text each
// run of notes is matched against.
SongChannel sung(const std::vector<SongNote>& notes, const std::vector<SongController>& selections = {})
{
    SongChannel channel;
    channel.notes = notes;
    channel.controllers[3] = selections;
    return channel;
}

TEST(SpeechTextCheck, TheSungPartMustWalkTheTextsWaitMarks)
{
    // Text 0 waits for three note starts per pass ("!_!!_"). Text 1 has no marks and runs freely.
    // Text 2 waits for one.
    const std::vector<std::string> texts = {"!aa_ !OW!vER_ ", "freely", "!iy_"};
    struct Case {
        const char* name;
        SongChannel channel;
        std::vector<std::string> expected; // a part of each message, in order
    };
    // The whole pass strikes notes at 10, 30 and 50, each ending before the next starts.
    // Overlapping notes are refused because the note at 15 starts while text 0 still waits for the
    // end of the note at 10. Controller value 66 selects nothing, so text 0 stays in force and its
    // one note falls short.
    const Case cases[] = {
        {"no notes", sung({}), {}},
        {"one whole pass", sung({{10, 60, 90}, {20, 60, 0}, {30, 62, 90}, {40, 62, 0}, {50, 64, 90}, {60, 64, 0}}), {}},
        {"two passes",
         sung({{10, 60, 90},
               {20, 60, 0},
               {30, 62, 90},
               {40, 62, 0},
               {50, 64, 90},
               {60, 64, 0},
               {70, 60, 90},
               {80, 60, 0},
               {90, 62, 90},
               {100, 62, 0},
               {110, 64, 90},
               {120, 64, 0}}),
         {}},
        {"one note short of a pass",
         sung({{10, 60, 90}, {20, 60, 0}, {30, 62, 90}, {40, 62, 0}}),
         {"speech text 0 waits for 3 note starts (\"!\") per pass, but the part strikes 2 notes"}},
        // Overlapping notes: the second starts while the text still waits for the first's end.
        {"a note struck before the previous one ends",
         sung({{10, 60, 90}, {15, 62, 90}, {20, 60, 0}, {30, 62, 0}, {40, 64, 90}, {50, 64, 0}}),
         {"speech text 0: 1 notes start while the text waits for a note end (\"_\"), the first at tick 15"}},
        {"a text without marks runs freely", sung({{5, 60, 90}, {20, 60, 0}}, {{0, 1}}), {}},
        {"a text selected later gets its own run",
         sung({{10, 60, 90},
               {20, 60, 0},
               {30, 62, 90},
               {40, 62, 0},
               {50, 64, 90},
               {60, 64, 0},
               {100, 67, 90},
               {110, 67, 0},
               {120, 67, 90}},
              {{90, 2}}),
         {"speech text 2 waits for 1 note starts (\"!\") per pass, but the part strikes 2 notes"}},
        {"a speed change is no selection",
         sung({{10, 60, 90}, {20, 60, 0}}, {{5, 66}}),
         {"speech text 0 waits for 3 note starts"}},
        {"an absent text", sung({{10, 60, 90}, {20, 60, 0}}, {{0, 9}}), {"speech text 9 does not exist"}},
    };
    for (const Case& c : cases) {
        const std::vector<SpeechPartNote> notes = checkSpeechPart(c.channel, texts);
        // The counts must match before the messages are compared. Appending the first message
        // shows what was reported when they differ.
        ASSERT_EQ(notes.size(), c.expected.size()) << c.name << (notes.empty() ? "" : ": " + notes[0].message);
        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_NE(notes[i].message.find(c.expected[i]), std::string::npos) << c.name << ": " << notes[i].message;
    }
}

// The compiler gives both kinds of warning with the description's file and the text's line.
TEST(SpeechTextCheck, CompilerWarnsWithFileAndLine)
{
    const std::string description = "[programs]\n0 = \"voice\"\n[patch.voice]\npolyphony = 1\n\n"
                                    "[speech]\ntexts = [\n  \"!aa_ !ee_\",\n  \"!hi, there_\",\n]\n";
    MidiFile midi{};
    midi.timeDivision = 96;
    // Three notes (60, 62, 64) are each started and then ended, so the part strikes three notes
    // against text 0's two waits per pass.
    midi.events = {{10, 0, 15, MidiEventKind::note, 60, 90}, {20, 0, 15, MidiEventKind::note, 60, 0},
                   {30, 0, 15, MidiEventKind::note, 62, 90}, {40, 0, 15, MidiEventKind::note, 62, 0},
                   {50, 0, 15, MidiEventKind::note, 64, 90}, {60, 0, 15, MidiEventKind::note, 64, 0}};
    DescriptionData data;
    MidiFile read;
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(readDescription(description, "song.toml", data, warnings, error)) << error;
    // The notes go through writeMidiFile and readMidiFile, so the compiler gets a file as the
    // reader produces it.
    ASSERT_TRUE(readMidiFile(writeMidiFile(midi), "song.mid", read, warnings, error)) << error;
    ASSERT_TRUE(compileSong(data, read, "song.mid", song, warnings, error)) << error;
    const std::vector<std::string> expected = {
        "song.toml:9: speech text 1, character 4: \",\" is not a phoneme or a mark: it plays a pause",
        "song.toml:8: speech text 0 waits for 2 note starts",
    };
    // Each wanted warning only has to begin one of the warnings. Their order and any other
    // warnings are not checked.
    for (const std::string& wanted : expected) {
        bool found = false;
        for (const std::string& w : warnings)
            found |= w.starts_with(wanted);
        EXPECT_TRUE(found) << wanted;
    }
}

} // namespace
