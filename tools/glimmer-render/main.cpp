// glimmer-render: plays a song image through the player and the synthesizer offline and
// writes the sound to a WAV file, so that every change to the sound can be heard and compared.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/audio_output.h"
#include "data/embedded_song.h"
#include "song/song_check.h"
#include "song/player.h"
#include "song/song_image.h"
#include "song/song_writer.h"
#include "synth/engine/synth.h"
#include "wav_writer.h"
#include "tools/command_line/tool_command_line.h"
#include "song/tool_files.h"

namespace {

// Frames per render request; the block buffer holds twice this many floats, because the samples
// are interleaved stereo.
constexpr uint32_t blockFrames = 4096;
// Seconds rendered after the song ends, so that notes still sounding can ring out.
constexpr uint32_t tailSeconds = 3;
constexpr double maxSongSecondsWithoutFrames = 3600; // longer songs need an explicit --frames

// Filled by the command-line parser; framesGiven and seedGiven are set after parsing, because a
// given 0 looks the same as the default.
struct Options {
    int32_t rate = 44100;
    bool framesGiven = false;
    uint32_t frames = 0;
    int32_t start = 0;
    bool seedGiven = false;
    uint32_t seed = 0;
    std::string format = "f32";
    bool embedded = false;
    std::string song;
    std::string output;
};

// Prints the message with the tool's prefix and returns the exit status for run to pass on.
int failWith(const std::string& message)
{
    std::fprintf(stderr, "glimmer-render: %s\n", message.c_str());
    return 1;
}

// Declares the options on the parser; the values land in options.
void declareOptions(CLI::App& parser, Options& options, std::vector<std::string>& files)
{
    parser.add_option("--rate", options.rate, "Sample rate in Hz (default 44100)")
        ->check(wholeNumber(8000, 192000, "must be a whole number of Hz from 8000 to 192000"));
    parser.add_option("--frames", options.frames, "Render exactly this many sample frames")
        ->check(wholeNumber(0, UINT32_MAX, "must be a whole number from 0 to 4294967295"));
    parser.add_option("--start", options.start, "Start this many milliseconds into the song")
        ->check(wholeNumber(0, INT32_MAX, "must be a whole number of milliseconds, 0 or more"));
    parser.add_option("--lfo-seed", options.seed, "Fix the LFO seed so that renders repeat")
        ->check(wholeNumber(0, UINT32_MAX, "must be a whole number from 0 to 4294967295"));
    parser.add_option("--format", options.format, "Sample format of the WAV file: f32 (default) or s16")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The validator accepts a value by returning an empty string, and otherwise
                // returns the message to show.
                return text == "f32" || text == "s16" ? std::string() : "must be f32 or s16";
            },
            "f32|s16"));
    parser.add_flag("--embedded", options.embedded, "Render the song built into the program");
    // Takes every positional argument, so that run can check their count itself against
    // --embedded.
    parser.add_option("files", files, "SONG.img (unless --embedded) and OUT.wav")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

bool readSong(const std::string& path, std::vector<uint8_t>& image, std::string& error)
{
    if (!readWholeFile(path, image, error))
        return false;
    // The checker and the player take 32-bit sizes, so a bigger image would be truncated by the
    // casts later on.
    if (image.size() > UINT32_MAX) {
        error = path + ": too large for a song image";
        return false;
    }
    return true;
}

// The synthesizer trusts every byte, so a song it cannot play safely is refused here. Without
// --frames a render runs to the end of the song, which must then be of a sane length.
bool checkSong(const std::vector<uint8_t>& image, const Options& options, std::string& error)
{
    static SongInfo info;
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error))
        return false;
    const double seconds = songSeconds(info);
    // Only an open-ended render is limited: with --frames the length is bounded by the user
    // anyway.
    if (!options.framesGiven && seconds > maxSongSecondsWithoutFrames) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the song lasts %.0f s, more than the %.0f s a render takes without "
                      "--frames; give --frames to render it",
                      seconds, maxSongSecondsWithoutFrames);
        error = text;
        return false;
    }
    // The player seeks to a sample frame counted in 32 bits.
    if (static_cast<int64_t>(options.start) * options.rate / 1000 > INT32_MAX) {
        // Example: at 44100 Hz the limit is 2147483647 * 1000 / 44100, which is about 48695774 ms.
        error = "--start " + std::to_string(options.start) + " ms lies beyond the " +
                std::to_string(static_cast<int64_t>(INT32_MAX) * 1000 / options.rate) + " ms a render can seek to at " +
                std::to_string(options.rate) + " Hz";
        return false;
    }
    return true;
}

