/*
 * Tests MIDI parsing, note handling, voice allocation and stealing, program and controller
 * messages, and the speech channel, all through an EngineFixture. Each batch goes through
 * fixture.midi, which appends the end byte 0xFD before synthProcessMidi. Results are read from the
 * synth's public arrays: voiceChannel holds each voice's owning channel, or -1 when free,
 * alongside voices[].note and gate, voiceStamp and channelControllers. ownersOf builds the
 * expected voiceChannel array from the owners of the first voices.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine_fixture.h"

namespace {

// The given channels go to voices 0, 1, … in order, and every other voice gets -1.
std::vector<int> ownersOf(const std::vector<int>& firstVoices)
{
    std::vector<int> owners(voiceCount, -1);
    int v = 0;
    for (int c : firstVoices)
        owners[v++] = c;
    return owners;
}

struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes; // without the final 0xFD
    std::vector<int> owners;    // voiceChannel of voices 0.. after the batch, the rest free
    std::vector<int> notes;     // note of each of those voices
};

TEST(Midi, Parsing)
{
    // In the pressure case, 0xE0 takes two data bytes, 0xD0 one and 0xA0 two, so 0x92 63 100 is
    // the only note that starts.
    const std::vector<ParseCase> cases = {
        {"running status starts two notes", {0x90, 60, 100, 64, 100}, {0, 0}, {60, 64}},
        {"data without status ends the batch", {60, 100, 0x90, 61, 100}, {}, {}},
        {"pitch bend, pressures consume their data",
         {0xE0, 60, 100, 0xD0, 61, 0xA0, 62, 100, 0x92, 63, 100},
         {2},
         {63}},
        // The end byte is never taken as data: the message it cuts short is dropped and
        // nothing after it is read (the fixture's buffer ends there, so a read past it shows
        // under AddressSanitizer).
        {"the end byte as a note ends the batch", {0x93}, {}, {}},
        {"the end byte as a velocity ends the batch", {0x93, 60}, {}, {}},
        {"the end byte after running status ends the batch", {0x93, 60, 100, 61}, {3}, {60}},
        {"the end byte as a controller value ends the batch", {0x93, 60, 100, 0xB3, 7}, {3}, {60}},
        {"the end byte as a program ends the batch", {0x93, 60, 100, 0xC3}, {3}, {60}},
        {"other data bytes with the top bit are taken as data", {0x93, 0x80, 100}, {3}, {0x80}},
        {"velocity 0 is a note off", {0x90, 60, 100, 60, 0, 61, 100}, {0, 0}, {60, 61}},
        {"reset then data ignores the rest", {0x90, 60, 100, 0xFF, 61, 100}, {}, {}},
        {"reset then status goes on", {0x90, 60, 100, 0xFF, 0x91, 61, 100}, {1}, {61}},
        {"data after a system status ends the batch", {0xF8, 60, 100, 0x90, 61, 100}, {}, {}},
        {"system status before a channel message", {0xF8, 0x90, 61, 100}, {0}, {61}},
    };
    // A fresh fixture per case, so neither voices nor running status carry over from one case to
    // the next.
    for (const ParseCase& c : cases) {
        EngineFixture f({sawPatch(4)});
        f.midi(c.bytes);
        EXPECT_EQ(f.owners(), ownersOf(c.owners)) << c.name;
        for (size_t v = 0; v < c.notes.size(); ++v)
            EXPECT_EQ(f.synth->voices[v].note, c.notes[v]) << c.name;
    }
}

TEST(Midi, VelocityZeroReleasesInsteadOfStarting)
{
    EngineFixture f({sawPatch(4)});
    // The repeated status with velocity 0 keeps voice 0 on its channel but drops its gate, and
    // only one note start is counted.
    f.midi({0x90, 60, 100, 60, 0});
    EXPECT_EQ(f.synth->voiceChannel[0], 0);
    EXPECT_EQ(f.synth->voices[0].gate, 0);
    EXPECT_EQ(f.synth->noteCounter, 1u);
}

TEST(Midi, SameNoteTwiceReleasesLowerVoiceFirst)
{
    EngineFixture f({sawPatch(2)});
    f.midi({0x90, 60, 100, 60, 100});
    // The same note twice on one channel holds two voices.
    EXPECT_EQ(f.owners(), ownersOf({0, 0}));
    // One note off releases only one of the two voices, voice 0 first.
    f.midi({0x80, 60, 0});
    EXPECT_EQ(f.synth->voices[0].gate, 0);
    EXPECT_EQ(f.synth->voices[1].gate, 1);
    f.midi({0x80, 60, 0, 61, 0}); // the second note off finds no further held note 61
    EXPECT_EQ(f.synth->voices[1].gate, 0);
}

TEST(VoiceAllocation, PolyphonyOneTakesOverTheChannelsVoice)
{
    EngineFixture f({sawPatch(1)});
    // Channel 1's note takes voice 1. Channel 0's second note reuses voice 0 rather than a free
    // voice, because the polyphony is 1.
    f.midi({0x90, 60, 100, 0x91, 50, 100, 0x90, 62, 100});
    EXPECT_EQ(f.owners(), ownersOf({0, 1}));
    EXPECT_EQ(f.synth->voices[0].note, 62);
    // The third note start of the batch carries stamp 2.
    EXPECT_EQ(f.synth->voiceStamp[0], 2u);
    EXPECT_EQ(f.synth->channelLastVoice[0], 0);
}

TEST(VoiceAllocation, PolyphonyZeroActsAsOne)
{
    EngineFixture f({sawPatch(0)});
    f.midi({0x90, 60, 100, 62, 100});
    EXPECT_EQ(f.owners(), ownersOf({0}));
    EXPECT_EQ(f.synth->voices[0].note, 62);
}

TEST(VoiceAllocation, PolyphonyFourStealsOldestReleasingThenOldest)
{
    EngineFixture f({sawPatch(4)});
    f.midi({0x90, 60, 100, 61, 100, 62, 100, 63, 100, 0x80, 62, 0, 61, 0});
    struct Step {
        uint8_t note;
        int voice; // the voice the note takes
    };
    // 61 (voice 1) was released before 62 but is the older note; then 62; then, every voice
    // held, the oldest of the channel.
    for (Step s : {Step{70, 1}, {71, 2}, {72, 0}, {73, 3}}) {
        f.midi({0x90, s.note, 100});
        EXPECT_EQ(f.synth->voices[s.voice].note, s.note);
        // Every step keeps all four voices on channel 0 and touches no other voice.
        EXPECT_EQ(f.owners(), ownersOf({0, 0, 0, 0}));
    }
}

TEST(VoiceAllocation, AllVoicesBusyStealsAcrossChannels)
{
    EngineFixture f({sawPatch(64)});
    // Notes 0 to 31 go to channel 0 and the rest to channel 1, filling all the voices; the count
    // check below expects 64.
    for (int v = 0; v < voiceCount; ++v)
        f.midi({static_cast<uint8_t>(0x90 | (v / 32)), static_cast<uint8_t>(v), 100});
    f.midi({0x92, 100, 100}); // every voice held: the oldest anywhere
    EXPECT_EQ(f.synth->voiceChannel[0], 2);
    f.midi({0x81, 40, 0, 35, 0, 0x93, 101, 100}); // the oldest releasing anywhere
    // Voice 35 started before voice 40, so it is the older releasing voice, even though it was
    // released after voice 40.
    EXPECT_EQ(f.synth->voiceChannel[35], 3);
    EXPECT_EQ(f.synth->voiceChannel[40], 1);
    std::vector<int32_t> counts(17);
    synthGetVoiceCounts(f.synth.get(), counts.data());
    // One count per channel, then the total. Channels 0 and 1 have each lost one voice, to channel
    // 2 and channel 3; the releasing voice 40 still counts for channel 1.
    EXPECT_EQ(counts, (std::vector<int32_t>{31, 31, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64}));
}

TEST(Midi, ProgramChange)
{
    EngineFixture f({sawPatch(4), sawPatch(4)});
    f.midi({0x90, 60, 100, 0xB0, 1, 11, 6, 66, 7, 77});
    f.midi({0xC0, 0x80}); // the same program 0: voices stay
    EXPECT_EQ(f.synth->voiceChannel[0], 0);
    const uint8_t* controllers = f.synth->channelControllers[0];
    EXPECT_EQ(std::vector<int>(controllers, controllers + 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 77}));
    f.midi({0xB0, 1, 11, 0xC0, 1});
    // Changing to program 1 frees the channel's voices.
    EXPECT_EQ(f.synth->voiceChannel[0], -1);
    EXPECT_EQ(std::vector<int>(controllers, controllers + 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 77}));
}

TEST(Midi, Controllers)
{
    EngineFixture f({sawPatch(4)});
    f.midi({0x90, 60, 100, 61, 100, 0x91, 62, 100});
    // Controller 123 releases channel 0's held notes but keeps them on their voices. Channel 1's
    // voice is untouched.
    f.midi({0xB0, 123, 0});
    EXPECT_EQ(f.owners(), ownersOf({0, 0, 1}));
    EXPECT_EQ(f.synth->voices[0].gate, 0);
    EXPECT_EQ(f.synth->voices[1].gate, 0);
    EXPECT_EQ(f.synth->voices[2].gate, 1);
    // Controller 120 frees channel 0's voices at once. Controllers 0, 8 and 121 are then sent to
    // channel 1, each with value 5.
    f.midi({0xB0, 120, 0, 0xB1, 0, 5, 8, 5, 121, 5});
    EXPECT_EQ(f.owners(), ownersOf({-1, -1, 1}));
    const uint8_t* controllers = f.synth->channelControllers[1];
    EXPECT_EQ(std::vector<int>(controllers, controllers + 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 127}));
}

// A program the patch map does not hold plays program 0 instead of reading past the table.
TEST(Midi, ProgramBeyondThePatchMapPlaysProgramZero)
{
    PatchData loud = sawPatch(1);
    PatchData quiet = sawPatch(3);
    setNamed(quiet, {{"channel.volume", 20}});
    EngineFixture f({loud, quiet});
    // Program 9 is beyond the two-program map, so the channel plays program 0, whose polyphony of
    // 1 leaves a single voice. The program query still reports 9.
    f.midi({0xC0, 9, 0x90, 60, 100, 61, 100});
    EXPECT_EQ(f.owners(), ownersOf({0})); // polyphony 1 of program 0
    f.render(1);
    // Channel slot 0 reads 127 after a render, which is program 0's channel volume, not the quiet
    // program's 20.
    EXPECT_EQ(f.synth->channelParams[0][0], 127.0f);
    std::vector<int32_t> programs(16);
    synthGetChannelPrograms(f.synth.get(), programs.data());
    EXPECT_EQ(programs[0], 9);
}

TEST(Midi, SpeechChannelCalls)
{
    EngineFixture f({sawPatch(4)});
    // 256 text slots, with only the first one set.
    std::vector<const char*> texts(256, nullptr);
    texts[0] = "!hello";
    synthSetSpeechTexts(f.synth.get(), texts.data());
    Speech& speech = *synthSpeechState(f.synth.get());
    // The query returns the synth's own speech state, not a copy.
    EXPECT_EQ(&speech, &f.synth->speechState);
    EXPECT_EQ(speech.textStart, texts[0]);
    speech.waitNoteStart = speech.waitNoteEnd = true;
    f.midi({0x9E, 60, 100, 0xBE, 123, 0, 4, 66}); // channel 14 leaves the speech alone
    EXPECT_TRUE(speech.waitNoteStart && speech.waitNoteEnd);
    f.midi({0x9F, 60, 0}); // velocity 0: the speech note-off only
    EXPECT_TRUE(speech.waitNoteStart);
    EXPECT_FALSE(speech.waitNoteEnd);
    f.midi({0x9F, 60, 100});
    EXPECT_FALSE(speech.waitNoteStart);
    speech.waitNoteEnd = true;
    // On channel 15, controller 123 clears waitNoteEnd. Controller 4 with value 66 sets
    // framesPerStep to 3 and is still stored among the channel's controllers.
    f.midi({0xBF, 123, 0, 4, 66});
    EXPECT_FALSE(speech.waitNoteEnd);
    EXPECT_EQ(speech.framesPerStep, 3);
    EXPECT_EQ(f.synth->channelControllers[15][4], 66);
}

} // namespace
