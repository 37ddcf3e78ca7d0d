// Every way of rendering the voices must give the same bits: the fixture songs, the embedded
// song and randomised instruments are rendered on the scalar path and on each lane path the
// processor has, and compared sample for sample.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "song/compile/song_compiler.h"
#include "song/patch_map.h"
#include "song/player.h"
#include "synth/dsp/distortion.h"
#include "synth/dsp/fast_math.h"
#include "synth/dsp/filter.h"
#include "synth/dsp/lane_kernels.h"
#include "synth/dsp/oscillator.h"
#include "synth/dsp/voice_lanes.h"
#include "synth/engine/channel.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"
#include "kernel_sets.h"
#include "sample_compare.h"

namespace {

const std::string fixtureDirectory = std::string(GLIMMER_SOURCE_DIR) + "/tests/renders/fixtures/";

const LanePath lanePaths[] = {LanePath::sse2, LanePath::avx2, LanePath::avx512};

void expectSameBits(const std::vector<float>& scalar, const std::vector<float>& lanes)
{
    ASSERT_EQ(scalar.size(), lanes.size());
    const long at = firstDifference(scalar, lanes);
    if (at >= 0) {
        ADD_FAILURE() << "first difference at float " << at << " (stereo: frame " << at / 2
                      << (at % 2 ? " right" : " left") << "): scalar " << scalar[static_cast<size_t>(at)] << ", lanes "
                      << lanes[static_cast<size_t>(at)];
    }
}

// Skips the calling test when the processor lacks the path.
#define SKIP_UNLESS_SUPPORTED(path)                                                                                    \
    if (!lanePathSupported(path))                                                                                      \
    GTEST_SKIP() << "this processor cannot run the " << lanePathName(path) << " path"

// ---- Songs through the player ---------------------------------------------------------------

struct SongCase {
    const char* name; // fixture stem, or "embedded"
    int32_t rate;
    uint32_t frames;
};

const SongCase songCases[] = {
    {"oscillators", 44100, 13230},   {"filters", 44100, 11025},         {"filters", 22050, 5513},
    {"distortion", 44100, 11025},    {"channel-effects", 44100, 17640}, {"global-effects", 44100, 17640},
    {"speech", 44100, 30870},        {"stress", 44100, 44100},          {"stress", 96000, 48000},
    {"embedded", 44100, 10 * 44100},
};

std::vector<uint8_t> songImage(const SongCase& song)
{
    if (std::string(song.name) == "embedded")
        return std::vector<uint8_t>(embeddedSong, embeddedSong + embeddedSongSize);
    const std::string stem = fixtureDirectory + song.name;
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    std::string error;
    if (!compileSongFiles(stem + ".toml", stem + ".mid", image, warnings, error))
        ADD_FAILURE() << error;
    return image;
}

// Renders through the player as glimmer-render does, with the LFO seed fixed.
std::vector<float> playSong(const std::vector<uint8_t>& image, const SongCase& song, LanePath path)
{
    constexpr uint32_t request = 1000; // not a multiple of the frame length on purpose
    Synth* synth = programSynth();
    EXPECT_TRUE(synthSetLanePath(synth, path));
    synthFixLfoSeed(synth, 1);
    auto player = std::make_unique<Player>();
    playerInit(*player, 1000);
    std::vector<float> out(2 * static_cast<size_t>(song.frames));
    if (!playerOpen(*player, image.data(), static_cast<uint32_t>(image.size()), song.rate)) {
        ADD_FAILURE() << playerLastError(*player);
        return out;
    }
    EXPECT_EQ(synthLanePath(synth), path);
    playerPlay(*player, 0);
    for (uint32_t at = 0; at < song.frames; at += request) {
        const uint32_t n = song.frames - at < request ? song.frames - at : request;
        playerRender(*player, out.data() + 2 * static_cast<size_t>(at), n, false);
    }
    playerClose(*player);
    synthReleaseLfoSeed(synth);
    synthDefaultLanePath(synth);
    return out;
}

class SongPaths : public testing::TestWithParam<std::tuple<SongCase, LanePath>> {};

TEST_P(SongPaths, LanesGiveTheScalarBits)
{
    const auto& [song, path] = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const std::vector<uint8_t> image = songImage(song);
    ASSERT_FALSE(image.empty());
    const std::vector<float> scalar = playSong(image, song, LanePath::scalar);
    const std::vector<float> lanes = playSong(image, song, path);
    bool silent = true;
    for (float s : scalar)
        silent = silent && s == 0.0f;
    EXPECT_FALSE(silent) << "the render shows nothing";
    expectSameBits(scalar, lanes);
}

std::string songCaseName(const testing::TestParamInfo<SongPaths::ParamType>& info)
{
    const auto& [song, path] = info.param;
    std::string name = std::string(song.name) + "_" + std::to_string(song.rate) + "_" + lanePathName(path);
    for (char& c : name) {
        if (c == '-')
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Songs, SongPaths, testing::Combine(testing::ValuesIn(songCases), testing::ValuesIn(lanePaths)),
                         songCaseName);

// ---- Randomised instruments ----------------------------------------------------------------

// The largest value with a meaning of its own: the last choice, 1 for a flag.
int meaningfulMaximum(const ParameterInfo& info)
{
    if (info.kind == ParameterKind::flag)
        return 1;
    if (info.kind == ParameterKind::choice) {
        int count = 0;
        while (info.choices[count] != nullptr)
            ++count;
        return count - 1;
    }
    return info.maximum;
}

// Sixteen programs with every voice byte drawn at random (so every oscillator, filter, routing
// and distortion mode turns up, aux pick-ups included), mostly within the parameter's range and
// now and then anywhere in 0..127, and a few random modulations onto voice slots, which move
// modes and cutoffs from frame to frame.
std::vector<PatchData> randomPrograms(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 127);
    std::uniform_int_distribution<int> entries(0, 4);
    std::uniform_int_distribution<int> voiceSlotIndex(0, voiceParameterCount - 1);
    std::uniform_int_distribution<int> modulationSource(0, 13);
    std::vector<PatchData> programs;
    for (int p = 0; p < channelCount; ++p) {
        PatchData patch = namedPatch({{"channel.volume", 100}}, 4);
        for (int i = 0; i < voiceParameterCount; ++i) {
            std::uniform_int_distribution<int> inRange(0, meaningfulMaximum(voiceParameters[i]));
            patch.voice[i] = static_cast<uint8_t>(random() % 8 == 0 ? byte(random) : inRange(random));
        }
        // A slow attack and a short decay on envelope 1 would keep most voices near silence.
        setNamed(patch, {{"env1.attack", byte(random) / 4}, {"env1.amplification", 100}});
        const int count = entries(random);
        for (int e = 0; e < count; ++e) {
            const int destination = voiceSlotIndex(random);
            if (voiceParameters[destination].kind != ParameterKind::number)
                continue;
            patch.modulation.push_back({static_cast<uint8_t>(modulationSource(random)),
                                        static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(destination)});
        }
        programs.push_back(patch);
    }
    return programs;
}

// The same, and every channel strip drawn at random too: compressor detectors and stereo links
// (or off), both effect orders, distortion modes (mostly off, overdrive and clip, which the
// strip lanes run, now and then another one, which keeps the strip on its own), the chorus and
// the boost on or off, aux receives on some channels and sends on others, and a few modulations
// onto channel slots, which switch strips between the lanes and their own render from frame to
// frame.
std::vector<PatchData> randomStripPrograms(uint32_t seed)
{
    std::vector<PatchData> programs = randomPrograms(seed);
    std::mt19937 random(seed * 7919u + 1u);
    std::uniform_int_distribution<int> byte(0, 127);
    std::uniform_int_distribution<int> sixteenth(0, 15);
    std::uniform_int_distribution<int> channelSlotIndex(0, channelParameterCount - 1);
    std::uniform_int_distribution<int> modulationSource(0, 13);
    for (size_t p = 0; p < programs.size(); ++p) {
        PatchData& patch = programs[p];
        for (int i = 0; i < channelParameterCount; ++i) {
            std::uniform_int_distribution<int> inRange(0, meaningfulMaximum(channelParameters[i]));
            patch.channel[i] = static_cast<uint8_t>(inRange(random));
        }
        // A compressor setting (off, peak or RMS, linked or separate) and an effect order, one of
        // ten: the even channels share the seed's, so that several strips fill the lanes of one
        // kind, the odd ones take turns through the others.
        const int combination = static_cast<int>(p % 2 == 0 ? seed : p / 2 + seed) % 10;
        patch.channel[channelSlot::compressor + compressorSlot::detection] =
            static_cast<uint8_t>((combination % 5 + 1) / 2);
        patch.channel[channelSlot::compressor + compressorSlot::stereoLink] =
            static_cast<uint8_t>(combination % 5 % 2 == 0);
        patch.channel[channelSlot::effectOrder] = static_cast<uint8_t>(combination / 5);
        const int distortionMode = sixteenth(random);
        patch.channel[channelSlot::distortion + distortionSlot::mode] =
            static_cast<uint8_t>(distortionMode < 13 ? distortionMode % 3 : byte(random) % 16);
        // The chorus is off at an amount of exactly 64, the boost at 0.
        if (sixteenth(random) < 5)
            patch.channel[channelSlot::modDelay + modDelaySlot::amount] = 64;
        if (sixteenth(random) < 5)
            patch.channel[channelSlot::boost] = 0;
        for (const int receive : {channelSlot::aux1Receive, channelSlot::aux2Receive}) {
            if (sixteenth(random) < 13)
                patch.channel[receive] = 0;
        }
        patch.channel[channelSlot::volume] = static_cast<uint8_t>(60 + byte(random) / 2);
        // The even channels all fit the lanes when unmodulated (no aux bus in, a distortion the
        // lanes run), so that they fill whole lane calls; the odd ones are left to chance.
        if (p % 2 == 0) {
            for (const int oscillator : voiceSlot::oscillators) {
                uint8_t& mode = patch.voice[oscillator + oscillatorSlot::mode];
                if ((mode & 7) >= 6)
                    mode = 1;
            }
            patch.channel[channelSlot::aux1Receive] = 0;
            patch.channel[channelSlot::aux2Receive] = 0;
            patch.channel[channelSlot::distortion + distortionSlot::mode] %= 3;
        }
        for (int e = 0; e < 2; ++e) {
            if (sixteenth(random) < 8)
                continue;
            patch.modulation.push_back({static_cast<uint8_t>(modulationSource(random)),
                                        static_cast<uint8_t>(byte(random)),
                                        static_cast<uint8_t>(voiceParameterCount + channelSlotIndex(random))});
        }
    }
    return programs;
}

struct RandomCase {
    uint32_t seed;
    int32_t rate;
    bool randomStrips = false;
};

const RandomCase randomCases[] = {
    {1, 44100},        {2, 44100},        {3, 44100},        {4, 48000},        {5, 22050},        {6, 96000},
    {7, 11025},        {8, 44100},        {10, 44100, true}, {11, 44100, true}, {12, 44100, true}, {13, 48000, true},
    {14, 22050, true}, {15, 96000, true}, {16, 44100, true}, {17, 44100, true}, {18, 32000, true}, {19, 44100, true},
};

// Every channel plays four notes (all 64 voices), half of them released after a while, then
// new notes steal voices; the LFOs run from a fixed seed.
std::vector<float> playRandom(const RandomCase& c, LanePath path)
{
    const std::vector<uint8_t> patchMap =
        buildPatchMap(c.randomStrips ? randomStripPrograms(c.seed) : randomPrograms(c.seed));
    std::vector<uint8_t> globals = defaultGlobals();
    auto synth = std::make_unique<Synth>();
    synthFixLfoSeed(synth.get(), c.seed);
    EXPECT_TRUE(synthSetLanePath(synth.get(), path));
    synthInit(synth.get(), patchMap.data(), c.rate);
    synthSetGlobals(synth.get(), globals.data());
    auto midi = [&](std::vector<uint8_t> bytes) {
        bytes.push_back(0xFD);
        synthProcessMidi(synth.get(), bytes.data());
    };
    std::vector<uint8_t> start;
    for (int ch = 0; ch < channelCount; ++ch) {
        start.insert(start.end(), {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(ch)});
        for (int k = 0; k < 4; ++k) {
            start.insert(start.end(), {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(36 + 7 * k + ch),
                                       static_cast<uint8_t>(40 + 20 * k)});
        }
    }
    midi(start);
    const uint32_t part = static_cast<uint32_t>(c.rate) / 5;
    std::vector<float> out(2 * 3 * static_cast<size_t>(part));
    synthRender(synth.get(), out.data(), part, nullptr, 0);
    std::vector<uint8_t> release;
    for (int ch = 0; ch < channelCount; ch += 2) {
        for (int k = 0; k < 4; k += 2)
            release.insert(release.end(), {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(36 + 7 * k + ch), 0});
    }
    midi(release);
    synthRender(synth.get(), out.data() + 2 * static_cast<size_t>(part), part, nullptr, 0);
    std::vector<uint8_t> more;
    for (int ch = 0; ch < channelCount; ch += 3)
        more.insert(more.end(), {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(80 - ch), 127});
    midi(more);
    synthRender(synth.get(), out.data() + 4 * static_cast<size_t>(part), part, nullptr, 0);
    return out;
}

class RandomPaths : public testing::TestWithParam<std::tuple<RandomCase, LanePath>> {};

TEST_P(RandomPaths, LanesGiveTheScalarBits)
{
    const auto& [randomCase, path] = GetParam();
    SKIP_UNLESS_SUPPORTED(path);
    const std::vector<float> scalar = playRandom(randomCase, LanePath::scalar);
    const std::vector<float> lanes = playRandom(randomCase, path);
    bool silent = true;
    for (float s : scalar)
        silent = silent && s == 0.0f;
    EXPECT_FALSE(silent) << "the render shows nothing";
    expectSameBits(scalar, lanes);
}

std::string randomCaseName(const testing::TestParamInfo<RandomPaths::ParamType>& info)
{
    const auto& [randomCase, path] = info.param;
    return std::string(randomCase.randomStrips ? "strips" : "seed") + std::to_string(randomCase.seed) + "_" +
           std::to_string(randomCase.rate) + "_" + lanePathName(path);
}

INSTANTIATE_TEST_SUITE_P(Instruments, RandomPaths,
                         testing::Combine(testing::ValuesIn(randomCases), testing::ValuesIn(lanePaths)),
                         randomCaseName);

// ---- Choosing a path ------------------------------------------------------------------------

TEST(LanePathChoice, UnsupportedPathIsRefusedAndChangesNothing)
{
    auto synth = std::make_unique<Synth>();
    const std::vector<uint8_t> patchMap = buildPatchMap({namedPatch({})});
    synthInit(synth.get(), patchMap.data(), 44100);
    ASSERT_TRUE(synthSetLanePath(synth.get(), LanePath::scalar));
    EXPECT_FALSE(synthSetLanePath(synth.get(), static_cast<LanePath>(lanePathCount)));
    EXPECT_FALSE(synthSetLanePath(synth.get(), static_cast<LanePath>(-1)));
    EXPECT_EQ(synthLanePath(synth.get()), LanePath::scalar);
    // The choice outlives a re-initialisation, as the LFO seed does.
    synthInit(synth.get(), patchMap.data(), 48000);
    EXPECT_EQ(synthLanePath(synth.get()), LanePath::scalar);
    synthDefaultLanePath(synth.get());
    EXPECT_EQ(synthLanePath(synth.get()), defaultLanePath());
    EXPECT_TRUE(lanePathSupported(defaultLanePath()));
}

TEST(LanePathChoice, EveryLanePathTheProcessorRunsHasItsLaneCount)
{
    const struct {
        LanePath path;
        int lanes;
    } cases[] = {{LanePath::sse2, 4}, {LanePath::avx2, 8}, {LanePath::avx512, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(lanePathName(c.path));
        const LaneKernels* lanes = laneKernels(c.path);
        if (!lanePathSupported(c.path)) {
            EXPECT_EQ(lanes, nullptr);
            continue;
        }
        ASSERT_NE(lanes, nullptr);
        EXPECT_EQ(lanes->lanes, c.lanes);
        EXPECT_LE(lanes->lanes, maxLanes);
    }
    EXPECT_EQ(laneKernels(LanePath::scalar), nullptr);
}

// A group takes the first set in a path's widths that holds it, so the sets go from narrow to
// wide; the AVX2 and AVX-512 paths' narrowest are the 4-lane sets built for them.
TEST(LanePathChoice, EachPathsWidthsGoFromNarrowToWide)
{
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path))
            continue;
        SCOPED_TRACE(lanePathName(path));
        LaneWidths widths;
        chooseLaneWidths(path, widths);
        ASSERT_GT(widths.count, 0);
        EXPECT_EQ(widths.kernels[widths.count - 1], laneKernels(path));
        EXPECT_EQ(widths.kernels[0]->lanes, 4);
        for (int w = 1; w < widths.count; ++w) {
            EXPECT_LT(widths.kernels[w - 1]->lanes, widths.kernels[w]->lanes);
        }
        if (path == LanePath::avx2 && avx2NarrowLaneKernels() != nullptr) {
            EXPECT_EQ(widths.kernels[0], avx2NarrowLaneKernels());
        }
        if (path == LanePath::avx512 && avx512NarrowLaneKernels() != nullptr) {
            EXPECT_EQ(widths.kernels[0], avx512NarrowLaneKernels());
        }
    }
}

