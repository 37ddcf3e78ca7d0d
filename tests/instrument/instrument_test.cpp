// The instrument record without a plugin format around it: rendering split at message frames,
// the bank hand-over between threads, and several instances at different rates side by side.
// The ThreadSanitizer build runs this too.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "plugin/instrument.h"
#include "synth/engine/synth.h"

namespace {

struct Note {
    uint32_t frame; // from the start of the render
    uint8_t bytes[3];
};

// The embedded song's instruments played by hand on ten channels, released half-way.
std::vector<Note> handPlayed(int32_t rate)
{
    std::vector<Note> notes;
    for (uint8_t channel = 0; channel < 10; ++channel) {
        // Channel starts are 997 frames apart, so channel 9 starts at frame 8973.
        const uint32_t at = static_cast<uint32_t>(channel) * 997;
        notes.push_back({at, {static_cast<uint8_t>(0xC0 | channel), channel, 0}});
        notes.push_back({at, {static_cast<uint8_t>(0xB0 | channel), 7, 100}});
        // The key is 40 + 3 × channel, so channel 0 plays 40 and channel 9 plays 67.
        notes.push_back({at, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(40 + 3 * channel), 100}});
        // The release comes rate / 2 frames after the start. At 44100 Hz, channel 0 releases at
        // frame 22050.
        notes.push_back({static_cast<uint32_t>(rate) / 2 + at,
                         {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(40 + 3 * channel), 0}});
    }
    // The sort is stable, so each channel's program, volume and note-on, which share a frame, keep
    // their push order and the program comes first.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.frame < b.frame; });
    return notes;
}

