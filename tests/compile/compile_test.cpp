/*
 * Tests the song compile path: a TOML description and a MIDI file are read and compiled into a
 * SongDescription, which is then written to a song image and read back or dumped. compileText
 * chains readDescription, a write-then-read of the MIDI file and compileSong, and it stops at the
 * first stage that fails, with that stage's message in error. The tests check fields of the
 * compiled song, of the image read back, or of the patch map decoded by readPatchMap. Other tests
 * check the exact messages for bad descriptions and bad MIDI bytes, the rejection of every
 * truncated prefix of a good file, the order of note ends and starts on one tick, the dropping of
 * tempo changes after the last note, and long inherit chains.
 */
#include "song/compile/midi_file.h"
#include "song/compile/parameter_names.h"
#include "song/compile/song_compiler.h"
#include "song/compile/song_description.h"
#include "song/position_table.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// There are two programs: lead, and drum, which inherits every lead setting and then overrides
// polyphony, osc1 mode and two voice options. Under [channels], MIDI channel 3 is sent to song
// channel 16, and MIDI channel 4 goes to 0, which leaves it unplayed with a warning. The round
// trip test reads this as channels[15] holding two notes while channels[2] and channels[3] stay
// empty. The speech texts are carried through unchanged.
const char* const smallDescription = R"(
[programs]
0 = "lead"
1 = "drum"

[patch.lead]
polyphony = 6
modulation = [
    { source = "velocity", amount = 127, destination = "env1.amplification" },
    { source = "controller7", amount = 100, destination = "channel.volume" },
    { source = "lfo1", amount = 80, destination = "filter1.cutoff" },
]
[patch.lead.osc1]
mode = "saw"
detune = 70
[patch.lead.osc2]
mode = "pulse"
ring = true
color = 30
[patch.lead.filter1]
mode = "ladderLow"
cutoff = 50
resonance = 90
[patch.lead.distortion]
mode = "overdrive"
level = 99
bias = 60
[patch.lead.lfo1]
mode = "sampleHold"
polarity = "bipolar"
keySync = true
[patch.lead.channel]
reverbSend = 30
effectOrder = "modDelayFirst"
[patch.lead.compressor]
detection = "rms"
stereoLink = "separate"

[patch.drum]
inherit = "lead"
polyphony = 2
[patch.drum.osc1]
mode = "noise"
[patch.drum.voice]
keySync = "restart"
filterRouting = "parallel"

[globals]
reverbTime = 50
detection = "peak"

[channels]
3 = 16
4 = 0

[speech]
texts = ["!hEH_lOW ", "sIH_NG"]
)";

// The MIDI file is written to bytes and read back, so the reader's own checks and warnings apply.
// The && chain stops at the first stage that fails and leaves its message in error. Warnings from
// all three stages collect in the same vector.
bool compileText(const std::string& text, const MidiFile& midi, SongDescription& song,
                 std::vector<std::string>& warnings, std::string& error)
{
    DescriptionData description;
    MidiFile read;
    return readDescription(text, "song.toml", description, warnings, error) &&
           readMidiFile(writeMidiFile(midi), "song.mid", read, warnings, error) &&
           compileSong(description, read, "song.mid", song, warnings, error);
}

// Builds a note event on a 0-based channel, so channel 0 is MIDI channel 1. Velocity 0 is the
// note's end, as the expected note lists show.
MidiEvent note(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity)
{
    return {tick, 0, channel, MidiEventKind::note, key, velocity};
}