#if defined(__x86_64__) && !defined(_WIN32)
// The program reads the processor's feature bits itself; it must agree with the compiler's own
// probe (which also asks whether the operating system saves the wide registers) on every path.
TEST(LanePathChoice, TheFeatureProbeAgreesWithTheCompilers)
{
    __builtin_cpu_init();
    const struct {
        LanePath path;
        bool runs;
    } cases[] = {{LanePath::scalar, true},
                 {LanePath::sse2, true},
                 {LanePath::avx2, __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0},
                 {LanePath::avx512, __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
                                        __builtin_cpu_supports("avx512bw") != 0 &&
                                        __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("fma") != 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(lanePathName(c.path));
        EXPECT_EQ(lanePathSupported(c.path), c.runs);
    }
}
#endif

} // namespace

// ---- The overdrive along time -----------------------------------------------------------------

namespace {

// The chain's overdrive stage against the one-sample arctangent, for inputs across the whole
// range, the set boundaries at 1 and 2, non-finite values, and the inputs where a coefficient
// step in double lands exactly halfway between two floats (those lanes must fall back to the
// exact rounding). Each lane has its own setting; a lane without a record passes through. The
// records sit in every lane but the last, or in the first half alone, where the stage works on
// that half.
TEST(OverdriveLanes, EveryPathGivesTheScalarBits)
{
    std::vector<float> inputs;
    for (float x = -40.0f; x < 40.0f; x += 0.00731f)
        inputs.push_back(x);
    for (float x : {0x1.b9f116p-1f, 0x1.388p+1f, 0x1.9d660ep+1f, 0x1.245126p+2f, 0x1.6e705p+3f, 0x1.9d660ep+4f}) {
        for (int copy = 0; copy < 17; ++copy) {
            inputs.push_back(x);
            inputs.push_back(-x);
        }
    }
    for (float x : {1.0f, -1.0f, 2.0f, std::nextafter(2.0f, 0.0f), std::nextafter(1.0f, 0.0f), 0x1p-20f, 1e6f, 0.0f,
                    -0.0f, 1e-40f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN(), 3e38f})
        inputs.push_back(x);
    const struct {
        float gain, bias, level;
    } settings[] = {{1.0f, 0.0f, 1.0f}, {1.7f, 0.25f, 0.8f}, {0.3f, -0.6f, 1.3f}, {1.0f, 0.0f, 1.0f}};
    constexpr int settingCount = 4;
    for (const KernelSet& set : kernelSets()) {
        const LaneKernels& lanes = *set.kernels;
        const int width = lanes.lanes;
        for (const bool firstHalf : {false, true}) {
            SCOPED_TRACE(set.name + (firstHalf ? ", first half" : ", all but the last lane"));
            // Lane k reads the inputs from offset k * 37 on with setting k % 4.
            Distortion records[maxLanes]{};
            LaneChain chain{};
            chain.stages = laneStage::overdrive;
            for (int k = 0; k < (firstHalf ? width / 2 : width - 1); ++k) {
                records[k].inputGain = settings[k % settingCount].gain;
                records[k].bias = settings[k % settingCount].bias;
                records[k].outputGain = settings[k % settingCount].level;
                chain.overdrives[k] = &records[k];
            }
            const Distortion* const* distortions = chain.overdrives;
            const size_t samples = inputs.size();
            std::vector<float> expected, got;
            std::vector<float> block(static_cast<size_t>(maxFrameLength) * static_cast<size_t>(width));
            chain.block = block.data();
            for (size_t at = 0; at < samples; at += maxFrameLength) {
                const int count = static_cast<int>(std::min<size_t>(maxFrameLength, samples - at));
                for (int n = 0; n < count; ++n) {
                    for (int k = 0; k < width; ++k) {
                        const float x = inputs[(at + static_cast<size_t>(n) + static_cast<size_t>(k) * 37) % samples];
                        block[static_cast<size_t>(n) * static_cast<size_t>(width) + static_cast<size_t>(k)] = x;
                        expected.push_back(distortions[k]
                                               ? dsp::atanFast(x * distortions[k]->inputGain + distortions[k]->bias) *
                                                     distortions[k]->outputGain
                                               : x);
                    }
                }
                lanes.chain(&chain, 1, count, 0.0f);
                got.insert(got.end(), block.begin(), block.begin() + count * width);
            }
            expectSameBits(expected, got);
        }
    }
}

// Every step-th float from first to last (bit patterns of positive floats), each with either sign,
// through a full vector of overdrives with unit gain, against the one-sample arctangent (up to ten
// differing lanes are reported).
void sweepOverdrive(const LaneKernels& lanes, uint32_t first, uint32_t last, uint32_t step)
{
    const int width = lanes.lanes;
    Distortion records[maxLanes]{};
    LaneChain chain{};
    chain.stages = laneStage::overdrive;
    for (int k = 0; k < width; ++k) {
        records[k].inputGain = 1.0f;
        records[k].outputGain = 1.0f;
        chain.overdrives[k] = &records[k];
    }
    std::vector<float> block(static_cast<size_t>(maxFrameLength) * static_cast<size_t>(width));
    chain.block = block.data();
    const size_t perCall = block.size();
    uint32_t bits = first;
    size_t mismatches = 0;
    // The last call repeats the last input to fill its block.
    while (bits < last && mismatches < 10) {
        float inputs[maxFrameLength * maxLanes];
        for (size_t i = 0; i < perCall; i += 2) {
            const float magnitude = std::bit_cast<float>(bits < last ? bits : last);
            inputs[i] = magnitude;
            inputs[i + 1] = -magnitude;
            bits += step;
        }
        std::copy(inputs, inputs + perCall, block.begin());
        lanes.chain(&chain, 1, maxFrameLength, 0.0f);
        for (size_t i = 0; i < perCall; ++i) {
            const float expected = dsp::atanFast(inputs[i]);
            if (std::bit_cast<uint32_t>(expected) != std::bit_cast<uint32_t>(block[i])) {
                ADD_FAILURE() << "atan(" << inputs[i] << "): scalar " << expected << ", lanes " << block[i];
                ++mismatches;
            }
        }
    }
}

// The float steps must give the exact rounding's bits (or hand the lane over) wherever the exact
// value falls: every 97th float from 2^-34 to 2^34, past both ends of the range the float steps
// take, and every float from 1 to 2, where the second coefficient set's sums run unchecked.
TEST(OverdriveLanes, EveryPathGivesTheScalarBitsOverFloatSweeps)
{
    const struct {
        uint32_t first, last, step;
    } sweeps[] = {
        {0x2E800000u, 0x50800000u, 97}, // 2^-34 to 2^34
        {0x3F800000u, 0x40000000u, 1},  // 1 to 2
    };
    for (const KernelSet& set : kernelSets()) {
        for (const auto& sweep : sweeps) {
            SCOPED_TRACE(testing::Message() << set.name << ", from " << std::bit_cast<float>(sweep.first) << " to "
                                            << std::bit_cast<float>(sweep.last) << " by " << sweep.step);
            sweepOverdrive(*set.kernels, sweep.first, sweep.last, sweep.step);
        }
    }
}

// The lanes' products with the arctangent's set A constants are one fused step of the split
// constant's two parts: for every significand of x, it must round the exact product to its
// nearest float, as the one-sample arctangent does. (A quad-precision product of a float and a
// double is exact.)
TEST(OverdriveLanes, SplitConstantsGiveTheExactProductForEverySignificand)
{
    const struct {
        double constant;
        SplitConstant split;
    } cases[] = {{arctangentA1, arctangentA1Split}, {arctangentB2, arctangentB2Split}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "constant " << c.constant);
        EXPECT_EQ(c.split.high, static_cast<float>(c.constant));
        size_t mismatches = 0;
        for (uint32_t bits = 0x3F800000u; bits < 0x40000000u && mismatches < 10; ++bits) {
            const float x = std::bit_cast<float>(bits);
            const float fused = std::fma(x, c.split.high, x * c.split.low);
            const float exact = static_cast<float>(static_cast<__float128>(x) * static_cast<__float128>(c.constant));
            if (std::bit_cast<uint32_t>(fused) != std::bit_cast<uint32_t>(exact)) {
                ADD_FAILURE() << "x " << x << ": fused " << fused << ", exact " << exact;
                ++mismatches;
            }
        }
    }
}

} // namespace

