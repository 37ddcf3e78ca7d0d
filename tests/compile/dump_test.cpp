// glimmer-compile --dump beyond the patch bytes: patch names borrowed from the description, the
// note counts, the time signatures and the note list at bar:beat.
#include "song/compile/midi_file.h"
#include "song/compile/song_compiler.h"
#include "song/compile/song_description.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Three programs use two patches, with programs 1 and 2 sharing lead. The name "bass line" has a
// space, so it has to be quoted as a TOML key.
const char* const twoPatches = R"(
[programs]
0 = "bass line"
1 = "lead"
2 = "lead"

[patch."bass line"]
polyphony = 1
[patch."bass line".osc1]
mode = "sine"

[patch.lead]
polyphony = 4
[patch.lead.osc1]
mode = "saw"
)";

// Keeps the description beside the compiled song and its image, so dump tests can borrow its patch
// names or compare against it.
struct Compiled {
    DescriptionData description;
    SongDescription song;
    std::vector<uint8_t> image;
};

// Two notes on MIDI channel 1 in 4/4 at 96 ticks per quarter, then 3/4 from bar 2.
Compiled compile(const std::string& text)
{
    // Each stage is checked with EXPECT rather than ASSERT, so a failing stage is reported and the
    // Compiled value is still returned.
    Compiled c;
    MidiFile midi{};
    midi.timeDivision = 96;
    midi.signatures = {{0, 4, 4, 8}, {384, 3, 4, 8}};
    // The notes are 60 from tick 0 to 96, 69 from 96 to 400, and 72 from 400 to 700: three notes,
    // six events. A 4/4 bar is 384 ticks, so the 3/4 change at 384 starts bar 2.
    midi.events = {{0, 0, 0, MidiEventKind::note, 60, 100},  {96, 0, 0, MidiEventKind::note, 60, 0},
                   {96, 0, 0, MidiEventKind::note, 69, 90},  {400, 0, 0, MidiEventKind::note, 69, 0},
                   {400, 0, 0, MidiEventKind::note, 72, 80}, {700, 0, 0, MidiEventKind::note, 72, 0}};
    MidiFile read;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(readDescription(text, "song.toml", c.description, warnings, error)) << error;
    EXPECT_TRUE(readMidiFile(writeMidiFile(midi), "song.mid", read, warnings, error)) << error;
    EXPECT_TRUE(compileSong(c.description, read, "song.mid", c.song, warnings, error)) << error;
    EXPECT_TRUE(writeSongImage(c.song, c.image, error)) << error;
    return c;
}

std::string dump(const Compiled& c, const DumpOptions& options)
{
    std::string text, error;
    EXPECT_TRUE(dumpSongImage(c.image.data(), static_cast<uint32_t>(c.image.size()), options, text, error)) << error;
    return text;
}

TEST(SongDump, PatchNamesComeFromTheDescriptionAndReadBack)
{
    const Compiled c = compile(twoPatches);
    DumpOptions options;
    // names points at the description, which must outlive the dump call. namesFile is the name
    // shown in the "differs from" line.
    options.names = &c.description;
    options.namesFile = "song.toml";
    const std::string text = dump(c, options);
    EXPECT_NE(text.find("0 = \"bass line\"\n1 = \"lead\"\n2 = \"lead\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[patch.\"bass line\"]"), std::string::npos) << text;
    EXPECT_EQ(text.find("differs"), std::string::npos) << text;
    // Programs 1 and 2 share their patch: it is printed once.
    EXPECT_EQ(text.find("[patch.lead]"), text.rfind("[patch.lead]")) << text;

    DescriptionData again;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(readDescription(text, "dump.toml", again, warnings, error)) << error << "\n" << text;
    // The dump's program table must read back to the same mapping from programs to patches.
    EXPECT_EQ(again.programPatches, c.description.programPatches);
    ASSERT_EQ(again.programs.size(), c.description.programs.size());
    for (size_t p = 0; p < again.programs.size(); ++p)
        EXPECT_EQ(std::vector<uint8_t>(again.programs[p].voice, again.programs[p].voice + 59),
                  std::vector<uint8_t>(c.description.programs[p].voice, c.description.programs[p].voice + 59));
}

