#include "speech_fixture.h"

#include "synth/dsp/fast_math.h"
#include "synth/speech/phoneme_tables.h"
#include "synth/speech/sequencer.h"

#include <cmath>
#include <cstring>

namespace {

struct TextCase {
    const char* what;
    const char* text;
    std::vector<PlayedRow> rows;
};

// Default speed: 3 frames per step; the first step after a loop lasts a single frame.
const TextCase textCases[] = {
    {"empty text repeats the pause, its first step short", "", {{18, 13}, {18, 13}, {18, 13}}},
    {"letters x y z: pause, entry 49, entry 44", "xyz", {{18, 15}, {65, 21}, {66, 12}, {51, 3}, {68, 12}, {18, 13}}},
    {"th is one phoneme", "th", {{57, 45}, {57, 43}}},
    {"upper case dh", "DH", {{12, 12}, {51, 3}, {13, 12}}},
    {"mixed case dh", "dH", {{12, 12}, {51, 3}, {13, 12}}},
    {"lower case dh", "dh", {{12, 12}, {51, 3}, {13, 12}}},
    {"four times as long", "4aa", {{4, 180}}},
    {"digit 0 means 1", "0aa", {{4, 45}}},
    {"digits before a space lengthen the pause", "4 aa", {{18, 60}, {4, 45}}},
    {"a wait mark after digits plays a pause", "2!aa", {{18, 30}, {4, 45}}},
    {"digits at the end play their pause and loop", "aa4", {{4, 45}, {18, 60}, {4, 43}, {18, 60}}},
    {"rows of duration 0 last one step", "b", {{6, 36}, {7, 3}, {8, 3}, {6, 34}}},
    {"a text loops without a pause", "aa", {{4, 45}, {4, 43}, {4, 43}}},
    {"four rows of one entry", "j", {{29, 12}, {30, 9}, {51, 3}, {30, 9}}},
    {"kw reads k then w", "kwIH", {{31, 24}, {32, 3}, {33, 12}, {63, 24}, {25, 18}}},
};

class TextTest : public SpeechTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextTest, PlaysRows)
{
    const TextCase& c = GetParam();
    start(c.text);
    EXPECT_EQ(play(c.rows.size()), c.rows);
    EXPECT_FALSE(waiting());
}

INSTANTIATE_TEST_SUITE_P(Sequencer, TextTest, ::testing::ValuesIn(textCases));

// Every name read alone plays its own entry's rows; the search order keeps one-letter names
// from stealing two-letter ones.
struct EntryCase {
    const char* name;
    std::vector<int> rows;
};

const EntryCase entryCases[] = {
    {"sil", {50}},       {"ng", {38}},         {"th", {57}},
    {"sh", {55}},        {"dh", {12, 51, 13}}, {"zh", {67, 51, 67}},
    {"ch", {9, 10}},     {"ih", {25}},         {"eh", {16}},
    {"ae", {1}},         {"ah", {60}},         {"oh", {39}},
    {"uh", {42}},        {"ax", {0}},          {"iy", {17}},
    {"er", {19}},        {"aa", {4}},          {"ao", {5}},
    {"uw", {61}},        {"ey", {2, 25}},      {"ay", {28, 25}},
    {"oy", {41, 25}},    {"aw", {45, 46}},     {"ow", {40, 46}},
    {"ia", {26, 27}},    {"ea", {3, 27}},      {"ua", {43, 27}},
    {"ll", {35}},        {"wh", {63}},         {"ix", {0}},
    {"el", {34}},        {"rx", {53}},         {"h", {24}},
    {"p", {47, 48, 49}}, {"t", {56, 58, 59}},  {"k", {31, 32, 33}},
    {"b", {6, 7, 8}},    {"d", {11, 14, 15}},  {"g", {21, 22, 23}},
    {"m", {36}},         {"n", {37}},          {"f", {20}},
    {"s", {54}},         {"v", {62, 51, 62}},  {"z", {66, 51, 68}},
    {"l", {34}},         {"r", {52}},          {"w", {63}},
    {"q", {51}},         {"y", {65}},          {"j", {29, 30, 51, 30}},
    {" ", {18}},
};

TEST_F(SpeechTest, EveryNameReadsAsItsEntry)
{
    for (size_t entry = 0; entry < std::size(entryCases); ++entry) {
        const EntryCase& c = entryCases[entry];
        start(c.name);
        std::vector<int> rows;
        for (const PlayedRow& r : play(c.rows.size()))
            rows.push_back(r.row);
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(speech.entryIndex, static_cast<int>(entry)) << c.name;
        EXPECT_STREQ(phonemeEntries[entry].name, c.name);
    }
}