// ---- The sine oscillator along time -----------------------------------------------------------

namespace {

// The one-voice oscillator's samples, added to (multiplied into, when ring) the buffer.
void scalarSine(float* buffer, int count, uint32_t phase, uint32_t increment, float volume, bool ring)
{
    Oscillator oscillator{};
    initialise(oscillator, 0);
    oscillator.mode = oscillatorMode::sine;
    oscillator.ring = ring ? 1 : 0;
    oscillator.increment = static_cast<int32_t>(increment);
    oscillator.volume = volume;
    oscillator.phase = phase;
    render(oscillator, buffer, count, nullptr, nullptr);
}

// The sine depends on the phase only through its top 24 bits after folding, so an increment of
// 256 from 0 visits every value the oscillator can produce (the whole cycle in frames of 256,
// every sample in full vectors); the lane render relies on that to round its wide steps without
// a fallback. The other cases add odd increments, wrap-around, ring modulation and frames with a
// tail.
TEST(SineLanes, EveryPathGivesTheScalarBitsOverTheWholeCycle)
{
    const struct {
        uint32_t phase, increment;
        float volume;
        bool ring;
        uint64_t samples;
        bool tails;
    } cases[] = {
        {0, 256, 1.0f, false, uint64_t{1} << 24, false},
        {0xFFFFFF00u, 0x01234567u, 0.7f, false, 100000, true},
        {0x80000000u, 0x7FFFFFFFu, 0.3f, true, 100000, true},
        {12345, 0x80000000u, 1.0f, false, 1000, true},
    };
    constexpr int frame = 256;
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        const LaneKernels& lanes = *set.kernels;
        for (const auto& c : cases) {
            float expected[frame + 3];
            float got[frame + 3];
            uint32_t phase = c.phase;
            bool same = true;
            for (uint64_t at = 0; at < c.samples && same; at += frame) {
                // Buffers start from a little ramp so that adding and ring modulation both show.
                // The count is 3 over the frame on every eighth call to cover the tail.
                const int count = c.tails && (at / frame) % 8 == 0 ? frame + 3 : frame;
                for (int n = 0; n < count; ++n)
                    expected[n] = got[n] = 0.25f + static_cast<float>(n) * 0.001f;
                scalarSine(expected, count, phase, c.increment, c.volume, c.ring);
                lanes.sine(got, count, phase, c.increment, c.volume, c.ring);
                for (int n = 0; n < count; ++n) {
                    if (std::bit_cast<uint32_t>(expected[n]) != std::bit_cast<uint32_t>(got[n])) {
                        ADD_FAILURE() << "phase " << phase + static_cast<uint32_t>(n) * c.increment << ": scalar "
                                      << expected[n] << ", lanes " << got[n];
                        same = false;
                        break;
                    }
                }
                phase += static_cast<uint32_t>(count) * c.increment;
            }
        }
    }
}

} // namespace

