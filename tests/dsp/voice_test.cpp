/*
 * Drives one synthesizer voice through the calls the engine makes and checks the numbers that come
 * out: pitch, pan and balance gains, the per-sample gain ramp, the anti-denormal bias, key-sync
 * restarts, the order of the stereo mix, filter routings, release and modulation outputs. The
 * VoiceTest fixture owns the voice, its parameter row and the work buffers render writes into.
 * restart zeroes and initialises the voice, start applies a patch and plays a note, and play
 * repeats set, tick and render once per frame. Because play re-applies the stored row on every
 * frame, a test alters a running voice through the parameters member, not through its local copy.
 */
#include "synth/dsp/voice.h"

#include "synth/dsp/fast_math.h"
#include "synth/dsp/lane_kernels.h"
#include "measure.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Parameters = std::array<float, voiceParameterCount>;

// One sine oscillator, filters bypassed, distortion off, an organ envelope (attack 0, full
// sustain held level), key sync 1.
Parameters simplePatch()
{
    // Value-initialised, so every slot not set below stays 0.
    Parameters p{};
    // Pan 64 gives equal gains on both sides, 0.70710677 each, as PanGains checks.
    p[voiceSlot::panning] = 64;
    p[voiceSlot::transpose] = 64;
    // Row i fills the six slots from voiceSlot::oscillators[i]; only the first row has a nonzero
    // first slot (3) and last slot (128), the one sounding oscillator.
    const float oscillators[3][6] = {{3, 0, 64, 64, 64, 128}, {0, 0, 64, 64, 64, 0}, {0, 0, 64, 64, 64, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k)
            p[voiceSlot::oscillators[i] + k] = oscillators[i][k];
    // Both filters, both envelopes and both LFOs get identical rows; filter mode 0 is the bypassed
    // filter the Routings test relies on, and envelope slot 4 (release) is 0.
    for (int i = 0; i < 2; ++i) {
        const float filter[3] = {0, 128, 0};
        const float envelope[6] = {0, 0, 128, 64, 0, 128};
        const float lfo[7] = {0, 0, 0, 64, 0, 0, 0};
        for (int k = 0; k < 3; ++k)
            p[voiceSlot::filters[i] + k] = filter[k];
        for (int k = 0; k < 6; ++k)
            p[voiceSlot::envelopes[i] + k] = envelope[k];
        for (int k = 0; k < 7; ++k)
            p[voiceSlot::lfos[i] + k] = lfo[k];
    }
    // Routing 0 is the single routing, which ignores filter 2 and the balance.
    p[voiceSlot::routing] = 0;
    // Balance 64 leaves both filter gains at exactly 1.
    p[voiceSlot::balance] = 64;
    const float distortion[4] = {0, 32, 0, 64};
    for (int k = 0; k < 4; ++k)
        p[voiceSlot::distortion + k] = distortion[k];
    // Key sync 1 restarts the oscillator phase at note-on but not the noise seed.
    p[voiceSlot::keySync] = 1;
    return p;
}

// Holds one voice, its parameter row and render's buffers: mono and second are one frame long,
// aux1 and aux2 hold two interleaved frames.
class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }

    // A fresh voice as the synthesizer starts it: a zeroed record, initialised.
    void restart()
    {
        // Voice{} zeroes every field before initialise, and the fixed LfoSeed makes each restart
        // begin from the same state, so two runs of one patch can be compared sample for sample.
        voice = Voice{};
        initialise(voice, LfoSeed{1, 1});
    }

    // set comes before noteOn because noteOn takes no parameter row: what it does, such as which
    // states key sync clears, depends on what set stored in the voice.
    void start(const Parameters& p, int note = 60)
    {
        parameters = p;
        set(voice, parameters.data(), rate);
        noteOn(voice, note, 100, rate);
    }

    // The engine's frame: set, tick, and render while envelope 1 runs. Returns interleaved stereo.
    std::vector<float> play(int frames)
    {
        // At 44100 this is 128 samples per frame.
        const int length = rate.frameLength;
        std::vector<float> out;
        for (int f = 0; f < frames; ++f) {
            set(voice, parameters.data(), rate);
            tick(voice, rate);
            // A fresh zeroed frame each time, so the output holds this voice alone plus its bias.
            std::vector<float> channel(2 * length, 0.0f);
            // Once the voice is finished its frames stay exact zeros, without the antiDenormal
            // bias.
            if (!isFinished(voice))
                render(voice, buffers(channel), length, rate);
            // Frames are appended in order, giving frames × 2 × frameLength interleaved samples.
            out.insert(out.end(), channel.begin(), channel.end());
        }
        return out;
    }

    // mono receives the signal before the gain and pan, which GainRampsInEqualStepsOverOneFrame
    // divides by.
    VoiceBuffers buffers(std::vector<float>& channel)
    {
        return VoiceBuffers{mono.data(), second.data(), channel.data(), aux1.data(), aux2.data()};
    }

    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    Voice voice{};
    Parameters parameters{};
    std::array<float, maxFrameLength> mono{};
    std::array<float, maxFrameLength> second{};
    std::array<float, 2 * maxFrameLength> aux1{};
    std::array<float, 2 * maxFrameLength> aux2{};
};