// At 96 ticks per quarter, tick 384 is four quarters in, and both the tempo change and the 3/4
// signature fall there. Events are grouped by channel, not sorted by tick. The last note end, on
// MIDI channel 3 at tick 500, fixes maxTime. At tick 96 the restrike is listed before the end of
// the first note.
MidiFile smallMidi()
{
    MidiFile midi{};
    midi.timeDivision = 96;
    midi.tempos = {{0, 400000}, {384, 300000}};
    midi.signatures = {{384, 3, 4, 8}};
    midi.events = {
        // channel 1: program 1, a re-struck key whose end and new start share tick 96
        {0, 0, 0, MidiEventKind::program, 1, 0},
        {0, 0, 0, MidiEventKind::controller, 7, 100},
        {0, 0, 0, MidiEventKind::controller, 64, 127}, // not a lane: dropped with a warning
        note(0, 0, 60, 100),
        {48, 0, 0, MidiEventKind::bend, 0, 72},
        note(96, 0, 60, 90),
        note(96, 0, 60, 0),
        note(192, 0, 60, 0),
        {192, 0, 0, MidiEventKind::controller, 1, 33},
        // MIDI channel 3 plays the speech channel
        note(24, 2, 48, 80),
        note(500, 2, 48, 0),
        // MIDI channel 4 is not played
        note(10, 3, 40, 80),
        note(20, 3, 40, 0),
    };
    return midi;
}