// ---- The band-limited oscillators along time --------------------------------------------------

namespace {

// The lane render against the one-voice oscillator render over many frames, for both shapes, with
// corners at the edges (0, below the 512 that still converts to a corner of 0, one half, the
// largest), increments from slow to the saturated half cycle per sample, and ring modulation.
TEST(IntegratedLanes, EveryPathGivesTheOscillatorBits)
{
    const uint32_t thresholds[] = {0u, 300u, 0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFE00u, 0x12345678u};
    const int32_t increments[] = {1, 0x00123456, 0x01000000, 0x10000001, static_cast<int32_t>(0x80000000u), 0};
    const struct {
        int32_t mode;
        int32_t ring;
    } kinds[] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}};
    constexpr int frame = 131; // not a multiple of any lane count: the tail runs too
    for (const KernelSet& set : kernelSets()) {
        SCOPED_TRACE(set.name);
        const LaneKernels& lanes = *set.kernels;
        for (const auto& kind : kinds) {
            for (uint32_t threshold : thresholds) {
                for (int32_t increment : increments) {
                    Oscillator oscillator{};
                    initialise(oscillator, 0);
                    oscillator.mode = kind.mode;
                    oscillator.ring = kind.ring;
                    oscillator.increment = increment;
                    oscillator.colorThreshold = threshold;
                    oscillator.volume = 0.8f;
                    oscillator.phase = 0xFFFFFF00u;
                    uint32_t phase = oscillator.phase;
                    std::vector<float> expected, got;
                    for (int f = 0; f < 40; ++f) {
                        float scalarBuffer[frame];
                        float laneBuffer[frame];
                        for (int n = 0; n < frame; ++n)
                            scalarBuffer[n] = laneBuffer[n] = 0.5f - static_cast<float>(n) * 0.003f;
                        const bool triangle = kind.mode == 1;
                        const IntegratedShape shape = integratedShape(oscillator, triangle);
                        render(oscillator, scalarBuffer, frame, nullptr, nullptr);
                        lanes.integrated(laneBuffer, frame, phase, shape, triangle, kind.ring != 0);
                        phase += static_cast<uint32_t>(frame) * static_cast<uint32_t>(increment);
                        expected.insert(expected.end(), scalarBuffer, scalarBuffer + frame);
                        got.insert(got.end(), laneBuffer, laneBuffer + frame);
                    }
                    SCOPED_TRACE(testing::Message() << "mode " << kind.mode << " ring " << kind.ring << " threshold "
                                                    << threshold << " increment " << increment);
                    expectSameBits(expected, got);
                }
            }
        }
    }
}

} // namespace

