// Reads speech texts the way the speech sequencer does and points out what an author probably
// did not mean: characters that are neither phonemes nor marks, wait marks that do not wait,
// and a sung part whose notes do not fit the text's wait marks.
#pragma once

#include "song/song_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SpeechTextNote {
    size_t position; // character index in the text, from 0
    std::string message;
};

// What plays differently from how it reads: a character that starts no phoneme name (other than
// a space, the written pause) plays as a pause; a wait mark right after digits plays a pause
// instead of waiting; digits at the very end of the text set no duration.
std::vector<SpeechTextNote> checkSpeechText(const std::string& text);

// The wait marks the sequencer stops at in one pass of the text, in order ("!" and "_").
std::string waitMarks(const std::string& text);

// The speech channel's part against its texts: text 0 from the start, then whatever controller 4
// below 63 selects. Within the run of one text, the notes must release its wait marks in order
// and end on a whole pass: a note struck while the text waits for a note end ("_") does not
// release anything, and a run that ends part way through the text leaves it hanging. Each
// message names the text and the tick where its run starts.
struct SpeechPartNote {
    size_t text;        // the text's index
    uint32_t startTick; // where the run of that text starts
    std::string message;
};
std::vector<SpeechPartNote> checkSpeechPart(const SongChannel& channel, const std::vector<std::string>& texts);