// Note 60 at oscillator transpose 64 gives 130.81 Hz, note 69 gives 220 Hz, and transpose 76,
// twelve steps above 64, doubles 130.81 to 261.63 Hz.
TEST_F(VoiceTest, RenderedNotePitch)
{
    struct Case {
        int note;
        float oscillatorTranspose;
        double hertz;
    };
    for (Case c : {Case{60, 64, 130.81}, {69, 64, 220.0}, {60, 76, 261.63}}) {
        Parameters p = simplePatch();
        p[voiceSlot::oscillators[0] + 2] = c.oscillatorTranspose;
        // restart before each case, so no phase or envelope carries over from the previous note.
        restart();
        start(p, c.note);
        // 345 frames of 128 samples is 44160 samples, just over one second for the frequency
        // estimate.
        const std::vector<float> out = play(345);
        // Measured on each side of the interleaved stream, once with 0 and once with 1, to the
        // same 0.02 Hz tolerance.
        EXPECT_NEAR(measure::frequency(out, 44100.0, 2, 0), c.hertz, 0.02) << c.note;
        EXPECT_NEAR(measure::frequency(out, 44100.0, 2, 1), c.hertz, 0.02) << c.note;
    }
}

TEST_F(VoiceTest, PanGains)
{
    struct Case {
        float pan, left, right;
    };
    // The expected gains fit left = sqrt(1 - pan/128) and right = sqrt(pan/128): pan 32 gives
    // sqrt(0.75) and sqrt(0.25) = 0.5, and pan 64 gives sqrt(0.5) on both sides.
    for (Case c :
         {Case{64, 0.70710677f, 0.70710677f}, {0, 1.0f, 0.0f}, {128, 0.0f, 1.0f}, {32, std::sqrt(0.75f), 0.5f}}) {
        Parameters p = simplePatch();
        p[voiceSlot::panning] = c.pan;
        set(voice, p.data(), rate);
        EXPECT_EQ(voice.panLeft, c.left) << c.pan;
        EXPECT_EQ(voice.panRight, c.right) << c.pan;
    }
}

TEST_F(VoiceTest, BalanceSignTestUsesTheRoundedValue)
{
    struct Case {
        float balance, filter1, filter2;
    };
    // With d = balance - 64, the gains fit filter1 = 1 - d/64 when the rounded balance is at least
    // 64 and filter2 = 1 + d/64 otherwise. For 63.7, which rounds to 64, filter1 = 1 + 0.3/64 =
    // 1.0046875; for 63.4, which rounds to 63, filter2 = 1 - 0.6/64; for 0, filter2 = 0.
    for (Case c : {Case{64, 1.0f, 1.0f},
                   {0, 1.0f, 0.0f},
                   {127, 1.0f / 64.0f, 1.0f},
                   {63.7f, 1.0046875f, 1.0f},
                   {63.4f, 1.0f, 1.0f - 0.6f * 0.015625f}}) {
        Parameters p = simplePatch();
        p[voiceSlot::balance] = c.balance;
        set(voice, p.data(), rate);
        EXPECT_NEAR(voice.filter1Gain, c.filter1, 1e-7f) << c.balance;
        EXPECT_NEAR(voice.filter2Gain, c.filter2, 1e-7f) << c.balance;
    }
}