TEST_F(SpeechTest, TextStartingWithWaitWaitsForNoteOnThenReadsToNextWait)
{
    const char* text = "!aa_eh";
    start(text);
    tick(speech);
    EXPECT_TRUE(speech.waitNoteStart);
    float held[coefficientCount];
    std::memcpy(held, speech.targetFrame, sizeof held);
    for (int i = 0; i < 10; ++i)
        tick(speech);
    EXPECT_EQ(speech.textPosition, text + 1);
    expectFramesEqual(speech.targetFrame, held);

    speechNoteOff(speech); // releases only a "_"
    EXPECT_TRUE(speech.waitNoteStart);
    speechNoteOn(speech);
    EXPECT_EQ(play(10), (std::vector<PlayedRow>{{4, 45}}));
    EXPECT_TRUE(speech.waitNoteEnd);
    EXPECT_FALSE(speech.waitNoteStart);

    speechNoteOn(speech); // no note-on wait pending: changes nothing
    EXPECT_TRUE(speech.waitNoteEnd);
    speechNoteOff(speech);
    // After the loop the pause plays before the wait at the start of the text.
    EXPECT_EQ(play(10), (std::vector<PlayedRow>{{16, 12}, {18, 13}}));
    EXPECT_TRUE(speech.waitNoteStart);
    EXPECT_EQ(speech.textPosition, text + 1);
}

TEST_F(SpeechTest, TextEndingInDigitsNeverReadsPastItsEnd)
{
    const char text[] = "aa4";
    start(text);
    for (int i = 0; i < 1000; ++i) {
        tick(speech);
        ASSERT_GE(speech.textPosition, text);
        ASSERT_LE(speech.textPosition, text + 3);
    }
}

TEST_F(SpeechTest, LongRunOfDigitsSaturates)
{
    start("99999999999999999999999999aa");
    tick(speech);
    EXPECT_EQ(speech.entryIndex, 16);
    EXPECT_EQ(speech.durationFactor, maxDurationFactor);
    EXPECT_EQ(speech.stepsLeft, 15 * maxDurationFactor - 1);
    EXPECT_GT(speech.stepScale, 0.0f);
}

// Row 4 (rank 2) to row 6 (rank 26): the stop's values apply at once.
TEST_F(SpeechTest, VowelToStopJumps)
{
    start("aab");
    playUntilRow(6);
    EXPECT_EQ(speech.previousRow, 4);
    Speech reference = speech;
    buildTargetFrame(reference, 6, 6, 0.0f);
    expectFramesEqual(speech.targetFrame, reference.targetFrame);
}

struct BlendCase {
    const char* text;
    int fromRow, toRow;
    int rowFrames;  // frames of the new row
    float exponent; // rank of the old row / rank of the new one
};

// Ranks 2 and 10 blend: the glide bends as x^(2/10) one way and x^5 the other.
TEST_F(SpeechTest, RanksTwoAndTenBlend)
{
    for (BlendCase c : {BlendCase{"aay", 4, 65, 21, 0.2f}, BlendCase{"yaa", 65, 4, 45, 5.0f}}) {
        start(c.text);
        playUntilRow(c.toRow);
        EXPECT_EQ(speech.previousRow, c.fromRow) << c.text;
        const float x = static_cast<float>(c.rowFrames - 1) * (1.0f / static_cast<float>(c.rowFrames));
        Speech reference = speech;
        buildTargetFrame(reference, c.toRow, c.fromRow, dsp::power(x, c.exponent));
        expectFramesEqual(speech.targetFrame, reference.targetFrame);
        // Halfway the two rows are still mixed, not the new row alone.
        for (int i = 1; i < c.rowFrames / 2; ++i)
            tick(speech);
        buildTargetFrame(reference, c.toRow, c.toRow, 0.0f);
        EXPECT_NE(speech.targetFrame[3 * 2 + 1], reference.targetFrame[3 * 2 + 1]) << c.text;
    }
}

TEST_F(SpeechTest, ControllerFourSetsFramesPerStep)
{
    struct Case {
        int value;
        int framesPerStep;
    };
    // 63 would mean zero frames per step; it plays at the fastest speed instead.
    for (Case c : {Case{66, 3}, {127, 64}, {64, 1}, {63, 1}}) {
        start("aa");
        control(speech, 4, c.value);
        EXPECT_EQ(speech.framesPerStep, c.framesPerStep) << c.value;
        EXPECT_EQ(play(1), (std::vector<PlayedRow>{{4, 15 * c.framesPerStep}})) << c.value;
    }
}

