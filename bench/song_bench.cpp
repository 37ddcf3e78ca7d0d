// Whole songs through the player, as the program and glimmer-render play them: the embedded
// song from start to finish and ten seconds of the 64-voice stress song. The "audioSeconds"
// counter over the time of one iteration is the real-time factor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "data/embedded_song.h"
#include "song/compile/song_compiler.h"
#include "song/compile/song_description.h"
#include "song/player.h"
#include "song/song_writer.h"
#include "synth/dsp/lfo.h"
#include "synth/engine/synth.h"

namespace {

constexpr int32_t rate = 44100;
constexpr uint32_t requestFrames = 1024; // about what the streaming thread asks for at a time

// The stress song compiles from this stem's .toml and .mid files, and the voice row is read from
// its .toml.
const std::string fixtureStem = std::string(GLIMMER_SOURCE_DIR) + "/tests/renders/fixtures/stress";

// Plays the image from its start, to its last event when frameLimit is 0.
void playSong(benchmark::State& state, const std::vector<uint8_t>& image, uint64_t frameLimit)
{
    // An empty image skips the benchmark. This happens with the zero-size embedded song and when
    // the stress song failed to compile.
    if (image.empty()) {
        state.SkipWithError("no song image");
        return;
    }
    std::vector<float> block(2 * requestFrames);
    auto player = std::make_unique<Player>();
    uint64_t frames = 0;
    for (auto _ : state) {
        // Seeding, init, opening and starting playback stay outside the timed span, so only
        // rendering is measured. An image the player refuses skips the benchmark and leaves the
        // loop.
        state.PauseTiming();
        synthFixLfoSeed(programSynth(), 1);
        playerInit(*player, 1000);
        if (!playerOpen(*player, image.data(), static_cast<uint32_t>(image.size()), rate)) {
            state.SkipWithError(playerLastError(*player));
            break;
        }
        playerPlay(*player, 0);
        frames = 0;
        state.ResumeTiming();
        // With a frame limit, whole 1024-frame requests run until the count reaches it, so the
        // stress song's 441000 frames become 431 requests, or 441344 frames. Without a limit,
        // rendering stops once the player reports it is no longer playing, and the last block is
        // counted whole.
        while (frameLimit ? frames < frameLimit : playerIsPlaying(*player)) {
            playerRender(*player, block.data(), requestFrames, false);
            frames += requestFrames;
        }
        benchmark::DoNotOptimize(block.data());
        // Voice counting, closing and releasing the LFO seed fixed above are untimed too, so each
        // iteration fixes the seed afresh.
        state.PauseTiming();
        int32_t counts[17];
        synthGetVoiceCounts(programSynth(), counts);
        state.counters["voicesAtEnd"] = counts[16];
        playerClose(*player);
        synthReleaseLfoSeed(programSynth());
        state.ResumeTiming();
    }
    // These are the frames of the final iteration; with Iterations(1) that is the single run.
    state.counters["audioSeconds"] = static_cast<double>(frames) / rate;
}

void embeddedSongThroughPlayer(benchmark::State& state)
{
    const std::vector<uint8_t> image(embeddedSong, embeddedSong + embeddedSongSize);
    playSong(state, image, 0);
}

void stressSongThroughPlayer(benchmark::State& state) { playSong(state, stressSongImage(), 10 * rate); }

BENCHMARK(embeddedSongThroughPlayer)->Name("song/embedded")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(stressSongThroughPlayer)->Name("song/stress")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The image is compiled on the first call and kept for the life of the program. A compile error is
// printed and leaves the image empty.
const std::vector<uint8_t>& stressSongImage()
{
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes;
        std::vector<std::string> warnings;
        std::string error;
        if (!compileSongFiles(fixtureStem + ".toml", fixtureStem + ".mid", bytes, warnings, error)) {
            std::fprintf(stderr, "glimmer-bench: %s\n", error.c_str());
            bytes.clear();
        }
        return bytes;
    }();
    return image;
}

// Returns the first program's voice bytes from the stress description, each widened to a float. A
// read failure is printed and parsing goes on with empty text. A parse failure or a description
// with no programs gives a row of zeros, one per byte of PatchData::voice.
std::vector<float> stressVoiceParameters()
{
    std::vector<float> row;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(fixtureStem + ".toml", bytes, error))
        std::fprintf(stderr, "glimmer-bench: %s\n", error.c_str());
    const std::string text(bytes.begin(), bytes.end());
    DescriptionData description;
    std::vector<std::string> warnings;
    if (!readDescription(text, fixtureStem + ".toml", description, warnings, error) || description.programs.empty()) {
        std::fprintf(stderr, "glimmer-bench: %s\n", error.empty() ? "no stress patch" : error.c_str());
        return std::vector<float>(sizeof PatchData::voice, 0.0f);
    }
    for (uint8_t value : description.programs[0].voice)
        row.push_back(value);
    return row;
}
