#include "synth/speech/sequencer.h"

#include "synth/dsp/fast_math.h"
#include "synth/speech/phoneme_tables.h"
#include "synth/speech/speech.h"

const char emptyText[1] = {0};

namespace {

// Ranks further apart than this do not blend: the new row's values apply at once.
constexpr int maxBlendRankDistance = 8;

// Length of the entry's name if it is spelled at text, comparing letters without case.
// A terminating zero folds to a space and so ends the comparison inside the text.
int matchName(const PhonemeEntry& entry, const char* text)
{
    int length = 0;
    for (; length < 4 && entry.name[length] != 0; ++length) {
        if ((text[length] | 0x20) != (entry.name[length] | 0x20))
            return 0;
    }
    return length;
}

// Digits, then a phoneme name; anything else plays the pause in its place.
void parsePhoneme(Speech& speech)
{
    const char* p = speech.textPosition;
    int32_t factor = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        factor = factor * 10 + (*p - '0');
        if (factor > maxDurationFactor)
            factor = maxDurationFactor;
    }
    speech.durationFactor = factor == 0 ? 1 : factor;
    speech.entryIndex = pauseEntry;
    for (int entry = 0; entry < namedEntryCount; ++entry) {
        const int length = matchName(phonemeEntries[entry], p);
        if (length > 0) {
            speech.entryIndex = entry;
            p += length;
            break;
        }
    }
    // Digits at the very end of a text play their pause and leave the end in place.
    if (speech.entryIndex == pauseEntry && *p != 0)
        ++p;
    speech.textPosition = p;
    speech.rowSlot = 0;
}

// Reads the text for the next entry; false when a wait mark stops the sequencer instead.
bool readText(Speech& speech)
{
    const char c = *speech.textPosition;
    if (c == '!' || c == '_') {
        if (c == '!')
            speech.waitNoteStart = true;
        else
            speech.waitNoteEnd = true;
        ++speech.textPosition;
        speech.stepsLeft = 0;
        speech.framesLeft = 0;
        return false;
    }
    if (c == 0) {
        // Loop: a pause plays first when the text is empty or starts waiting, and either way
        // the first step after the loop lasts a single frame.
        speech.durationFactor = 1;
        speech.framesLeft = 1;
        speech.entryIndex = pauseEntry;
        speech.rowSlot = 0;
        speech.textPosition = speech.textStart;
        const char first = *speech.textPosition;
        if (first == 0 || first == '!' || first == '_')
            return true;
    }
    parsePhoneme(speech);
    return true;
}

void startRow(Speech& speech)
{
    speech.previousRow = speech.currentRow;
    speech.currentRow = phonemeEntries[speech.entryIndex].rows[speech.rowSlot];
    const float duration = phonemeParameters[speech.currentRow][columnDuration];
    int32_t steps = dsp::roundToInt(static_cast<float>(speech.durationFactor) * duration);
    if (steps == 0)
        steps = 1;
    speech.stepsLeft = steps;
    speech.stepScale = 1.0f / static_cast<float>(steps * speech.framesPerStep);
    --speech.stepsLeft;
}

void blend(Speech& speech)
{
    --speech.framesLeft;
    // Falls by equal amounts from (N - 1) / N to 0 over the N frames of the row. A speed raised
    // while the row plays leaves more frames than the row started with and would carry x above
    // 1, where the glide runs past both rows to infinite gains; the row then holds the source
    // row's values until its remaining frames bring x below 1.
    float x = static_cast<float>(speech.stepsLeft * speech.framesPerStep + speech.framesLeft) * speech.stepScale;
    if (x > 1.0f)
        x = 1.0f;
    const int previousRank = static_cast<int>(phonemeParameters[speech.previousRow][columnRank]);
    const int currentRank = static_cast<int>(phonemeParameters[speech.currentRow][columnRank]);
    const int distance = previousRank > currentRank ? previousRank - currentRank : currentRank - previousRank;
    const int sourceRow = distance > maxBlendRankDistance ? speech.currentRow : speech.previousRow;
    // The rank ratio bends the glide so that the higher-ranked of the two rows holds longer.
    const float t =
        x == 0.0f ? 0.0f : dsp::power(x, static_cast<float>(previousRank) / static_cast<float>(currentRank));
    buildTargetFrame(speech, speech.currentRow, sourceRow, t);
}

} // namespace

void tick(Speech& speech)
{
    if (speech.waitNoteStart || speech.waitNoteEnd || speech.textPosition == nullptr)
        return;
    if (speech.framesLeft <= 0) {
        speech.framesLeft = speech.framesPerStep;
        if (speech.stepsLeft > 0) {
            --speech.stepsLeft;
        } else {
            ++speech.rowSlot;
            const bool nextInEntry = speech.rowSlot < 4 && phonemeEntries[speech.entryIndex].rows[speech.rowSlot] >= 0;
            if (!nextInEntry && !readText(speech))
                return;
            startRow(speech);
        }
    }
    blend(speech);
}