// ---- The channel strips side by side ----------------------------------------------------------

namespace {

// A channel strip with its own chorus rings.
struct TestStrip {
    std::unique_ptr<Channel> channel = std::make_unique<Channel>();
    std::vector<float> rings = std::vector<float>(2 * 2048);
};

// The settings of lane k in a call of the given compressor detection (0 off, 1 peak, 2 RMS),
// stereo link and effect order: the lanes differ in everything else the kernel chooses per
// lane (boost, chorus, distortion off, overdrive or clip) and in their values, look-ahead lengths
// of 0 (a one-frame delay) and longer than a frame included.
std::vector<float> stripSlots(int k, int detection, int link, int order)
{
    std::vector<float> slots(channelParameterCount, 0.0f);
    slots[channelSlot::volume] = 100.0f;
    slots[channelSlot::effectOrder] = static_cast<float>(order);
    slots[channelSlot::boost] = k % 3 == 0 ? 0.0f : static_cast<float>(20 + 13 * k % 100);
    float* distortion = slots.data() + channelSlot::distortion;
    distortion[distortionSlot::mode] = static_cast<float>(k % 3);
    distortion[distortionSlot::inputGain] = static_cast<float>(20 + 11 * k % 60);
    distortion[distortionSlot::parameter1] = static_cast<float>(60 + 7 * k % 60);
    distortion[distortionSlot::parameter2] = static_cast<float>(40 + 5 * k % 50);
    const float chorus[modDelaySlot::count] = {k % 4 == 1 ? 64.0f : static_cast<float>(20 + 17 * k % 100),
                                               static_cast<float>(30 + 9 * k % 90),
                                               static_cast<float>(3 * k % 128),
                                               static_cast<float>(5 * k % 128),
                                               static_cast<float>(40 + 6 * k % 80),
                                               static_cast<float>(10 + 8 * k % 110),
                                               static_cast<float>((64 + 16 * k) % 128)};
    std::copy(std::begin(chorus), std::end(chorus), slots.begin() + channelSlot::modDelay);
    const float compressor[compressorSlot::count] = {
        static_cast<float>(detection),       static_cast<float>(link),
        static_cast<float>(k % 2),           k % 3 == 0 ? 0.0f : static_cast<float>(1 + 4 * k % 9),
        static_cast<float>(10 + 9 * k % 80), static_cast<float>(40 + 10 * k % 88),
        static_cast<float>(2 + 3 * k % 40),  static_cast<float>(10 + 7 * k % 60),
        static_cast<float>(50 + 3 * k % 30)};
    std::copy(std::begin(compressor), std::end(compressor), slots.begin() + channelSlot::compressor);
    return slots;
}

// Everything a strip carries from block to block, as bit patterns: the filters' and the boost's
// state, the compressor's envelopes, sums, positions and rings, and the chorus position and phase.
std::vector<uint32_t> stripState(const Channel& c)
{
    std::vector<uint32_t> state;
    const auto add = [&](const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i)
            state.push_back(std::bit_cast<uint32_t>(values[i]));
    };
    for (const DcFilter* dc : {&c.dcFilter1, &c.dcFilter2}) {
        const float values[] = {dc->lastInputLeft, dc->lastOutputLeft, dc->lastInputRight, dc->lastOutputRight};
        add(values, 4);
    }
    for (const float* values : {c.boost.x1, c.boost.x2, c.boost.y1, c.boost.y2})
        add(values, 2);
    const Compressor& comp = c.compressor;
    for (const float* values : {comp.gain, comp.peak, comp.rmsSum})
        add(values, 2);
    add(comp.lookaheadLine, std::size(comp.lookaheadLine));
    add(comp.rmsHistory, std::size(comp.rmsHistory));
    state.push_back(static_cast<uint32_t>(comp.lookaheadPosition));
    state.push_back(static_cast<uint32_t>(comp.rmsPosition));
    state.push_back(c.modDelay.writePosition);
    state.push_back(c.modDelay.phase);
    return state;
}