TEST_F(VoiceTest, GainRampsInEqualStepsOverOneFrame)
{
    Parameters p = simplePatch();
    // Slot 5 at 127 scales the gain: the target is 127/128 = 0.9921875, while the envelope level
    // itself reaches 128.
    p[voiceSlot::envelopes[0] + 5] = 127;
    start(p);
    set(voice, parameters.data(), rate);
    tick(voice, rate);
    EXPECT_EQ(voice.envelopes[0].level, 128.0f);
    // From a gain of 0 the ramp covers 0.9921875 in 128 equal steps within one frame.
    EXPECT_EQ(voice.gainIncrement, 0.9921875f / 128.0f);
    std::vector<float> channel(256, 0.0f);
    render(voice, buffers(channel), 128, rate);
    EXPECT_NEAR(voice.gain, 0.9921875f, 1e-6f);
    // The mono buffer keeps the signal before the gain: each output is one more step of gain.
    for (int n = 1; n < 128; ++n) {
        // Small mono samples are skipped because dividing by them magnifies rounding error beyond
        // the tolerance.
        if (std::fabs(mono[n]) < 0.05f)
            continue;
        // Removing the bias and dividing by the pre-gain sample and the left pan gain recovers the
        // gain used at sample n, which is n steps: sample 0 is mixed before the first step.
        const double gain = (channel[2 * n] - antiDenormal) / (mono[n] * voice.panLeft);
        ASSERT_NEAR(gain, n * (0.9921875 / 128.0), 1e-5) << n;
    }
}

TEST_F(VoiceTest, SilentVoiceAddsAntiDenormal)
{
    Parameters p = simplePatch();
    // Oscillator type 0 on the only sounding oscillator leaves the voice silent.
    p[voiceSlot::oscillators[0]] = 0;
    start(p);
    std::vector<float> channel(256, 0.0f);
    // A value already in the buffer shows that render adds to the channel rather than overwriting
    // it.
    channel[10] = 0.5f;
    set(voice, parameters.data(), rate);
    tick(voice, rate);
    render(voice, buffers(channel), 128, rate);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(channel[n], n == 10 ? 0.5f + antiDenormal : antiDenormal) << n;
}

TEST_F(VoiceTest, KeySyncLevels)
{
    Parameters p = simplePatch();
    p[voiceSlot::oscillators[0]] = 4; // noise
    p[voiceSlot::oscillators[1]] = 3; // sine, to watch the phase
    p[voiceSlot::oscillators[1] + 5] = 64;
    struct Case {
        float keySync;
        bool phaseRestarts, noiseRestarts;
    };
    // 258 has low byte 2, so it behaves as key sync 2.
    for (Case c : {Case{0, false, false}, {1, true, false}, {2, true, true}, {258, true, true}}) {
        p[voiceSlot::keySync] = c.keySync;
        restart();
        start(p);
        const std::vector<float> first = play(3);
        const uint32_t phase = voice.oscillators[1].phase;
        // The note is released and played one frame before the retrigger, as a taken-over voice
        // would be.
        noteOff(voice);
        play(1);
        noteOn(voice, 60, 100, rate);
        EXPECT_EQ(voice.oscillators[1].phase, c.phaseRestarts ? 0u : phase) << c.keySync;
        // The noise seed equals the constant it holds after a restart only when key sync restarts
        // the noise.
        EXPECT_EQ(voice.oscillators[0].noiseSeed == 0xDEADBEEFu, c.noiseRestarts) << c.keySync;
        const std::vector<float> second = play(3);
        // Only with the noise restarted, and with the phase and the states that key sync 2 clears,
        // do the three frames repeat exactly.
        EXPECT_EQ(first == second, c.noiseRestarts) << c.keySync;
    }
}

