// The image check refuses what the synthesizer cannot play safely and names what is wrong,
// while the embedded song and what the compiler writes pass.
#include "data/embedded_song.h"
#include "song/song_check.h"
#include "song/compile/song_compiler.h"
#include "song/patch_map.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Every voice and channel byte is 64 and polyphony is 4, both inside the ranges the check accepts
// (bytes up to 128, polyphony 1..64), so the refusal cases can each break one field of an
// otherwise valid patch.
PatchData quietPatch()
{
    PatchData patch{};
    for (uint8_t& b : patch.voice)
        b = 64;
    for (uint8_t& b : patch.channel)
        b = 64;
    patch.polyphony = 4;
    return patch;
}

// The song, with every value in range: three notes on channel 0, one global event, 22
// zero global bytes and one patch.
SongDescription smallSong()
{
    SongDescription song{};
    song.timeDivision = 96;
    song.maxTime = 96;
    song.globalEvents = {{0, 500000, 4, 4, 8}};
    SongChannel& c = song.channels[0];
    // Note 127 sits at the top of the running range, so bumping event 1's stored delta by one
    // makes its running value 128. Velocity 100 gains 128 to become 228.
    c.notes = {{0, 60, 100}, {0, 127, 100}, {96, 60, 0}};
    c.programs = {{0, 0}};
    c.bends = {{0, 0, 64}};
    c.controllers[6] = {{0, 100}};
    // Twenty-two bytes is the shortest global block the check lets through, so resizing it to 21
    // is the smallest failing change.
    song.globalParameters.assign(22, 0);
    song.patchMap = buildPatchMap({quietPatch()});
    return song;
}

// A failed write is reported through EXPECT but does not stop the test, so the caller still gets
// whatever bytes were written.
std::vector<uint8_t> imageOf(const SongDescription& song)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(writeSongImage(song, image, error)) << error;
    return image;
}

// Adds delta to the stored value delta of one event: plane 3 + valuePlane of the stream that
// starts at stream (an address inside image) and holds count events.
void bumpStoredDelta(std::vector<uint8_t>& image, const uint8_t* stream, uint32_t count, int valuePlane, uint32_t event,
                     int delta)
{
    // Each plane holds count bytes, one per event, and the value planes come after three other
    // planes. For the three notes, valuePlane 0 and event 1, this is 3 * 3 + 1 = 10 bytes past the
    // stream's start.
    const size_t offset = static_cast<size_t>(stream - image.data()) + (3 + valuePlane) * count + event;
    // The sum is cast back to a byte, so it wraps modulo 256. A stored delta can therefore be
    // moved by any amount without touching its neighbours.
    image[offset] = static_cast<uint8_t>(image[offset] + delta);
}

// Each case breaks the song at one of two points: either in the description or in the written
// bytes. The other hook is left as a no-op.
struct RefusedCase {
    const char* name;
    std::function<void(SongDescription&)> changeSong;                        // before the image is written
    std::function<void(std::vector<uint8_t>&, const SongInfo&)> changeImage; // after, with the parse
    // Only a part of the error text is given, and it is looked up as a substring, so the rest of
    // the message can change freely.
    const char* complaint;
};