long firstStateDifference(const Channel& a, const Channel& b)
{
    const std::vector<uint32_t> first = stripState(a);
    const std::vector<uint32_t> second = stripState(b);
    const auto at = std::mismatch(first.begin(), first.end(), second.begin()).first;
    return at == first.end() ? -1 : at - first.begin();
}

// The strip kernel (of each path that has one) against the one-channel render, for every kind of call (compressor
// off or one of its four detectors, with either effect order), with the lanes all used, partly
// used and used by one channel, over three blocks of different lengths; then every state the
// strips keep must match too, the rings included. Each call runs twice: with the rings from
// their starts and some chorus delays of a frame or less, and with every chorus delay longer than
// the kernel's chunks of frames and every ring's position a few frames before its end, each lane
// at another, so that the chunks wrap round the rings' ends.
TEST(StripLanes, EveryKindOfCallAndLaneCountGivesTheOneChannelBits)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    const struct {
        int detection, link;
    } compressors[] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}};
    int pathsWithStrips = 0;
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path))
            continue;
        const LaneKernels& lanes = *laneKernels(path);
        if (lanes.channelStrips == nullptr)
            continue;
        ++pathsWithStrips;
        const int width = lanes.stripLanes;
        for (const auto& compressor : compressors) {
            for (int order = 0; order < 2; ++order) {
                // Some calls leave the choruses of some lanes to the caller, which runs them after the
                // kernel (where the chorus is the last stage, effect order 0).
                const struct {
                    int used;
                    bool nearEnds;
                    unsigned later;
                } calls[] = {{width, false, 0u}, {width / 2 + 1, false, 0x15u}, {1, false, 0u}, {width, true, 0xF0u},
                             {3, true, 0x2u},    {width, false, 0xFFu}};
                for (const auto& [used, nearEnds, laterLanes] : calls) {
                    const unsigned later = order == 0 ? laterLanes & ((1u << used) - 1u) : 0u;
                    SCOPED_TRACE(testing::Message()
                                 << lanePathName(path) << ": detection " << compressor.detection << " link "
                                 << compressor.link << " order " << order << ", " << used << " lanes"
                                 << (nearEnds ? ", rings near their ends" : "") << ", later choruses " << later);
                    std::vector<TestStrip> scalar(static_cast<size_t>(used));
                    std::vector<TestStrip> laned(static_cast<size_t>(used));
                    Channel* channels[maxLanes] = {};
                    for (int k = 0; k < used; ++k) {
                        std::vector<float> slots = stripSlots(k, compressor.detection, compressor.link, order);
                        if (nearEnds) {
                            slots[channelSlot::modDelay + modDelaySlot::leftDelay] = static_cast<float>(20 + 3 * k);
                            slots[channelSlot::modDelay + modDelaySlot::rightDelay] = static_cast<float>(30 + 5 * k);
                        }
                        for (TestStrip* strip : {&scalar[static_cast<size_t>(k)], &laned[static_cast<size_t>(k)]}) {
                            attachLines(strip->channel->modDelay, strip->rings.data(), strip->rings.data() + 2048,
                                        2047);
                            initialise(*strip->channel);
                            set(*strip->channel, slots.data(), rate);
                            if (nearEnds) {
                                strip->channel->modDelay.writePosition = static_cast<uint32_t>(2040 - 3 * k);
                                strip->channel->compressor.rmsPosition = compressorRmsFrames - 2 - 3 * k;
                            }
                        }
                        channels[k] = laned[static_cast<size_t>(k)].channel.get();
                    }
                    std::mt19937 random(static_cast<uint32_t>(used * 10 + order));
                    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
                    std::vector<float> expected, got;
                    for (const int count : {128, 77, maxFrameLength}) {
                        std::vector<float> left(static_cast<size_t>(count * width), 0.0f);
                        std::vector<float> right(left.size(), 0.0f);
                        std::vector<float> bus(2 * static_cast<size_t>(count), 0.0f);
                        for (int k = 0; k < used; ++k) {
                            std::vector<float> x(2 * static_cast<size_t>(count));
                            for (size_t i = 0; i < x.size(); ++i) {
                                // A loud stretch, then near silence, which the detectors follow down.
                                x[i] = sample(random) * (i < x.size() / 2 ? 1.0f : 1e-6f);
                                (i % 2 == 0 ? left
                                            : right)[i / 2 * static_cast<size_t>(width) + static_cast<size_t>(k)] =
                                    x[i];
                            }
                            const ChannelBuses buses = {x.data(),   bus.data(), bus.data(), bus.data(),
                                                        bus.data(), bus.data(), bus.data()};
                            render(*scalar[static_cast<size_t>(k)].channel, buses, count, rate);
                            expected.insert(expected.end(), x.begin(), x.end());
                        }
                        lanes.channelStrips(channels, used, left.data(), right.data(), count, rate.dcCoefficient,
                                            later);
                        for (int k = 0; k < used; ++k) {
                            std::vector<float> x;
                            for (int n = 0; n < count; ++n) {
                                const size_t at =
                                    static_cast<size_t>(n) * static_cast<size_t>(width) + static_cast<size_t>(k);
                                x.push_back(left[at]);
                                x.push_back(right[at]);
                            }
                            if ((later >> k & 1u) != 0) {
                                // The chorus lanes where the path has them and the delays suit them.
                                ModDelay& delay = channels[k]->modDelay;
                                const int done = lanes.chorus != nullptr && delayFitsLanes(delay, lanes.lanes)
                                                     ? lanes.chorus(delay, x.data(), count)
                                                     : 0;
                                renderChannel(delay, x.data() + 2 * done, count - done);
                            }
                            got.insert(got.end(), x.begin(), x.end());
                        }
                    }
                    expectSameBits(expected, got);
                    for (int k = 0; k < used; ++k) {
                        const Channel& a = *scalar[static_cast<size_t>(k)].channel;
                        const Channel& b = *laned[static_cast<size_t>(k)].channel;
                        EXPECT_EQ(firstStateDifference(a, b), -1) << "lane " << k;
                        EXPECT_EQ(
                            firstDifference(scalar[static_cast<size_t>(k)].rings, laned[static_cast<size_t>(k)].rings),
                            -1)
                            << "lane " << k;
                    }
                }
            }
        }
    }
    // The AVX2 and AVX-512 sets have the strip kernels; every one the processor runs was tested.
    EXPECT_EQ(pathsWithStrips,
              (lanePathSupported(LanePath::avx2) ? 1 : 0) + (lanePathSupported(LanePath::avx512) ? 1 : 0));
}

