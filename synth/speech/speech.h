// Phoneme speech synthesizer of channel 16: a text sequencer steps through phoneme rows once per
// control frame, and a formant filter bank shapes the channel's own voices into speech.
#pragma once

#include <cstdint>

constexpr int speechTextCount = 64;
constexpr int formantCount = 7;      // nasal resonator, then formants 1 to 6
constexpr int coefficientCount = 25; // seven (A, B, C) triples, then the AV, AH, AF, AB gains
constexpr int sourceGainOffset = 3 * formantCount;

struct ResonatorState {
    float y1;
    float y2;
};

struct ResonatorCoefficients {
    float a; // input gain
    float b; // first feedback
    float c; // second feedback
};

// Follow from the instance's sample rate: written by initSampleRate and resetSpeech.
struct FormantConstants {
    float angleScale;  // 2 pi / sample rate, radians per Hz per sample
    float radiusScale; // -pi / sample rate
    ResonatorCoefficients output;
};

// Zero at synth start; initSampleRate and resetSpeech give it its starting values.
struct Speech {
    const char* texts[speechTextCount]; // absent texts read as the empty text

    // Sequencer, advanced once per control frame by tick.
    const char* textStart;
    const char* textPosition; // next character to read
    int32_t entryIndex;       // phoneme entry being played
    int32_t rowSlot;          // place in the entry's row list; 4 or more forces a text read
    int32_t previousRow;
    int32_t currentRow;
    int32_t durationFactor;
    int32_t stepsLeft;     // steps left in the current row
    int32_t framesLeft;    // control frames left in the current step
    int32_t framesPerStep; // speaking speed, set by controller 4
    float stepScale;       // 1 / (frames of the current row)
    bool waitNoteStart;    // a "!" waits for the next note-on
    bool waitNoteEnd;      // a "_" waits for the next note-off

    // Formant synthesis.
    float currentFrame[coefficientCount]; // what the resonators use, glided toward targetFrame
    float targetFrame[coefficientCount];
    ResonatorState formants[formantCount];
    float previousSource; // voiced-branch input of the previous sample
    float formantScale;   // multiplies every formant frequency, set by controller 5
    uint32_t noiseState;
    float noiseLowpass;
    float highpass1;
    float highpass2;
    ResonatorState outputResonator;
    FormantConstants formantConstants;
};

// Called by the synthesizer at initialisation, in this order, on a zeroed record.
void initSampleRate(Speech& speech, int32_t sampleRate);
void resetSpeech(Speech& speech);

void setTexts(Speech& speech, const char* const* table); // takes the first 64 of 256 texts
void tick(Speech& speech);                               // once per control frame
void render(Speech& speech, float* samples, int count);  // interleaved stereo, in place
void speechNoteOn(Speech& speech);
void speechNoteOff(Speech& speech);                  // note-off and all notes off
void control(Speech& speech, int number, int value); // controllers 1 to 7 of channel 16

// Pause row in both row fields and the current frame; the next tick reads the text.
void resetVoice(Speech& speech);
// Target coefficients between two rows: t = 1 gives the source row, t = 0 the current row.
void buildTargetFrame(Speech& speech, int currentRow, int sourceRow, float t);