// Running totals over every frame written, used for the summary line printed at the end.
struct Statistics {
    uint64_t frames = 0;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    uint64_t clipped = 0; // samples the 16-bit conversion limits to +-32600
};

void measure(Statistics& statistics, const float* samples, uint32_t frames)
{
    // A sample counts as clipped when, scaled to 16 bits, it would pass AudioOutput::clipLimit by
    // more than half a step. The negated comparison also counts NaN samples.
    constexpr float clipLevel = static_cast<float>(AudioOutput::clipLimit) + 0.5f;
    // Samples are interleaved left and right, hence 2 * frames values per block.
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > statistics.peak)
            statistics.peak = magnitude;
        // Summed in double so that long renders do not lose the small contributions of quiet
        // samples.
        statistics.sumOfSquares += static_cast<double>(samples[i]) * samples[i];
        statistics.clipped += !(magnitude * 32768.0f <= clipLevel);
    }
    statistics.frames += frames;
}

// Silence gives -INFINITY, which printf shows as -inf in the summary.
double decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

// Parses the arguments, loads and checks the song, opens the player and the writer, then renders
// in blocks. Each block is measured before it is written, and the summary is printed after the
// writer commits.
int run(int argc, char** argv)
{
    ToolCommandLine commandLine;
    initialiseToolCommandLine(commandLine, "glimmer-render", "Renders a song image to a WAV file.",
                              "glimmer-render [--rate HZ] [--frames N] [--start MS] [--lfo-seed N] "
                              "[--format f32|s16] [--embedded | SONG.img] OUT.wav");
    Options options;
    std::vector<std::string> files;
    declareOptions(commandLine.parser, options, files);
    int status = 0;
    if (!parseToolCommandLine(commandLine, argc, argv, status))
        return status;
    options.framesGiven = commandLine.parser.count("--frames") != 0;
    options.seedGiven = commandLine.parser.count("--lfo-seed") != 0;
    // With --embedded only OUT.wav is allowed; otherwise SONG.img and OUT.wav are both required.
    if (files.size() != (options.embedded ? 1u : 2u))
        return toolUsageError(commandLine, options.embedded ? "give OUT.wav (and no song file with --embedded)"
                                                            : "give SONG.img and OUT.wav");
    if (!options.embedded)
        options.song = files[0];
    // The output is the last positional argument in both layouts.
    options.output = files.back();
    const bool pcm16 = options.format == "s16";

    std::string error;
    std::vector<uint8_t> image;
    const char* songName = "the embedded song";
    if (options.embedded) {
        // Copied into the vector so that the embedded song takes the same checks and path as one
        // read from a file.
        image.assign(embeddedSong, embeddedSong + embeddedSongSize);
    } else {
        if (!readSong(options.song, image, error))
            return failWith(error);
        // Points into options.song, which lives until run returns.
        songName = options.song.c_str();
    }

    if (!checkSong(image, options, error))
        return failWith(std::string(songName) + ": " + error);
    // Fixed before the player opens, so the seed applies to the whole render.
    if (options.seedGiven)
        synthFixLfoSeed(programSynth(), options.seed);
    auto player = std::make_unique<Player>();
    playerInit(*player, 1000);
    if (!playerOpen(*player, image.data(), static_cast<uint32_t>(image.size()), options.rate))
        return failWith(std::string(songName) + ": " + playerLastError(*player));
    // Start is in milliseconds; checkSong has already made sure the matching frame fits in 32
    // bits.
    playerPlay(*player, options.start);

    WavWriter writer;
    if (!writer.open(options.output, options.rate, pcm16, error))
        return failWith(error);

    // Progress is drawn only when stderr is a terminal, so redirected logs stay free of carriage
    // returns.
    const bool showProgress = isatty(STDERR_FILENO);
    Statistics statistics;
    std::vector<float> block(2 * blockFrames);
    // Example: 3 s at 44100 Hz gives 132300 frames of tail.
    uint64_t tailLeft = static_cast<uint64_t>(tailSeconds) * static_cast<uint32_t>(options.rate);
    uint64_t remaining = options.frames;
    for (;;) {
        uint32_t count = blockFrames;
        // With --frames, exactly that many frames are rendered whether or not the song has ended,
        // with no separate tail.
        if (options.framesGiven) {
            if (remaining == 0)
                break;
            // The last block shrinks to what is left.
            count = remaining < count ? static_cast<uint32_t>(remaining) : count;
            remaining -= count;
            playerRender(*player, block.data(), count, false);
        } else if (playerIsPlaying(*player)) {
            // Requests end where the player hands a batch over (a due one takes a single
            // frame): the player finishes at the end of the request that dispatched its last
            // batch, so the tail starts exactly there. The chunking of requests does not change
            // the sound.
            count = 0;
            // Stops early if the player finishes mid-block, so count may be below blockFrames and
            // the tail starts on the next pass.
            while (count < blockFrames && playerIsPlaying(*player)) {
                const uint32_t toBatch = playerFramesToNextBatch(*player);
                const uint32_t room = blockFrames - count;
                // Examples: toBatch 0 gives 1 frame; toBatch 1000 with room 4096 gives 1000;
                // toBatch 5000 with room 3000 gives 3000.
                const uint32_t span = toBatch == 0 ? 1 : toBatch < room ? toBatch : room;
                playerRender(*player, block.data() + 2 * static_cast<size_t>(count), span, false);
                count += span;
            }
        } else {
            if (tailLeft == 0)
                break;
            count = tailLeft < count ? static_cast<uint32_t>(tailLeft) : count;
            tailLeft -= count;
            playerRender(*player, block.data(), count, false);
        }
        // Measured before writing so that the statistics cover exactly the frames in the file.
        measure(statistics, block.data(), count);
        if (!writer.write(block.data(), count, error))
            return failWith(error);
        // True when the total crossed a multiple of 65536 frames during this block; it works for
        // blocks of any size below that.
        if (showProgress && statistics.frames % (16 * blockFrames) < count)
            std::fprintf(stderr, "\rrendered %.1f s", static_cast<double>(statistics.frames) / options.rate);
    }
    // Clears the progress line: a carriage return, then erase to the end of the line.
    if (showProgress)
        std::fprintf(stderr, "\r\033[K");
    playerClose(*player);
    // The file is final only after commit succeeds; a failure here still returns 1.
    if (!writer.commit(options.output, error))
        return failWith(error);

    const double seconds = static_cast<double>(statistics.frames) / options.rate;
    // RMS over both channels' samples together, hence the divisor 2 * frames; an empty render
    // reports 0.
    const double rms =
        statistics.frames ? std::sqrt(statistics.sumOfSquares / (2.0 * static_cast<double>(statistics.frames))) : 0.0;
    std::fprintf(stderr,
                 "%s: %.3f s (%llu frames at %d Hz, %s), peak %.6f (%.2f dBFS), RMS %.6f (%.2f dBFS), "
                 "%llu samples clipped\n",
                 options.output.c_str(), seconds, static_cast<unsigned long long>(statistics.frames), options.rate,
                 pcm16 ? "s16" : "f32", statistics.peak, decibels(statistics.peak), rms, decibels(rms),
                 static_cast<unsigned long long>(statistics.clipped));
    return 0;
}

} // namespace

// runTool wraps run under the tool's name and returns its exit status.
int main(int argc, char** argv) { return runTool("glimmer-render", run, argc, argv); }