// A row's blend position assumes the speed it started with. Raised to 64 frames per step one
// frame into "aa" (which started at one frame per step after "y"), the position would reach
// about 60 and push the rank-10-to-2 glide (t = x^5) far beyond both rows, to infinite gains.
// The row instead holds the source row's values until its remaining frames bring the position
// below 1, and the glide then ends on the row itself.
TEST_F(SpeechTest, SpeedRaisedInsideARowKeepsTheBlendBetweenItsRows)
{
    start("aay");
    control(speech, 4, 64);
    playUntilRow(65);
    playUntilRow(4);
    ASSERT_EQ(speech.previousRow, 65);
    ASSERT_EQ(speech.stepsLeft, 14);
    control(speech, 4, 127);
    Speech reference = speech;
    std::vector<float> block(2 * 128);
    int frames = 0;
    for (;;) {
        tick(speech);
        if (speech.currentRow != 4)
            break;
        ++frames;
        const float x = static_cast<float>(speech.stepsLeft * 64 + speech.framesLeft) * (1.0f / 15.0f);
        const float t = x >= 1.0f ? 1.0f : x == 0.0f ? 0.0f : dsp::power(x, 5.0f);
        buildTargetFrame(reference, 4, 65, t);
        expectFramesEqual(speech.targetFrame, reference.targetFrame);
        for (int i = 0; i < 128; ++i)
            block[2 * i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        render(speech, block.data(), 128);
        for (float sample : block)
            ASSERT_TRUE(std::isfinite(sample)) << "frame " << frames;
    }
    // The remaining 14 steps at the new speed; the last of them (x = 0) is the row alone.
    EXPECT_EQ(frames, 14 * 64);
}

TEST_F(SpeechTest, ControllerFourRestartsATextAndKeepsItsWait)
{
    const char* text = "aa_eh";
    start(text, "ih");
    play(10);
    ASSERT_TRUE(speech.waitNoteEnd);
    control(speech, 4, 0);
    EXPECT_TRUE(speech.waitNoteEnd);
    EXPECT_EQ(speech.textPosition, text);
    EXPECT_EQ(speech.currentRow, pauseRow);
    EXPECT_EQ(speech.previousRow, pauseRow);
    EXPECT_EQ(speech.rowSlot, 4);
    Speech reference = speech;
    buildTargetFrame(reference, pauseRow, pauseRow, 0.0f);
    expectFramesEqual(speech.currentFrame, reference.targetFrame);
    expectFramesEqual(speech.targetFrame, reference.targetFrame);
    speechNoteOff(speech);
    EXPECT_EQ(play(1), (std::vector<PlayedRow>{{4, 45}}));

    control(speech, 4, 1);
    EXPECT_EQ(play(1), (std::vector<PlayedRow>{{25, 18}}));
    control(speech, 4, 2); // absent: the empty text
    EXPECT_EQ(play(2), (std::vector<PlayedRow>{{18, 13}, {18, 13}}));
}

TEST_F(SpeechTest, ControllerFiveScalesEveryFormant)
{
    struct Case {
        int value;
        float scale;
    };
    for (Case c : {Case{0, static_cast<float>(std::sqrt(0.5))},
                   {64, 1.0f},
                   {127, static_cast<float>(std::exp2(63.0 / 128.0))}}) {
        start("aa");
        control(speech, 5, c.value);
        EXPECT_EQ(speech.formantScale, c.scale) << c.value;
    }
    // Row 4 of "aa" follows the pause row with a jump, so its frame is the row alone.
    start("aa");
    control(speech, 5, 0);
    tick(speech);
    Speech unscaled = speech;
    unscaled.formantScale = 1.0f;
    buildTargetFrame(unscaled, 4, 4, 0.0f);
    for (int k = 0; k < formantCount; ++k)
        EXPECT_NE(speech.targetFrame[3 * k + 1], unscaled.targetFrame[3 * k + 1]) << "resonator " << k;
    EXPECT_EQ(speech.targetFrame[sourceGainOffset], unscaled.targetFrame[sourceGainOffset]);
}

TEST_F(SpeechTest, NoTextAtAllHoldsTheSequencer)
{
    speech.framesPerStep = 3;
    tick(speech);
    EXPECT_EQ(speech.framesLeft, 0);
    EXPECT_EQ(speech.stepsLeft, 0);
}

} // namespace