TEST(SongCheck, RefusesWhatTheSynthesizerCannotPlaySafely)
{
    const auto none = [](SongDescription&) {};
    const auto asIs = [](std::vector<uint8_t>&, const SongInfo&) {};
    const RefusedCase cases[] = {
        {"running note 128", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // The running note of event 1 goes from 127 to 128.
             bumpStoredDelta(image, info.channels[0].notes, 3, 0, 1, 1);
         },
         "channel 0 note event 1 (tick 0): running value 128 is outside 0..127"},
        {"running velocity 228", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // Plane 1 holds velocities. Event 0 goes from 100 to 228.
             bumpStoredDelta(image, info.channels[0].notes, 3, 1, 0, 128);
         },
         "channel 0 note velocity event 0 (tick 0): running value 228"},
        {"running program 200", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // Program 0 gains 200.
             bumpStoredDelta(image, info.channels[0].programs, 1, 0, 0, 200);
         },
         "channel 0 program event 0"},
        {"running bend high byte 192", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // Plane 1 of the bend stream is the high byte, so 64 + 128 = 192.
             bumpStoredDelta(image, info.channels[0].bends, 1, 1, 0, 128);
         },
         "channel 0 pitch-bend high byte event 0"},
        {"running controller 7 value 255", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // Index 6 of controllers is what the check reports as controller 7. Its value 100 +
             // 155 = 255.
             bumpStoredDelta(image, info.channels[0].controllers[6], 1, 0, 0, 155);
         },
         "channel 0 controller 7 event 0 (tick 0): running value 255"},
        {"voice byte above 128",
         [](SongDescription& song) {
             PatchData patch = quietPatch();
             // The check names the byte by its parameter name, which the expected complaint calls
             // osc1.volume.
             patch.voice[7] = 129;
             song.patchMap = buildPatchMap({patch});
         },
         asIs, "patch map: program 0: osc1.volume is 129, above 128"},
        {"channel byte above 128 in a later program",
         [](SongDescription& song) {
             PatchData patch = quietPatch();
             patch.channel[0] = 255;
             // The bad byte sits only in the second program, so this case shows the check reads
             // past program 0.
             song.patchMap = buildPatchMap({quietPatch(), patch});
         },
         asIs, "patch map: program 1: channel.volume is 255"},
        {"polyphony 0",
         [](SongDescription& song) {
             PatchData patch = quietPatch();
             // Zero is one below the accepted 1..64.
             patch.polyphony = 0;
             song.patchMap = buildPatchMap({patch});
         },
         asIs, "program 0: polyphony 0 is outside 1..64"},
        {"polyphony 65",
         [](SongDescription& song) {
             PatchData patch = quietPatch();
             // Sixty-five is one above the accepted 1..64.
             patch.polyphony = 65;
             song.patchMap = buildPatchMap({patch});
         },
         asIs, "polyphony 65 is outside 1..64"},
        {"no program 0", [](SongDescription& song) { song.patchMap.clear(); }, asIs, "patch map: no program 0"},
        {"short global block", [](SongDescription& song) { song.globalParameters.resize(21); }, asIs,
         "global parameter block of 21 bytes is shorter than the 22 the synthesizer reads"},
        {"global byte above 128", [](SongDescription& song) { song.globalParameters[2] = 160; }, asIs,
         "global parameter globals.lowCut is 160, above 128"},
        {"output gain 255", [](SongDescription& song) { song.globalParameters[21] = 255; }, asIs,
         "globals.outputGain is 255"},
        {"time-signature denominator 0", none,
         [](std::vector<uint8_t>& image, const SongInfo& info) {
             // With one global event this zeroes the byte 8 past the start of the global events,
             // which the check reads as event 0's time-signature denominator.
             image[static_cast<size_t>(info.globalEvents - image.data()) + 8 * info.globalEventCount] = 0;
         },
         "global event 0 (tick 0): time-signature denominator 0"},
        {"song length before the last global event",
         [](SongDescription& song) {
             // The new event at tick 200 lies after maxTime 96.
             song.globalEvents.push_back({200, 500000, 3, 4, 8});
         },
         asIs, "song length 96 ticks lies before the last global event (tick 200)"},
        {"position table too large",
         [](SongDescription& song) {
             song.timeDivision = 1;
             // One tick per beat with this length asks for more position entries than the check's
             // limit of 4194304.
             song.maxTime = 0x7FFFFFFF;
         },
         asIs, "position entries, more than 4194304"},
        {"time division too large for the tick length", [](SongDescription& song) { song.timeDivision = 500000; }, asIs,
         "time division 500000 exceeds 429496"},
        {"truncated image", none, [](std::vector<uint8_t>& image, const SongInfo&) { image.resize(image.size() - 3); },
         "truncated"},
    };
    // Each case starts again from the small song, so no change carries over into the next case.
    for (const RefusedCase& c : cases) {
        SongDescription song = smallSong();
        c.changeSong(song);
        std::vector<uint8_t> image = imageOf(song);
        SongInfo info;
        // The image is parsed before it is altered because the image hooks find their bytes
        // through the addresses in info. A failed parse of the unaltered image ends the test.
        ASSERT_TRUE(parseSongImage(image.data(), static_cast<uint32_t>(image.size()), info)) << c.name;
        c.changeImage(image, info);
        std::string error;
        // The check gets the altered bytes together with the parse of the unaltered image.
        EXPECT_FALSE(checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error)) << c.name;
        EXPECT_NE(error.find(c.complaint), std::string::npos) << c.name << ": " << error;
    }
}