TEST(SongCompiler, RoundTripThroughImage)
{
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(compileText(smallDescription, smallMidi(), song, warnings, error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(writeSongImage(song, image, error)) << error;
    SongDescription back;
    ASSERT_TRUE(readSongImage(image.data(), uint32_t(image.size()), back, error)) << error;

    EXPECT_EQ(back.timeDivision, 96u);
    EXPECT_EQ(back.maxTime, 500u);
    // The tempo at tick 0 comes with numerator 4 although no signature is given there. The tempo
    // and the signature at tick 384 are merged into one event.
    ASSERT_EQ(back.globalEvents.size(), 2u);
    EXPECT_EQ(back.globalEvents[0].tick, 0u);
    EXPECT_EQ(back.globalEvents[0].tempo, 400000u);
    EXPECT_EQ(back.globalEvents[0].numerator, 4);
    EXPECT_EQ(back.globalEvents[1].tick, 384u);
    EXPECT_EQ(back.globalEvents[1].tempo, 300000u);
    EXPECT_EQ(back.globalEvents[1].numerator, 3);
    EXPECT_EQ(back.globalEvents[1].denominator, 4);
    EXPECT_EQ(back.globalEvents[1].extra, 8);

    const SongChannel& lead = back.channels[0];
    ASSERT_EQ(lead.notes.size(), 4u);
    // The compiler puts the end of the first note before the restrike on tick 96, which reverses
    // the file order, so each start gets its own end.
    const SongNote expected[] = {{0, 60, 100}, {96, 60, 0}, {96, 60, 90}, {192, 60, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lead.notes[i].tick, expected[i].tick) << i;
        EXPECT_EQ(lead.notes[i].note, expected[i].note) << i;
        EXPECT_EQ(lead.notes[i].velocity, expected[i].velocity) << i;
    }
    ASSERT_EQ(lead.programs.size(), 1u);
    EXPECT_EQ(lead.programs[0].program, 1);
    ASSERT_EQ(lead.bends.size(), 1u);
    EXPECT_EQ(lead.bends[0].tick, 48u);
    EXPECT_EQ(lead.bends[0].high, 72);
    // A controller number maps to index number minus one: controller 7 lands in controllers[6] and
    // controller 1 in controllers[0]. Controller 64 has no lane.
    ASSERT_EQ(lead.controllers[6].size(), 1u);
    EXPECT_EQ(lead.controllers[6][0].value, 100);
    ASSERT_EQ(lead.controllers[0].size(), 1u);
    EXPECT_EQ(lead.controllers[0][0].tick, 192u);
    // MIDI channel 3's two note events moved to song channel 16 through [channels] 3 = 16. MIDI
    // channel 4 is dropped by 4 = 0.
    EXPECT_EQ(back.channels[15].notes.size(), 2u);
    EXPECT_EQ(back.channels[2].notes.size(), 0u);
    EXPECT_EQ(back.channels[3].notes.size(), 0u);

    // reverbTime = 50 is expected at index 0, and detection = "peak" is expected as value 1 at
    // index 13.
    EXPECT_EQ(back.globalParameters, song.globalParameters);
    EXPECT_EQ(back.globalParameters[0], 50);
    EXPECT_EQ(back.globalParameters[13], 1);
    EXPECT_EQ(back.globalParameters[17], 90); // left out: the default block's value
    EXPECT_EQ(back.speechTexts, (std::vector<std::string>{"!hEH_lOW ", "sIH_NG"}));

    std::vector<PatchData> patches;
    // The patch map of the image read back is decoded into one PatchData per patch; patches[0] is
    // lead, the patch of program 0.
    ASSERT_TRUE(readPatchMap(back.patchMap.data(), uint32_t(back.patchMap.size()), patches, error)) << error;
    ASSERT_EQ(patches.size(), 2u);
    const PatchData& leadPatch = patches[0];
    EXPECT_EQ(leadPatch.polyphony, 6);
    EXPECT_EQ(leadPatch.voice[2], 1);   // osc1 saw
    EXPECT_EQ(leadPatch.voice[5], 70);  // osc1 detune
    EXPECT_EQ(leadPatch.voice[8], 2);   // osc2 pulse
    EXPECT_EQ(leadPatch.voice[9], 1);   // osc2 ring
    EXPECT_EQ(leadPatch.voice[12], 30); // osc2 color
    EXPECT_EQ(leadPatch.voice[20], 6);  // filter1 ladder low
    EXPECT_EQ(leadPatch.voice[28], 1);  // overdrive
    EXPECT_EQ(leadPatch.voice[30], 99); // its level
    EXPECT_EQ(leadPatch.voice[31], 60); // its bias
    EXPECT_EQ(leadPatch.voice[44], 4);  // lfo1 sample and hold
    EXPECT_EQ(leadPatch.voice[45], 1);  // keySync
    EXPECT_EQ(leadPatch.voice[49], 2);  // bipolar
    EXPECT_EQ(leadPatch.channel[5], 30);
    EXPECT_EQ(leadPatch.channel[7], 1);
    EXPECT_EQ(leadPatch.channel[20], 2);
    EXPECT_EQ(leadPatch.channel[21], 1);
    // Sources and destinations are stored as numbers. The sources are velocity as 0, controller7
    // as 7 and lfo1 as 10. The destinations are env1.amplification as 37, channel.volume as 59
    // (the first channel byte) and filter1.cutoff as 21.
    ASSERT_EQ(leadPatch.modulation.size(), 3u);
    EXPECT_EQ(leadPatch.modulation[0].source, 0);
    EXPECT_EQ(leadPatch.modulation[0].amount, 127);
    EXPECT_EQ(leadPatch.modulation[0].destination, 37);
    EXPECT_EQ(leadPatch.modulation[1].source, 7);
    EXPECT_EQ(leadPatch.modulation[1].destination, 59);
    EXPECT_EQ(leadPatch.modulation[2].source, 10);
    EXPECT_EQ(leadPatch.modulation[2].destination, 21);

    // drum keeps lead's detune and all three of its modulation entries, because inheriting copies
    // what drum does not set itself.
    const PatchData& drum = patches[1];
    EXPECT_EQ(drum.polyphony, 2);
    EXPECT_EQ(drum.voice[2], 4);  // own osc1 mode
    EXPECT_EQ(drum.voice[5], 70); // inherited detune
    EXPECT_EQ(drum.voice[58], 2); // keySync restart
    EXPECT_EQ(drum.voice[26], 2); // parallel
    EXPECT_EQ(drum.modulation.size(), 3u);

    // The controller warning must name both the MIDI file and the track. The channel warning names
    // MIDI channel 4 from the [channels] table.
    bool droppedController = false, droppedChannel = false;
    for (const std::string& w : warnings) {
        droppedController |=
            w.find("song.mid: track") != std::string::npos && w.find("controller 64 dropped") != std::string::npos;
        droppedChannel |= w.find("MIDI channel 4") != std::string::npos;
    }
    EXPECT_TRUE(droppedController);
    EXPECT_TRUE(droppedChannel);
}

// --dump prints the patches and globals in the description's own form, so reading the dump
// back as a description must give the same bytes: every name it prints is one the reader takes.
TEST(SongCompiler, DumpReadsBackAsTheSameDescription)
{
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(compileText(smallDescription, smallMidi(), song, warnings, error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(writeSongImage(song, image, error)) << error;
    std::string dump;
    // The dump is made from the written image, so every field passes through the image format
    // before it is printed.
    ASSERT_TRUE(dumpSongImage(image.data(), uint32_t(image.size()), dump, error)) << error;
    EXPECT_NE(dump.find("tempo 300000"), std::string::npos);

    DescriptionData again;
    ASSERT_TRUE(readDescription(dump, "dump.toml", again, warnings, error)) << error;
    std::vector<PatchData> patches;
    // The compared patches come from the compiled song's patch map. The dump must give back all 59
    // voice bytes and 29 channel bytes of each patch, and every modulation entry.
    ASSERT_TRUE(readPatchMap(song.patchMap.data(), uint32_t(song.patchMap.size()), patches, error)) << error;
    ASSERT_EQ(again.programs.size(), patches.size());
    for (size_t p = 0; p < patches.size(); ++p) {
        EXPECT_EQ(std::vector<uint8_t>(again.programs[p].voice, again.programs[p].voice + 59),
                  std::vector<uint8_t>(patches[p].voice, patches[p].voice + 59));
        EXPECT_EQ(std::vector<uint8_t>(again.programs[p].channel, again.programs[p].channel + 29),
                  std::vector<uint8_t>(patches[p].channel, patches[p].channel + 29));
        ASSERT_EQ(again.programs[p].modulation.size(), patches[p].modulation.size());
        for (size_t m = 0; m < patches[p].modulation.size(); ++m) {
            EXPECT_EQ(again.programs[p].modulation[m].source, patches[p].modulation[m].source);
            EXPECT_EQ(again.programs[p].modulation[m].amount, patches[p].modulation[m].amount);
            EXPECT_EQ(again.programs[p].modulation[m].destination, patches[p].modulation[m].destination);
        }
    }
    EXPECT_EQ(again.globalParameters, song.globalParameters);
    EXPECT_EQ(again.speechTexts, song.speechTexts);
}

// Destination numbers cover every patch byte: first the 59 voice bytes, then the 29 channel bytes.
// A channel byte n is therefore 59 + n, and "none" takes 88, one past the last byte. Each name
// must look up to its own number.
TEST(ParameterNames, EveryPatchByteHasAUniqueName)
{
    for (int i = 0; i < patchParameterCount; ++i) {
        std::string name = modulationDestinationName(uint8_t(i));
        EXPECT_EQ(findModulationDestination(name), i) << name;
    }
    EXPECT_EQ(findModulationDestination("none"), 88);
    EXPECT_EQ(findPatchParameter("channelDistortion", "cutoff"), 59 + 11);
    EXPECT_EQ(findPatchParameter("distortion", "bias"), 31);
}

// Holds a description that must fail, the line its error must start with (0 skips this check), and
// text the message must contain.
struct BadDescription {
    const char* name;
    std::string text;
    int line;
    const char* complaint;
};

std::string manyTexts(int count)
{
    std::string texts = "[speech]\ntexts = [\n";
    for (int i = 0; i < count; ++i)
        texts += "\"a\",\n";
    return texts + "]\n";
}

const std::string programs = "[programs]\n0 = \"p\"\n[patch.p]\n";

TEST(SongDescription, RejectsBadDescriptionsAtTheirLine)
{
    const BadDescription cases[] = {
        {"unknown parameter", programs + "[patch.p.filter1]\ncutof = 3\n", 5, "unknown parameter \"cutof\""},
        {"value out of range", programs + "[patch.p.osc1]\nmode = \"sine\"\nvolume = 128\n", 6, "out of range"},
        {"unknown choice", programs + "[patch.p.osc1]\nmode = \"square\"\n", 5, "is not one of off, saw"},
        {"missing program 0", "[patch.p]\n[programs]\n1 = \"p\"\n", 2, "program 0 is missing"},
        {"no programs at all", "[patch.p]\n", 1, "program 0"},
        {"empty program table", "[patch.p]\n[programs]\n", 2, "program 0 must name a patch"},
        {"program names no patch", "[programs]\n0 = \"nothing\"\n", 2, "not a patch"},
        {"polyphony 0", programs + "polyphony = 0\n", 4, "out of range 1..64"},
        {"unknown destination", programs + "modulation = [{ source = \"key\", destination = \"osc1.pitch\" }]\n", 4,
         "destination"},
        {"unknown global", programs + "[globals]\nreverbSize = 3\n", 5, "unknown global parameter"},
        {"too many texts", programs + manyTexts(257), 4 + 2 + 256, "more than 256 speech texts"},
        {"texts too long",
         programs + "[speech]\ntexts = [\"" + std::string(4000, 'a') + "\", \"" + std::string(4200, 'b') + "\"]\n", 5,
         "more than 8191"},
        {"inherit loop", "[programs]\n0 = \"a\"\n[patch.a]\ninherit = \"b\"\n[patch.b]\ninherit = \"a\"\n", 0,
         "patches a -> b -> a inherit from one another in a cycle"},
        {"inherit from itself", "[programs]\n0 = \"a\"\n[patch.a]\ninherit = \"a\"\n", 0,
         "patch a inherits from itself"},
        {"TOML syntax", programs + "[patch.p.osc1\n", 4, ""},
    };
    for (const BadDescription& c : cases) {
        DescriptionData description;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(readDescription(c.text, "bad.toml", description, warnings, error)) << c.name;
        if (c.line > 0) {
            // rfind at position 0 only matches at the start, so this checks that the message
            // begins with the file name and the line.
            EXPECT_EQ(error.rfind("bad.toml:" + std::to_string(c.line) + ":", 0), 0u) << c.name << ": " << error;
        }
        EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    }
}

struct BadMidi {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* complaint;
};

// Builds a 14-byte MThd header (length 6, the given format, one track, 96 ticks per quarter),
// followed by an MTrk chunk at offset 14. That chunk's length is body.size(), written only in its
// last byte, so bodies must stay under 256 bytes.
std::vector<uint8_t> withTrack(const std::vector<uint8_t>& body, uint16_t format = 0)
{
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0,   0,   0, 6, 0, uint8_t(format),     0, 1,
                                 0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(body.size())};
    for (uint8_t b : body)
        file.push_back(b);
    return file;
}

TEST(MidiFileReader, RejectsBadFilesNamingTrackAndTick)
{
    std::vector<uint8_t> truncated = withTrack({0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
    // The track announces 12 bytes, but after cutting 5 only 7 remain, so the track runs past the
    // end of the file.
    truncated.resize(truncated.size() - 5);
    // A chunk of unknown type whose length runs past the end is that chunk's fault, not a track's.
    const std::vector<uint8_t> junk = {'M', 'T', 'h', 'd', 0,   0,    0, 6, 0, 0, 0, 1, 0,
                                       96,  'J', 'U', 'N', 'K', 0x7F, 0, 0, 0, 1, 2, 3};
    // A header that announces 100 bytes swallows the track; the chunk read after it is junk.
    std::vector<uint8_t> longHeader = withTrack(std::vector<uint8_t>(120, 0x7F));
    // The header now claims 100 bytes, so the next chunk is looked for at 8 + 100 = 108, inside
    // the 0x7F filler.
    longHeader[7] = 100;
    // The ticks in the complaints come from the delta bytes. 0x10 gives tick 16. 0x30 gives tick
    // 48, where the second note-on lacks its velocity. 5 gives the tick of the zero tempo.
    const BadMidi cases[] = {
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "no MThd header"},
        {"truncated track", truncated, "track 0 (MTrk chunk at offset 14) is truncated"},
        {"junk chunk with a huge length", junk, "chunk \"JUNK\" at offset 14 is truncated (2130706432 bytes"},
        {"header longer than its fields", longHeader, "chunk \"\\x7F\\x7F\\x7F\\x7F\" at offset 108 is truncated"},
        {"header longer than its fields, named", longHeader, "the MThd header announces 100 bytes instead of 6"},
        {"data without status", withTrack({0x10, 60, 100}), "track 0, tick 16: data byte without a status"},
        {"message cut by the track end", withTrack({0, 0x90, 60, 0x30, 0x30, 0x90, 60}),
         "track 0, tick 48: track ends inside"},
        {"format 2", withTrack({0, 0xFF, 0x2F, 0}, 2), "MIDI format 2"},
        {"tempo 0", withTrack({5, 0xFF, 0x51, 3, 0, 0, 0}), "track 0, tick 5: tempo of 0"},
    };
    for (const BadMidi& c : cases) {
        MidiFile midi;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(readMidiFile(c.bytes, "bad.mid", midi, warnings, error)) << c.name;
        EXPECT_EQ(error.rfind("bad.mid: ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    }
}

// Every prefix of a good file is either read or rejected with a message; none reads out of
// bounds (the sanitizer build checks the reads).
TEST(MidiFileReader, EveryTruncationFailsCleanly)
{
    // Sizes run from 0 to one less than the whole file, so every proper prefix, the empty one
    // included, must be rejected with a message that starts with the file name.
    std::vector<uint8_t> whole = writeMidiFile(smallMidi());
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(size));
        MidiFile midi;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(readMidiFile(part, "cut.mid", midi, warnings, error)) << size;
        EXPECT_EQ(error.rfind("cut.mid: ", 0), 0u) << size << ": " << error;
    }
}

// On one tick, an end that releases an earlier note goes first; one that can only end a note
// starting on that tick stays after it, or the note would never end.
TEST(SongCompiler, NoteEndsOnTheTickOfANoteStart)
{
    struct Case {
        const char* name;
        std::vector<MidiEvent> events; // channel 1, in file order
        std::vector<SongNote> notes;
    };
    // An end is moved ahead of a start on the same tick only when an earlier note of that key is
    // still sounding. In "same key on another channel", the note on channel index 1 is not in
    // channels[0], so only its absence is seen.
    const Case cases[] = {
        {"note of no length", {note(100, 0, 62, 90), note(100, 0, 62, 0)}, {{100, 62, 90}, {100, 62, 0}}},
        {"re-struck key",
         {note(0, 0, 62, 90), note(100, 0, 62, 80), note(100, 0, 62, 0), note(200, 0, 62, 0)},
         {{0, 62, 90}, {100, 62, 0}, {100, 62, 80}, {200, 62, 0}}},
        {"re-struck key and a note of no length",
         {note(0, 0, 62, 90), note(100, 0, 62, 80), note(100, 0, 62, 0), note(100, 0, 62, 0)},
         {{0, 62, 90}, {100, 62, 0}, {100, 62, 80}, {100, 62, 0}}},
        {"other key held",
         {note(0, 0, 60, 90), note(100, 0, 62, 90), note(100, 0, 62, 0), note(200, 0, 60, 0)},
         {{0, 60, 90}, {100, 62, 90}, {100, 62, 0}, {200, 60, 0}}},
        {"same key on another channel",
         {note(0, 1, 62, 90), note(100, 0, 62, 90), note(100, 0, 62, 0)},
         {{100, 62, 90}, {100, 62, 0}}},
    };
    for (const Case& c : cases) {
        MidiFile midi{};
        midi.timeDivision = 96;
        midi.events = c.events;
        SongDescription song;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(compileText(smallDescription, midi, song, warnings, error)) << c.name << ": " << error;
        const std::vector<SongNote>& notes = song.channels[0].notes;
        ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].tick, c.notes[i].tick) << c.name << " " << i;
            EXPECT_EQ(notes[i].note, c.notes[i].note) << c.name << " " << i;
            EXPECT_EQ(notes[i].velocity, c.notes[i].velocity) << c.name << " " << i;
        }
    }
}

// The song ends with its last note; a tempo change after it would put a global event beyond
// maxTime, where the position table's step count wraps around.
TEST(SongCompiler, TempoChangesAfterTheLastNoteAreDropped)
{
    // The tempo at 500 falls on the last note's tick and stays. The changes at 501 and 600 are
    // past maxTime and are dropped, each with a warning that names its tick.
    MidiFile midi = smallMidi();
    midi.tempos.push_back({500, 350000});
    midi.tempos.push_back({501, 250000});
    midi.signatures.push_back({600, 6, 8, 8});
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(compileText(smallDescription, midi, song, warnings, error)) << error;
    EXPECT_EQ(song.maxTime, 500u);
    ASSERT_EQ(song.globalEvents.size(), 3u);
    EXPECT_EQ(song.globalEvents[2].tick, 500u);
    EXPECT_EQ(song.globalEvents[2].tempo, 350000u);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "song.mid: tick 501: tempo or time signature change after the last note (tick 500) dropped"),
              warnings.end());
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "song.mid: tick 600: tempo or time signature change after the last note (tick 500) dropped"),
              warnings.end());

    std::vector<uint8_t> image;
    ASSERT_TRUE(writeSongImage(song, image, error)) << error;
    SongInfo info;
    ASSERT_TRUE(parseSongImage(image.data(), uint32_t(image.size()), info)) << info.error;
    // buildPositionTable allocates the table through this pointer, and the table is released with
    // std::free.
    PositionEntry* table = nullptr;
    // 384 ticks at 8 steps per 96 ticks, then 116 more, plus the entry at the start
    EXPECT_EQ(buildPositionTable(info, 1000, &table), 32u + 9u + 1u);
    std::free(table);
}