// The filter-only strips of every path against the one-channel render: odd and even counts and
// more than one loop's worth of channels, some with a chorus after the filters, over three blocks
// of different lengths, with the filters' and choruses' states after them.
TEST(StripLanes, FilterOnlyStripsGiveTheOneChannelBits)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path) || path == LanePath::scalar)
            continue;
        const LaneKernels& lanes = *laneKernels(path);
        for (const int used : {2, 3, 8, 11}) {
            SCOPED_TRACE(testing::Message() << lanePathName(path) << ", " << used << " strips");
            std::vector<TestStrip> scalar(static_cast<size_t>(used));
            std::vector<TestStrip> laned(static_cast<size_t>(used));
            Channel* channels[channelCount] = {};
            for (int k = 0; k < used; ++k) {
                // Every third strip keeps its chorus, last in the strip (effect order 0).
                const bool chorus = k % 3 == 2;
                std::vector<float> slots = stripSlots(k, 0, 0, chorus ? 0 : k % 2);
                slots[channelSlot::boost] = 0.0f;
                slots[channelSlot::distortion + distortionSlot::mode] = 0.0f;
                slots[channelSlot::modDelay + modDelaySlot::amount] = chorus ? 100.0f : 64.0f;
                // The first chorus reads too short a delay for the chorus lanes.
                if (k == 2)
                    slots[channelSlot::modDelay + modDelaySlot::leftDelay] = 1.0f;
                for (TestStrip* strip : {&scalar[static_cast<size_t>(k)], &laned[static_cast<size_t>(k)]}) {
                    attachLines(strip->channel->modDelay, strip->rings.data(), strip->rings.data() + 2048, 2047);
                    initialise(*strip->channel);
                    set(*strip->channel, slots.data(), rate);
                }
                ASSERT_TRUE(filtersThenChorus(*laned[static_cast<size_t>(k)].channel));
                ASSERT_EQ(onlyFilters(*laned[static_cast<size_t>(k)].channel), !chorus);
                channels[k] = laned[static_cast<size_t>(k)].channel.get();
            }
            std::mt19937 random(static_cast<uint32_t>(used));
            std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
            std::vector<float> expected, got;
            for (const int count : {128, 77, maxFrameLength}) {
                std::vector<float> bus(2 * static_cast<size_t>(count), 0.0f);
                std::vector<std::vector<float>> blocks(static_cast<size_t>(used));
                float* buffers[channelCount] = {};
                for (int k = 0; k < used; ++k) {
                    std::vector<float>& x = blocks[static_cast<size_t>(k)];
                    x.resize(2 * static_cast<size_t>(count));
                    for (float& v : x)
                        v = sample(random) + 0.5f * static_cast<float>(k % 3);
                    buffers[k] = x.data();
                    std::vector<float> own = x;
                    const ChannelBuses buses = {own.data(), bus.data(), bus.data(), bus.data(),
                                                bus.data(), bus.data(), bus.data()};
                    render(*scalar[static_cast<size_t>(k)].channel, buses, count, rate);
                    expected.insert(expected.end(), own.begin(), own.end());
                }
                lanes.filterStrips(channels, buffers, used, count, rate.dcCoefficient);
                for (const std::vector<float>& x : blocks)
                    got.insert(got.end(), x.begin(), x.end());
            }
            expectSameBits(expected, got);
            for (int k = 0; k < used; ++k) {
                EXPECT_EQ(firstStateDifference(*scalar[static_cast<size_t>(k)].channel,
                                               *laned[static_cast<size_t>(k)].channel),
                          -1)
                    << "strip " << k;
                EXPECT_EQ(firstDifference(scalar[static_cast<size_t>(k)].rings, laned[static_cast<size_t>(k)].rings),
                          -1)
                    << "strip " << k;
            }
        }
    }
}