// Which states a note-on clears: the DC filter at every note-on, the filters and the
// distortion only with key sync 2 (tested on its low byte).
TEST_F(VoiceTest, NoteOnClearsStatesByKeySync)
{
    for (float sync : {0.0f, 1.0f, 2.0f, 258.0f, 3.0f}) {
        Parameters p = simplePatch();
        p[voiceSlot::keySync] = sync;
        restart();
        start(p);
        play(2);
        // Nonzero values are planted in every state so that a clear by noteOn shows as 0.
        voice.dcFilter = DcFilter{0.25f, 0.5f, 0.75f, 1.0f};
        voice.filters[0].low = 0.125f;
        voice.filters[1].ladder4 = 0.375f;
        voice.distortion.decimatorCounter = 12345u;
        voice.distortion.holdLeft = 0.625f;
        voice.oscillators[2].noiseLow = 0.875f;
        noteOn(voice, 60, 100, rate);
        // Only 2 and 258 count as full key sync; 3 does not.
        const bool all = (static_cast<int32_t>(sync) & 0xFF) == 2;
        EXPECT_EQ(voice.dcFilter.lastInputLeft, 0.0f) << sync;
        EXPECT_EQ(voice.dcFilter.lastOutputLeft, 0.0f) << sync;
        EXPECT_EQ(voice.dcFilter.lastInputRight, 0.0f) << sync;
        EXPECT_EQ(voice.dcFilter.lastOutputRight, 0.0f) << sync;
        EXPECT_EQ(voice.filters[0].low, all ? 0.0f : 0.125f) << sync;
        EXPECT_EQ(voice.filters[1].ladder4, all ? 0.0f : 0.375f) << sync;
        EXPECT_EQ(voice.distortion.decimatorCounter, all ? 0u : 12345u) << sync;
        EXPECT_EQ(voice.distortion.holdLeft, all ? 0.0f : 0.625f) << sync;
        EXPECT_EQ(voice.oscillators[2].noiseLow, all ? 0.0f : 0.875f) << sync;
        EXPECT_EQ(voice.oscillators[2].noiseSeed, 0xD3ADC0DEu) << sync; // oscillator 3 is off: never drawn
    }
}

// Each sample: s = x * gain, then the gain steps; each side is (s * pan + 2^-18) + what the
// channel buffer held. Checked bit for bit against that order on a buffer that already holds
// other voices' output; where it holds large values 2^-18 is below one step of the sum, so
// any other grouping rounds differently.
TEST_F(VoiceTest, MixOrderIntoTheChannelBuffer)
{
    Parameters p = simplePatch();
    // Pan 40 makes the two gains differ, so a swapped side would fail.
    p[voiceSlot::panning] = 40;
    p[voiceSlot::envelopes[0] + 5] = 100;
    start(p);
    play(1);
    // Lowering slot 5 after the first frame makes the gain fall across the next one, giving a
    // nonzero increment.
    parameters[voiceSlot::envelopes[0] + 5] = 60; // the gain falls over the next frame
    set(voice, parameters.data(), rate);
    tick(voice, rate);
    const float startGain = voice.gain;
    const float increment = voice.gainIncrement;
    ASSERT_NE(increment, 0.0f);
    ASSERT_NE(voice.panLeft, voice.panRight);
    std::vector<float> channel(256);
    for (int n = 0; n < 256; ++n)
        channel[n] = 0.3f * std::sin(0.37f * static_cast<float>(n)) + (n % 8 < 4 ? 100.0f : 1e-3f);
    const std::vector<float> before = channel;
    render(voice, buffers(channel), 128, rate);
    float gain = startGain;
    // Replays the mix in float, one rounding per operation, in the order the header comment gives.
    for (int n = 0; n < 128; ++n) {
        const float s = mono[n] * gain;
        gain = gain + increment;
        float left = s * voice.panLeft;
        left = left + antiDenormal;
        left = left + before[2 * n];
        float right = s * voice.panRight;
        right = right + antiDenormal;
        right = right + before[2 * n + 1];
        ASSERT_EQ(channel[2 * n], left) << n;
        ASSERT_EQ(channel[2 * n + 1], right) << n;
    }
    // After 128 steps the voice's gain matches the replayed gain bit for bit.
    EXPECT_EQ(voice.gain, gain);
}