TEST(SongDump, ADescriptionThatDoesNotMatchTheImageIsPointedOut)
{
    const Compiled c = compile(twoPatches);
    std::string changed = twoPatches;
    // 12 is the length of mode = "saw", so only lead's osc1 mode changes, and both programs that
    // use lead then differ from the image.
    changed.replace(changed.find("mode = \"saw\""), 12, "mode = \"pulse\"");
    DescriptionData other;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(readDescription(changed, "other.toml", other, warnings, error)) << error;
    DumpOptions options;
    options.names = &other;
    options.namesFile = "other.toml";
    const std::string text = dump(c, options);
    EXPECT_NE(text.find("# program 1 (\"lead\") differs from other.toml"), std::string::npos) << text;
    EXPECT_NE(text.find("# program 2 (\"lead\") differs from other.toml"), std::string::npos) << text;
    // The image's own values are what is printed.
    EXPECT_NE(text.find("mode = \"saw\""), std::string::npos) << text;
}

TEST(SongDump, WithoutADescriptionProgramsAreNumbered)
{
    const std::string text = dump(compile(twoPatches), DumpOptions{});
    EXPECT_NE(text.find("0 = \"program0\""), std::string::npos) << text;
    EXPECT_NE(text.find("[patch.program2]"), std::string::npos) << text;
}

TEST(SongDump, CountsNotesAndEventsAndExplainsTheSignature)
{
    const std::string text = dump(compile(twoPatches), DumpOptions{});
    EXPECT_NE(text.find("# channel   notes  events programs"), std::string::npos) << text;
    // Three notes struck, six note events.
    EXPECT_NE(text.find("#    1        3       6 "), std::string::npos) << text;
    // No tempo is given, so 500000 microseconds per quarter is printed, which is 120.00 BPM
    // (60,000,000 / 500000). Tick 384 is bar 2, beat 1.
    EXPECT_NE(text.find("tick 384 (bar:beat 2:1+0): tempo 500000 microseconds per quarter (120.00 BPM), "
                        "time signature 3/4, extra byte 8"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("32nd notes per quarter"), std::string::npos) << text;
    EXPECT_EQ(text.find("# channel 1: bar:beat"), std::string::npos) << "notes listed without --notes";
}

TEST(SongDump, NotesListsEveryNoteAtBarAndBeat)
{
    DumpOptions options;
    options.notes = true;
    const std::string text = dump(compile(twoPatches), options);
    // Each length is end minus start: 96, 400 - 96 = 304 and 700 - 400 = 300. Note 72 starts at
    // tick 400, 16 ticks past the start of bar 2 at 384.
    const char* lines[] = {
        "# channel 1: bar:beat+ticks  key  velocity  length in ticks\n",
        "#   1:1+0        C4   ( 60)  100  96\n",
        "#   1:2+0        A4   ( 69)   90  304\n",
        "#   2:1+16       C5   ( 72)   80  300\n",
    };
    // Each search starts where the previous line was found, so the lines must appear in this
    // order.
    size_t at = 0;
    for (const char* line : lines) {
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        if (at == std::string::npos)
            break;
    }
}

TEST(SongDump, BarBeatFollowsTheTimeSignatures)
{
    SongDescription song{};
    song.timeDivision = 96;
    // 4/4, a change to 6/8 in the middle of bar 2 (tick 480), then 3/4 at tick 480 + 288.
    song.globalEvents = {{0, 500000, 4, 4, 8}, {480, 500000, 6, 8, 8}, {768, 500000, 3, 4, 8}};
    struct Case {
        uint32_t tick;
        const char* text;
    };
    // In 6/8 an eighth-note beat is 96 * 4 / 8 = 48 ticks, and a bar of six beats is 288 ticks.
    // Tick 767 is 287 past 480, which is five whole beats plus 47, giving 3:6+47.
    for (const Case& c : {Case{0, "1:1+0"}, Case{95, "1:1+95"}, Case{96, "1:2+0"}, Case{384, "2:1+0"},
                          Case{479, "2:1+95"}, Case{480, "3:1+0"}, // the change starts a bar of its own
                          Case{528, "3:2+0"},                      // eighth-note beats of 48 ticks
                          Case{767, "3:6+47"}, Case{768, "4:1+0"}, Case{768 + 288, "5:1+0"}, Case{768 + 300, "5:1+12"}})
        EXPECT_EQ(barBeatText(song, c.tick), c.text) << c.tick;
    SongDescription plain{};
    plain.timeDivision = 96;
    // With 384-tick bars, bar 4 starts at 1152. Tick 1352 is 200 past that: two 96-tick beats plus
    // 8, giving 4:3+8.
    EXPECT_EQ(barBeatText(plain, 384 * 3 + 200), "4:3+8"); // no signature: 4/4
}

} // namespace