// The compressor pairs of every path against the one-channel render: every pair of compressor
// modes in both orders (the kernel puts the lower detector first), with the boost on in both, one
// or neither channel and look-ahead lines of a frame and longer, over three blocks of different
// lengths, with every state after them.
TEST(StripLanes, CompressorPairsGiveTheOneChannelBits)
{
    const SampleRateConstants rate = sampleRateConstantsAt(44100);
    for (LanePath path : lanePaths) {
        if (!lanePathSupported(path) || path == LanePath::scalar)
            continue;
        const LaneKernels& lanes = *laneKernels(path);
        ASSERT_NE(lanes.compressorPairs, nullptr);
        for (int first = 0; first < 4; ++first) {
            for (int second = 0; second < 4; ++second) {
                const int modes[2] = {first, second};
                SCOPED_TRACE(testing::Message() << lanePathName(path) << ", modes " << first << " and " << second);
                TestStrip scalar[2], laned[2];
                Channel* channels[2];
                for (int k = 0; k < 2; ++k) {
                    // Mode m is detection m % 2 + 1 with stereo link m / 2; the boost and a
                    // one-frame look-ahead line go with strip numbers divisible by three.
                    std::vector<float> slots = stripSlots(4 * first + second + k, modes[k] % 2 + 1, modes[k] / 2, k);
                    slots[channelSlot::distortion + distortionSlot::mode] = 0.0f;
                    slots[channelSlot::modDelay + modDelaySlot::amount] = 64.0f;
                    for (TestStrip* strip : {&scalar[k], &laned[k]}) {
                        attachLines(strip->channel->modDelay, strip->rings.data(), strip->rings.data() + 2048, 2047);
                        initialise(*strip->channel);
                        set(*strip->channel, slots.data(), rate);
                    }
                    ASSERT_TRUE(compressorBetweenFilters(*laned[k].channel));
                    ASSERT_EQ(laned[k].channel->compressor.mode & 3, modes[k]);
                    channels[k] = laned[k].channel.get();
                }
                std::mt19937 random(static_cast<uint32_t>(4 * first + second));
                std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
                std::vector<float> expected, got;
                for (const int count : {128, 77, maxFrameLength}) {
                    std::vector<float> bus(2 * static_cast<size_t>(count), 0.0f);
                    std::vector<float> blocks[2];
                    float* buffers[2];
                    for (int k = 0; k < 2; ++k) {
                        std::vector<float>& x = blocks[k];
                        x.resize(2 * static_cast<size_t>(count));
                        for (size_t i = 0; i < x.size(); ++i)
                            x[i] = sample(random) * (i < x.size() / 2 ? 1.0f : 1e-6f) + 0.3f * static_cast<float>(k);
                        buffers[k] = x.data();
                        std::vector<float> own = x;
                        const ChannelBuses buses = {own.data(), bus.data(), bus.data(), bus.data(),
                                                    bus.data(), bus.data(), bus.data()};
                        render(*scalar[k].channel, buses, count, rate);
                        expected.insert(expected.end(), own.begin(), own.end());
                    }
                    lanes.compressorPairs(channels, buffers, count, rate.dcCoefficient);
                    for (const std::vector<float>& x : blocks)
                        got.insert(got.end(), x.begin(), x.end());
                }
                expectSameBits(expected, got);
                for (int k = 0; k < 2; ++k)
                    EXPECT_EQ(firstStateDifference(*scalar[k].channel, *laned[k].channel), -1) << "strip " << k;
            }
        }
    }
}

} // namespace