// A signal ramped ahead is panned into the channel frame by frame on every lane path, whatever
// the count: a last part shorter than a vector is mixed like the others and nothing past the
// block is touched.
TEST_F(VoiceTest, RampedSignalMixesEveryFrameOfAnyCount)
{
    // The pan gains are passed straight to mixRamped, so they are set by hand without set.
    voice.panLeft = 0.8271f;
    voice.panRight = 0.3519f;
    for (LanePath path : {LanePath::sse2, LanePath::avx2, LanePath::avx512}) {
        // Paths the processor cannot run are skipped.
        if (!lanePathSupported(path))
            continue;
        SCOPED_TRACE(lanePathName(path));
        const LaneKernels& lanes = *laneKernels(path);
        // Counts 0 through 3 and 7 and 17 leave tails shorter than a vector, 128 none, and 129 one
        // frame past a full block.
        for (int count : {0, 1, 2, 3, 7, 17, 128, 129}) {
            std::vector<float> ramped(static_cast<size_t>(count) + 1);
            for (size_t n = 0; n < ramped.size(); ++n)
                ramped[n] = 0.7f * std::sin(0.91f * static_cast<float>(n)) + (n % 3 == 0 ? 1e-9f : 0.0f);
            // The channel holds two spare frames past the block; these must come back unchanged.
            std::vector<float> channel(2 * static_cast<size_t>(count) + 4);
            for (size_t n = 0; n < channel.size(); ++n)
                channel[n] = 0.4f * std::cos(0.53f * static_cast<float>(n)) + (n % 8 < 4 ? 50.0f : 1e-3f);
            const std::vector<float> before = channel;
            lanes.mixRamped(ramped.data(), voice.panLeft, voice.panRight, channel.data(), count);
            for (int n = 0; n < count; ++n) {
                float left = ramped[n] * voice.panLeft;
                left = left + antiDenormal;
                left = left + before[2 * n];
                float right = ramped[n] * voice.panRight;
                right = right + antiDenormal;
                right = right + before[2 * n + 1];
                ASSERT_EQ(channel[2 * n], left) << count << " frame " << n;
                ASSERT_EQ(channel[2 * n + 1], right) << count << " frame " << n;
            }
            for (size_t n = 2 * static_cast<size_t>(count); n < channel.size(); ++n)
                EXPECT_EQ(channel[n], before[n]) << count << " past the block at " << n;
        }
    }
}

TEST_F(VoiceTest, KeySyncTwoResetsEnvelopesAndGain)
{
    Parameters p = simplePatch();
    p[voiceSlot::keySync] = 2;
    start(p);
    play(2);
    ASSERT_GT(voice.gain, 0.5f);
    // With key sync 2 the retrigger drops the gain and envelope to zero and restarts the attack,
    // while taking the new velocity and note.
    noteOn(voice, 62, 90, rate);
    EXPECT_EQ(voice.gain, 0.0f);
    EXPECT_EQ(voice.envelopes[0].level, 0.0f);
    EXPECT_EQ(voice.envelopes[0].state, envelopeAttack);
    EXPECT_EQ(voice.velocity, 90.0f);
    EXPECT_EQ(voice.oscillators[0].note, 62.0f);
    // Without it a taken-over voice continues from its level and gain.
    p[voiceSlot::keySync] = 1;
    // No restart here: the voice from the first part is taken over while still sounding.
    start(p);
    play(2);
    const float gain = voice.gain;
    noteOn(voice, 64, 90, rate);
    EXPECT_EQ(voice.gain, gain);
    EXPECT_EQ(voice.envelopes[0].level, 128.0f);
}

