// The messages of one sample frame leave in the player's order: per batch channels 0 to 15,
// per channel program, controllers 1 to 7, pitch bend, notes; a stream's second event on the
// frame goes to the next batch; a note end that releases a sounding key precedes the starts.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "plugin/midi_batch.h"

namespace {

struct BatchCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> heldBefore; // (channel, key) sounding before the frame
    std::vector<MidiMessage> messages;
    std::vector<uint8_t> expected; // batches, each ended by 0xFD
};

void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }

const BatchCase batchCases[] = {
    {"channels in order, program before controllers before bend before notes",
     {},
     {{0x92, 60, 100}, {0xE2, 0, 64}, {0xB2, 7, 90}, {0xC2, 1, 0}, {0xB2, 1, 20}, {0x90, 40, 80}},
     {0x90, 40, 80, 0xC2, 1, 0xB2, 1, 20, 0xB2, 7, 90, 0xE2, 0, 64, 0x92, 60, 100, 0xFD}},
    {"two program changes of one channel: the second in the next batch",
     {},
     {{0xC0, 1, 0}, {0xC0, 2, 0}, {0x90, 60, 100}, {0xC1, 3, 0}},
     {0xC0, 1, 0x90, 60, 100, 0xC1, 3, 0xFD, 0xC0, 2, 0xFD}},
    {"two values of one controller and one bend: the second value waits a batch",
     {},
     {{0xB3, 4, 1}, {0xB3, 4, 2}, {0xB3, 5, 9}, {0xE3, 1, 2}},
     {0xB3, 4, 1, 0xB3, 5, 9, 0xE3, 1, 2, 0xFD, 0xB3, 4, 2, 0xFD}},
    {"a sounding key struck again: its end goes first",
     {{0, 60}},
     {{0x90, 60, 100}, {0x90, 60, 0}},
     {0x90, 60, 0, 0x90, 60, 100, 0xFD}},
    {"a note of no length keeps its end after its start",
     {},
     {{0x90, 60, 100}, {0x80, 60, 0}},
     {0x90, 60, 100, 0x80, 60, 0, 0xFD}},
    {"only as many ends move ahead as keys sound",
     {{5, 62}},
     {{0x95, 62, 90}, {0x85, 62, 0}, {0x85, 62, 0}},
     {0x85, 62, 0, 0x95, 62, 90, 0x85, 62, 0, 0xFD}},
    {"all notes off sits with the controllers' batch, before the notes",
     {},
     {{0x94, 50, 1}, {0xB4, 123, 0}},
     {0xB4, 123, 0, 0x94, 50, 1, 0xFD}},
};

struct MidiBatch : ::testing::TestWithParam<BatchCase> {};

TEST_P(MidiBatch, OrdersAsThePlayer)
{
    const BatchCase& c = GetParam();
    HeldNotes held;
    clear(held);
    for (auto [channel, key] : c.heldBefore)
        held.count[channel][key] = 1;
    uint8_t out[256];
    const uint32_t length =
        orderBatches(c.messages.data(), static_cast<uint32_t>(c.messages.size()), held, out, sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, MidiBatch, ::testing::ValuesIn(batchCases));

// The count of sounding keys follows the messages in the order they were written.
TEST(MidiBatchHeld, CountsStartsAndEnds)
{
    HeldNotes held;
    clear(held);
    uint8_t out[64];
    const MidiMessage first[] = {{0x90, 60, 100}, {0x90, 60, 100}, {0x97, 61, 1}};
    orderBatches(first, 3, held, out, sizeof out);
    EXPECT_EQ(held.count[0][60], 2);
    EXPECT_EQ(held.count[7][61], 1);
    const MidiMessage second[] = {{0x80, 60, 0}, {0x87, 61, 0}, {0x87, 61, 0}};
    orderBatches(second, 3, held, out, sizeof out);
    EXPECT_EQ(held.count[0][60], 1);
    EXPECT_EQ(held.count[7][61], 0) << "an end with nothing sounding must not wrap the count";
}

// A buffer too small for every message keeps whole messages and the end byte.
TEST(MidiBatchHeld, ShortBufferKeepsWholeMessages)
{
    HeldNotes held;
    clear(held);
    const MidiMessage notes[] = {{0x90, 60, 100}, {0x90, 62, 100}, {0x90, 64, 100}};
    uint8_t out[8];
    const uint32_t length = orderBatches(notes, 3, held, out, sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), (std::vector<uint8_t>{0x90, 60, 100, 0x90, 62, 100, 0xFD}));
}

} // namespace