TEST(SongCompiler, RejectsAProgramTheDescriptionLacks)
{
    // Program 2 is not listed under [programs], so compiling must fail with a message naming the
    // file, the track and the tick.
    MidiFile midi = smallMidi();
    midi.events.push_back({300, 0, 1, MidiEventKind::program, 2, 0});
    midi.events.push_back(note(300, 1, 50, 90));
    SongDescription song;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(compileText(smallDescription, midi, song, warnings, error));
    EXPECT_NE(error.find("song.mid: track 2, tick 300: program change to 2"), std::string::npos) << error;
}

} // namespace

// Inherit chains as long as the description has patches are resolved without deep recursion:
// the chain's last patch gets the first one's settings, and a long cycle is named by its
// patches, shortened in the middle.
TEST(SongDescription, LongInheritChainsAndCycles)
{
    // Patch i inherits from patch i + 1, and only the last patch sets osc1 volume to 17. In the
    // chain case that value must travel 19999 inherit steps back to p0, the patch of program 0.
    constexpr int length = 20000;
    struct Case {
        const char* name;
        bool cycle;
        const char* complaint; // empty: the description is read
    };
    const Case cases[] = {
        {"chain", false, ""},
        {"cycle", true, "patches p0 -> p1 -> p2 -> p3 -> p4 -> p5 -> p6 -> p7 -> ... (19984 more) -> p19992"},
    };
    for (const Case& c : cases) {
        // p0 inherits from p1, p1 from p2 ... the last from p0 (cycle) or from nothing (chain).
        std::string text = "[programs]\n0 = \"p0\"\n";
        for (int i = 0; i < length; ++i) {
            text += "[patch.p" + std::to_string(i) + "]\n";
            if (i + 1 < length || c.cycle)
                text += "inherit = \"p" + std::to_string((i + 1) % length) + "\"\n";
        }
        text += "[patch.p" + std::to_string(length - 1) + ".osc1]\nvolume = 17\n";
        DescriptionData description;
        std::vector<std::string> warnings;
        std::string error;
        const bool read = readDescription(text, "long.toml", description, warnings, error);
        // An empty complaint means the description must be read without error.
        if (*c.complaint == 0) {
            ASSERT_TRUE(read) << c.name << ": " << error;
            EXPECT_EQ(description.programs[0].voice[findPatchParameter("osc1", "volume")], 17) << c.name;
        } else {
            EXPECT_FALSE(read) << c.name;
            EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error.substr(0, 300);
        }
    }
}