// Renders frames sample frames in blocks of the given size, each message at its frame.
std::vector<float> play(Instrument& instrument, const std::vector<Note>& notes, uint32_t frames, uint32_t block)
{
    std::vector<float> left(frames), right(frames);
    size_t next = 0;
    for (uint32_t start = 0; start < frames; start += block) {
        const uint32_t end = std::min(frames, start + block);
        // Each block opens with instrumentBeginBlock before any message or render in it; the bank
        // test below also calls it after an offer and before rendering.
        instrumentBeginBlock(instrument);
        uint32_t done = start;
        // next carries over between blocks, so a message whose frame lies past end waits for a
        // later block. Messages that share a frame go out back to back, with no render between
        // them.
        for (; next < notes.size() && notes[next].frame < end; ++next) {
            // Renders only up to a message's frame and only when that frame is ahead of done, so
            // no zero-length render is made. Example with 333-frame blocks: the block 666..999
            // holds the message at frame 997, giving a 331-frame render, the message, then the
            // 2-frame tail.
            if (notes[next].frame > done) {
                instrumentRender(instrument, &left[done], &right[done], notes[next].frame - done);
                done = notes[next].frame;
            }
            instrumentMidi(instrument, notes[next].bytes, 3);
        }
        // The tail is never empty: done is either start or a message frame below end.
        instrumentRender(instrument, &left[done], &right[done], end - done);
    }
    // The output is interleaved as left, right pairs so that one comparison covers both channels.
    std::vector<float> out;
    for (uint32_t i = 0; i < frames; ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // memcmp compares bit patterns. A 0.0f against a -0.0f, or differing NaN payloads, count as
    // differences, where == would not.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> playAlone(int32_t rate, uint32_t block)
{
    Instrument instrument;
    instrumentCreate(instrument);
    std::string error;
    EXPECT_TRUE(instrumentActivate(instrument, rate, error)) << error;
    // One second is rendered (rate frames). It covers every release, the last of which comes at
    // rate / 2 + 8973.
    std::vector<float> out = play(instrument, handPlayed(rate), static_cast<uint32_t>(rate), block);
    instrumentDestroy(instrument);
    return out;
}

// The block size never changes the samples.
TEST(Instrument, BlockSizeDoesNotChangeTheSamples)
{
    // 8192-frame blocks are the reference. One second at 44100 Hz is five whole blocks plus 3140
    // frames.
    const std::vector<float> reference = playAlone(44100, 8192);
    // A silent reference would match any silent render, so the reference must hold at least one
    // nonzero sample.
    bool sounds = false;
    for (float s : reference)
        sounds = sounds || s != 0.0f;
    EXPECT_TRUE(sounds);
    // Block sizes range from a single frame to sizes that divide neither the rate nor the message
    // spacing.
    for (uint32_t block : {1u, 13u, 128u, 4097u})
        EXPECT_TRUE(sameBits(playAlone(44100, block), reference)) << block << "-frame blocks";
}

// Two instances at 44100 and 48000 Hz render on two threads while a third thread keeps handing
// each a fresh copy of its bank: each gives exactly what it gives alone.
TEST(Instrument, TwoRatesOnTwoThreadsWithBankHandOversPlayAsAlone)
{
    const int32_t rates[2] = {44100, 48000};
    // The references are rendered before any thread starts, each on an instance of its own.
    const std::vector<float> alone[2] = {playAlone(rates[0], 333), playAlone(rates[1], 333)};

    Instrument instruments[2];
    std::vector<float> together[2];
    // running counts the render threads still going. The offering loop below stops once both have
    // decremented it.
    std::atomic<int> running{2};
    for (int i = 0; i < 2; ++i) {
        instrumentCreate(instruments[i]);
        std::string error;
        ASSERT_TRUE(instrumentActivate(instruments[i], rates[i], error));
    }
    auto render = [&](int i) {
        together[i] = play(instruments[i], handPlayed(rates[i]), static_cast<uint32_t>(rates[i]), 333);
        // The decrement follows the write to together[i]. The main thread reads together only
        // after join.
        --running;
    };
    std::thread first(render, 0);
    std::thread second(render, 1);
    uint32_t offered = 0;
    // Offers are made while the renders run, each a newly loaded bank handed over by move.
    while (running.load() > 0) {
        for (Instrument& instrument : instruments) {
            auto bank = std::make_unique<InstrumentBank>();
            // Every offer holds the embedded bank again, so a hand-over should leave the sound
            // unchanged, as the comparison below requires.
            loadEmbeddedBank(*bank);
            instrumentOffer(instrument, std::move(bank));
            ++offered;
        }
        std::this_thread::yield();
    }
    first.join();
    second.join();
    // If both renders finished before the loop's first check, no offer was made. This line catches
    // that.
    EXPECT_GT(offered, 0u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sameBits(together[i], alone[i])) << rates[i] << " Hz";
        instrumentDestroy(instruments[i]);
    }
}

struct MessageCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// PrintTo makes gtest name a failing case by its name rather than its bytes.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// Messages a host may send that the synthesizer must never see: they change nothing.
const MessageCase ignoredMessages[] = {
    {"program beyond the bank", {0xC0, 100}},   {"system reset", {0xFF}},
    {"system exclusive start", {0xF0, 1, 2}},   {"channel pressure", {0xD0, 100}},
    {"polyphonic pressure", {0xA0, 60, 100}},   {"note on cut short", {0x90, 60}},
    {"data byte without status", {0x3C, 0x64}},
};

struct InstrumentMessage : ::testing::TestWithParam<MessageCase> {};

TEST_P(InstrumentMessage, LeavesTheSoundAsItWas)
{
    // Each run is a new instance that plays key 48 on program 3, optionally sends the extra
    // message, then renders 4096 frames.
    auto run = [](const std::vector<uint8_t>* extra) {
        Instrument instrument;
        instrumentCreate(instrument);
        std::string error;
        EXPECT_TRUE(instrumentActivate(instrument, 44100, error));
        std::vector<float> left(4096), right(4096);
        const uint8_t start[] = {0xC0, 3, 0x90, 48, 100};
        // The program change (two bytes) and the note-on (three bytes) are separate calls, each
        // with its own length.
        instrumentMidi(instrument, start, 2);
        instrumentMidi(instrument, start + 2, 3);
        if (extra != nullptr)
            instrumentMidi(instrument, extra->data(), static_cast<uint32_t>(extra->size()));
        instrumentRender(instrument, left.data(), right.data(), 4096);
        instrumentDestroy(instrument);
        // Right is appended after left so one comparison covers both channels.
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    const std::vector<float> plain = run(nullptr);
    EXPECT_TRUE(sameBits(run(&GetParam().bytes), plain));
}

INSTANTIATE_TEST_SUITE_P(Hosts, InstrumentMessage, ::testing::ValuesIn(ignoredMessages));

// A bank taken over while notes sound keeps them sounding; a channel on a program the new bank
// lacks goes back to program 0.
TEST(Instrument, BankTakenOverMidSongKeepsVoicesAndMendsPrograms)
{
    Instrument instrument;
    instrumentCreate(instrument);
    std::string error;
    ASSERT_TRUE(instrumentActivate(instrument, 44100, error));
    std::vector<float> left(512), right(512);
    // Channel 0 gets program 0 and key 60; channel 1 gets program 9 and key 50.
    const uint8_t messages[] = {0xC0, 0, 0x90, 60, 100, 0xC1, 9, 0x91, 50, 100};
    instrumentMidi(instrument, messages, 2);
    instrumentMidi(instrument, messages + 2, 3);
    instrumentMidi(instrument, messages + 5, 2);
    instrumentMidi(instrument, messages + 7, 3);
    // 512 frames are rendered under the first bank so both notes sound before the hand-over.
    instrumentRender(instrument, left.data(), right.data(), 512);

    auto small = std::make_unique<InstrumentBank>();
    // The new bank defines programs 0 and 1 only, so channel 1's program 9 is missing from it.
    const std::string text = "[programs]\n0 = \"one\"\n1 = \"two\"\n[patch.one]\n[patch.two]\n";
    ASSERT_TRUE(loadBank(*small, text, "small.toml", error)) << error;
    instrumentOffer(instrument, std::move(small));
    // The offer is followed by instrumentBeginBlock and a render before any state is read back,
    // and banksApplied is then expected to be 1.
    instrumentBeginBlock(instrument);
    instrumentRender(instrument, left.data(), right.data(), 512);

    // synthGetVoiceCounts fills 17 entries, one more than the 16 that synthGetChannelPrograms
    // fills. Only the first two of each are checked.
    int32_t voices[17];
    int32_t programs[16];
    synthGetVoiceCounts(instrument.synth, voices);
    synthGetChannelPrograms(instrument.synth, programs);
    EXPECT_EQ(voices[0], 1) << "channel 1's note stops at a bank change";
    EXPECT_EQ(voices[1], 0) << "channel 2's program 9 is gone with the old bank";
    EXPECT_EQ(programs[1], 0);
    EXPECT_EQ(instrument.banksApplied.load(), 1u);
    instrumentDestroy(instrument);
}

} // namespace
