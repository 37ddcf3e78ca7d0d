// The speech channel end to end: notes on MIDI channel 16 through the synthesizer, with and
// without a text, and the formants measured in the rendered sound.
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr const char* fixtureText = "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ";
constexpr int noteOns = 11; // nine words, two of them with a second "!"
constexpr int sampleRate = 44100;
constexpr int noteFrames = 26460; // 600 ms held, long enough for "br4AH" to reach its "_"
constexpr int gapFrames = 17640;  // 400 ms for the rest of the word and its pause
constexpr int leadFrames = 4410;  // 100 ms: the sequencer reaches the first "!" before any note
constexpr int windowFrames = 4096;

// A patch map with one program: a centred saw with an instant attack, full channel volume and
// no channel effects.
std::vector<uint8_t> sawPatchMap()
{
    std::vector<uint8_t> map(4 + 90, 0);
    map[0] = 4; // program 0 starts right after the offset table
    uint8_t* patch = map.data() + 4;
    patch[0] = 64;   // pan centre
    patch[1] = 64;   // no transpose
    patch[2] = 1;    // oscillator 1: saw
    patch[4] = 64;   // oscillator 1 transpose
    patch[5] = 64;   // detune
    patch[6] = 64;   // colour
    patch[7] = 100;  // volume
    patch[33] = 64;  // amplitude envelope decay
    patch[34] = 100; // sustain level
    patch[35] = 64;  // sustain time
    patch[36] = 64;  // release
    patch[37] = 127; // amplification
    patch[59] = 127; // channel volume
    patch[72] = 64;  // chorus fully dry; compressor, boost and distortion stay off at 0
    patch[88] = 4;   // polyphony
    return map;
}

struct SpokenSong {
    std::vector<float> samples;  // interleaved stereo
    int vowelWindow[noteOns][2]; // start frame of the window before each note-off, row there
};

void midi(Synth* synth, std::vector<uint8_t> bytes)
{
    bytes.push_back(0xFD);
    synthProcessMidi(synth, bytes.data());
}

// After a short lead-in, plays A2 eleven times on channel 16. The window just before each
// note-off holds the vowel the text waits on there.
SpokenSong playSong(const char* text)
{
    const std::vector<uint8_t> patchMap = sawPatchMap();
    std::vector<uint8_t> globals(22, 0);
    globals[4] = 64;   // global delay dry
    globals[12] = 127; // master high cut open
    const char* texts[256] = {text};
    auto synth = std::make_unique<Synth>();
    synthInit(synth.get(), patchMap.data(), sampleRate);
    synthSetGlobals(synth.get(), globals.data());
    synthSetSpeechTexts(synth.get(), texts);
    midi(synth.get(), {0xCF, 0});

    SpokenSong song;
    song.samples.resize(2 * (leadFrames + static_cast<size_t>(noteOns) * (noteFrames + gapFrames)));
    float* out = song.samples.data();
    synthRender(synth.get(), out, leadFrames, nullptr, 0);
    out += 2 * leadFrames;
    for (int n = 0; n < noteOns; ++n) {
        midi(synth.get(), {0x9F, 45, 100});
        synthRender(synth.get(), out, noteFrames, nullptr, 0);
        song.vowelWindow[n][0] = static_cast<int>((out - song.samples.data()) / 2) + noteFrames - windowFrames;
        song.vowelWindow[n][1] = synthSpeechState(synth.get())->currentRow;
        out += 2 * noteFrames;
        midi(synth.get(), {0x8F, 45, 0});
        synthRender(synth.get(), out, gapFrames, nullptr, 0);
        out += 2 * gapFrames;
    }
    return song;
}

// Energy of the left channel between two frequencies, from a Hann-windowed DFT of one window.
double bandEnergy(const std::vector<float>& samples, int start, double low, double high)
{
    double energy = 0.0;
    const int first = static_cast<int>(std::ceil(low * windowFrames / sampleRate));
    const int last = static_cast<int>(std::floor(high * windowFrames / sampleRate));
    for (int bin = first; bin <= last; ++bin) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < windowFrames; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / windowFrames);
            const double angle = 2.0 * std::numbers::pi * bin * i / windowFrames;
            const double x = hann * samples[2 * (start + i)];
            re += x * std::cos(angle);
            im -= x * std::sin(angle);
        }
        energy += re * re + im * im;
    }
    return energy;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(SpeechSong, VowelsMoveTheFormantsAndTheTextChangesTheSound)
{
    const SpokenSong spoken = playSong(fixtureText);

    // Word 2 holds "ih" (row 25: F1 400 Hz, F2 2080 Hz), word 4 holds "aa" (row 4: F1 790 Hz,
    // F2 880 Hz). The share of the band around 2 kHz against the band around 800 Hz must swing.
    const int wordIh = 1, wordAa = 3;
    ASSERT_EQ(spoken.vowelWindow[wordIh][1], 25);
    ASSERT_EQ(spoken.vowelWindow[wordAa][1], 4);
    double ratio[2];
    const int words[2] = {wordIh, wordAa};
    for (int i = 0; i < 2; ++i) {
        const int start = spoken.vowelWindow[words[i]][0];
        ratio[i] = bandEnergy(spoken.samples, start, 1850.0, 2300.0) / bandEnergy(spoken.samples, start, 700.0, 950.0);
    }
    EXPECT_GT(ratio[0], 10.0 * ratio[1]) << ratio[0] << " " << ratio[1];

    for (size_t i = 0; i < spoken.samples.size(); i += 2)
        ASSERT_EQ(spoken.samples[i], spoken.samples[i + 1]) << i / 2;

    // Without a text the channel plays the pause row: nearly silent, and never the same sound.
    const SpokenSong silent = playSong(nullptr);
    EXPECT_NE(std::memcmp(spoken.samples.data(), silent.samples.data(), sizeof(float) * spoken.samples.size()), 0);
    EXPECT_GT(rms(spoken.samples), 0.001);
    EXPECT_LT(rms(silent.samples), 0.01 * rms(spoken.samples));
}

} // namespace
