#include "synth/speech/speech.h"

#include "synth/dsp/fast_math.h"
#include "synth/dsp/parameter_layout.h"
#include "synth/speech/formant_bank.h"
#include "synth/speech/phoneme_tables.h"
#include "synth/speech/sequencer.h"

namespace {

constexpr int controllerText = 4;    // below 63 selects a text, from 63 up sets the speed
constexpr int controllerFormant = 5; // formant scale, 64 is neutral
constexpr int speedBase = 63;
constexpr int32_t defaultFramesPerStep = 3;

const char* textOrEmpty(const char* text) { return text != nullptr ? text : emptyText; }

} // namespace

void resetSpeech(Speech& speech)
{
    resetVoice(speech);
    speech.formantScale = 1.0f;
    speech.framesPerStep = defaultFramesPerStep;
    speech.textStart = textOrEmpty(speech.texts[0]);
    speech.textPosition = speech.textStart;
    speech.previousSource = 0.0f;
    computeOutputResonator(speech);
}

void setTexts(Speech& speech, const char* const* table)
{
    for (int i = 0; i < speechTextCount; ++i)
        speech.texts[i] = table[i];
    speech.textStart = textOrEmpty(speech.texts[0]);
    speech.textPosition = speech.textStart;
}

void speechNoteOn(Speech& speech) { speech.waitNoteStart = false; }

void speechNoteOff(Speech& speech) { speech.waitNoteEnd = false; }

void control(Speech& speech, int number, int value)
{
    if (number == controllerText) {
        if (value < speedBase) {
            resetVoice(speech);
            speech.textStart = textOrEmpty(speech.texts[value]);
            speech.textPosition = speech.textStart;
        } else {
            // Zero frames per step would leave a row with no frames to blend over; the fastest
            // speed is one frame per step.
            const int32_t frames = value - speedBase;
            speech.framesPerStep = frames > 0 ? frames : 1;
        }
    } else if (number == controllerFormant) {
        // 2^((value - 64) / 128): from about 0.707 at 0 to about 1.41 at 127.
        speech.formantScale = dsp::exp2(slotFraction(static_cast<float>(value - 64)));
    }
}