TEST_F(VoiceTest, Routings)
{
    // Filter 1 a band-pass, filter 2 a low-pass; each routing rendered from the same start.
    auto renderWith = [this](float routing, float filter1Mode, float filter2Mode, float balance) {
        Parameters p = simplePatch();
        // Oscillator type 1, not the sine, gives the filters something to change.
        p[voiceSlot::oscillators[0]] = 1;
        p[voiceSlot::oscillators[0] + 4] = 10;
        p[voiceSlot::routing] = routing;
        p[voiceSlot::balance] = balance;
        p[voiceSlot::filters[0]] = filter1Mode;
        p[voiceSlot::filters[0] + 1] = 80;
        p[voiceSlot::filters[1]] = filter2Mode;
        p[voiceSlot::filters[1] + 1] = 60;
        restart();
        start(p);
        return play(4);
    };
    EXPECT_EQ(renderWith(0, 2, 1, 64), renderWith(0, 2, 0, 10)) << "single ignores filter 2 and the balance";
    // Routings 1 and 5 render alike, so every routing other than 0 and 2 acts as serial.
    EXPECT_EQ(renderWith(1, 2, 1, 64), renderWith(5, 2, 1, 64)) << "any other routing is serial";
    EXPECT_NE(renderWith(1, 2, 1, 64), renderWith(0, 2, 1, 64));
    EXPECT_EQ(renderWith(1, 2, 0, 64), renderWith(0, 2, 0, 64)) << "serial with filter 2 bypassed";
    EXPECT_EQ(renderWith(258, 2, 0, 10), renderWith(2, 2, 0, 10)) << "routing is tested on its low byte";

    // Parallel with filter 2 bypassed mixes the dry sum (weighted by filter2Gain) into filter 1.
    const std::vector<float> filtered = renderWith(0, 2, 0, 64);
    const std::vector<float> dry = renderWith(0, 0, 0, 64);
    // Balance 32 gives filter2Gain = 1 + (32 - 64)/64 = 0.5 by the rule in the balance test, with
    // filter1Gain staying 1.
    const std::vector<float> parallel = renderWith(2, 2, 0, 32); // filter2Gain 0.5
    for (size_t n = 0; n < parallel.size(); ++n)
        ASSERT_NEAR(parallel[n], filtered[n] + 0.5f * dry[n] - antiDenormal, 1e-5f) << n;
}

TEST_F(VoiceTest, ReleaseFinishesTheVoice)
{
    Parameters p = simplePatch();
    // Release slot at 40; the default patch has release 0.
    p[voiceSlot::envelopes[0] + 4] = 40; // release
    start(p);
    play(10);
    EXPECT_FALSE(isFinished(voice));
    noteOff(voice);
    EXPECT_EQ(voice.gate, 0);
    int frames = 0;
    // Capped at 10000 frames so a voice that never finishes fails instead of hanging.
    while (!isFinished(voice) && frames < 10000) {
        play(1);
        ++frames;
    }
    EXPECT_TRUE(isFinished(voice));
    const double factor = voice.envelopes[0].releaseFactor;
    // The level falls from 128 by releaseFactor each frame until it is below 2^-13, so the frame
    // count is about log(2^-13 / 128) / log(factor), within one frame.
    EXPECT_NEAR(frames, std::log(0x1p-13 / 128.0) / std::log(factor), 1.0);
}

TEST_F(VoiceTest, ModulationOutputs)
{
    Parameters p = simplePatch();
    p[voiceSlot::envelopes[1] + 5] = 64;
    p[voiceSlot::lfos[0] + 6] = 100; // saw at phase 0 outputs 0 on its first tick
    p[voiceSlot::lfos[1]] = 2;
    p[voiceSlot::lfos[1] + 1] = 1;
    p[voiceSlot::lfos[1] + 4] = 64;
    p[voiceSlot::lfos[1] + 6] = 50; // pulse synced at half a cycle: high at once
    start(p);
    set(voice, parameters.data(), rate);
    tick(voice, rate);
    // After one tick, index 0 follows envelope 1 at its full level of 128, and index 1 follows
    // envelope 2, held at 64 by its slot 5.
    EXPECT_EQ(modulationOutput(voice, 0), 128.0f);
    EXPECT_EQ(modulationOutput(voice, 1), 64.0f);
    EXPECT_EQ(modulationOutput(voice, 2), 0.0f);
    EXPECT_EQ(modulationOutput(voice, 3), 50.0f * (1.0f - 0x1p-23f));
    // Index 11 returns the same value as index 3.
    EXPECT_EQ(modulationOutput(voice, 11), modulationOutput(voice, 3));
}

} // namespace
