// A speech channel at 44100 Hz with a chosen text table, and a recorder of the rows it plays.
#pragma once

#include "synth/speech/speech.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

struct PlayedRow {
    int row;
    int frames; // control frames the row lasted
    bool operator==(const PlayedRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PlayedRow& r)
{
    return out << "{" << r.row << ", " << r.frames << "}";
}

class SpeechTest : public ::testing::Test {
protected:
    Speech speech{};
    const char* table[256]{};

    // As the synthesizer does: a zeroed record, initialised, then the song's texts.
    void start(const char* text0, const char* text1 = nullptr)
    {
        speech = Speech{};
        table[0] = text0;
        table[1] = text1;
        initSampleRate(speech, 44100);
        resetSpeech(speech);
        setTexts(speech, table);
    }

    bool waiting() const { return speech.waitNoteStart || speech.waitNoteEnd; }

    // Ticks until count rows have ended or a wait mark stops the text. A row ends on the tick
    // after which neither steps nor frames are left.
    std::vector<PlayedRow> play(size_t count)
    {
        std::vector<PlayedRow> rows;
        int frames = 0;
        for (int guard = 0; guard < 100000 && rows.size() < count; ++guard) {
            tick(speech);
            if (waiting())
                break;
            ++frames;
            if (speech.stepsLeft == 0 && speech.framesLeft == 0) {
                rows.push_back({speech.currentRow, frames});
                frames = 0;
            }
        }
        return rows;
    }

    // Ticks until the given row has just started.
    void playUntilRow(int row)
    {
        for (int guard = 0; guard < 10000; ++guard) {
            tick(speech);
            if (speech.currentRow == row)
                return;
        }
        FAIL() << "row " << row << " never started";
    }
};

inline void expectFramesEqual(const float* actual, const float* expected)
{
    for (int i = 0; i < coefficientCount; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "coefficient " << i;
}