// The edges of every range are still accepted.
TEST(SongCheck, AcceptsValuesAtTheEdgesOfTheirRanges)
{
    struct Case {
        const char* name;
        std::function<void(SongDescription&)> change;
    };
    const Case cases[] = {
        {"the small song", [](SongDescription&) {}},
        {"parameter bytes of 128 and polyphony 64",
         [](SongDescription& song) {
             // Every parameter byte at its upper limit of 128 and polyphony at 64 are still
             // accepted.
             PatchData patch = quietPatch();
             for (uint8_t& b : patch.voice)
                 b = 128;
             for (uint8_t& b : patch.channel)
                 b = 128;
             patch.polyphony = 64;
             song.patchMap = buildPatchMap({patch});
         }},
        {"global bytes of 128 in a longer block", [](SongDescription& song) { song.globalParameters.assign(40, 128); }},
        {"running values of 127",
         [](SongDescription& song) {
             // A running value of 127 is the top of the range, one below the refused 128.
             song.channels[0].controllers[6] = {{0, 127}};
         }},
        {"song length at the last global event",
         [](SongDescription& song) {
             // An event at exactly maxTime 96 passes, because the refusal is for a length lying
             // before the last global event.
             song.globalEvents.push_back({96, 400000, 3, 4, 8});
         }},
    };
    for (const Case& c : cases) {
        SongDescription song = smallSong();
        c.change(song);
        std::vector<uint8_t> image = imageOf(song);
        // This info is not filled beforehand. checkSongImage is given it unparsed here, as it also
        // is for the embedded song.
        SongInfo info;
        std::string error;
        EXPECT_TRUE(checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error))
            << c.name << ": " << error;
    }
}

TEST(SongCheck, EmbeddedSongPasses)
{
    SongInfo info;
    std::string error;
    ASSERT_TRUE(checkSongImage(embeddedSong, embeddedSongSize, info, error)) << error;
    // One tempo from tick 0, and the last event is the last note, at maxTime.
    ASSERT_EQ(info.globalEventCount, 1u);
    // This reads the word 3 bytes into the global events as the tempo. The formula below divides
    // it by 1e6 per beat.
    const double tempo = readImageWord(info.globalEvents + 3);
    // For example, 96 ticks at tempo 500000 with division 96 give 96 * 500000 / 1e6 / 96 = 0.5
    // seconds.
    EXPECT_DOUBLE_EQ(songSeconds(info), info.maxTime * tempo / 1e6 / info.timeDivision);
}

// From the first event to the last, each stretch at the tempo then in force.
TEST(SongCheck, SongSecondsFollowTheTempoChanges)
{
    struct Case {
        const char* name;
        std::vector<SongGlobalEvent> globals;
        std::vector<SongNote> notes;
        double seconds;
    };
    // Worked through at 96 ticks per beat. With no global events, 192 ticks last 1.0 s, which is
    // 500000 per beat. Starting at tick 96 leaves 96 ticks, or 0.5 s. Halving at tick 96 gives 0.5
    // + 0.25 = 0.75 s. A tempo event at tick 288 extends the song from 192 to 288 at 500000,
    // giving 1.0 + 0.5 = 1.5 s.
    const Case cases[] = {
        {"default tempo", {}, {{0, 60, 100}, {192, 60, 0}}, 1.0},
        {"lead-in not counted", {}, {{96, 60, 100}, {192, 60, 0}}, 0.5},
        {"tempo halves at tick 96", {{0, 500000, 4, 4, 8}, {96, 250000, 4, 4, 8}}, {{0, 60, 100}, {192, 60, 0}}, 0.75},
        // The player dispatches the global event too, so the song lasts until it.
        {"a global event after the last note",
         {{0, 500000, 4, 4, 8}, {288, 250000, 4, 4, 8}},
         {{0, 60, 100}, {192, 60, 0}},
         1.5},
    };
    for (const Case& c : cases) {
        SongDescription song{};
        song.timeDivision = 96;
        // A maxTime of 288 keeps every case valid, since the latest global event is at tick 288.
        song.maxTime = 288;
        song.globalEvents = c.globals;
        // The notes sit on channel 3, showing that the length does not depend on channel 0.
        song.channels[3].notes = c.notes;
        song.globalParameters.assign(22, 0);
        song.patchMap = buildPatchMap({quietPatch()});
        std::vector<uint8_t> image = imageOf(song);
        SongInfo info;
        ASSERT_TRUE(parseSongImage(image.data(), static_cast<uint32_t>(image.size()), info)) << c.name;
        EXPECT_DOUBLE_EQ(songSeconds(info), c.seconds) << c.name;
    }
}

} // namespace
