// glimmer-render: plays a song image through the player and the synthesizer offline and
// writes the sound to a WAV file, so that every change to the sound can be heard and compared.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "audio/audio_output.h"
#include "data/embedded_song.h"
#include "song/compile/song_check.h"
#include "song/player.h"
#include "song/song_image.h"
#include "song/song_writer.h"
#include "song/tool_files.h"
#include "synth/dsp/lfo.h"

namespace {

constexpr uint32_t blockFrames = 4096;
constexpr uint32_t tailSeconds = 3;
constexpr double maxSongSecondsWithoutFrames = 3600; // longer songs need an explicit --frames

struct Options {
    int32_t rate = 44100;
    bool framesGiven = false;
    uint32_t frames = 0;
    int32_t start = 0;
    bool seedGiven = false;
    uint32_t seed = 0;
    bool pcm16 = false;
    bool embedded = false;
    std::string song;
    std::string output;
};

int usage()
{
    std::fprintf(stderr, "usage: glimmer-render [--rate HZ] [--frames N] [--start MS] [--lfo-seed N] "
                         "[--format f32|s16] [--embedded | SONG.img] OUT.wav\n");
    return 2;
}

int failWith(const std::string& message)
{
    std::fprintf(stderr, "glimmer-render: %s\n", message.c_str());
    return 1;
}

bool parseNumber(const char* text, long long low, long long high, long long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Returns an empty string when the command line is good, else what is wrong with it.
std::string parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--embedded") {
            options.embedded = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc)
            return arg + " needs a value";
        const char* value = argv[++i];
        long long number = 0;
        if (arg == "--rate") {
            if (!parseNumber(value, 8000, 192000, number))
                return "--rate must be a whole number of Hz from 8000 to 192000";
            options.rate = static_cast<int32_t>(number);
        } else if (arg == "--frames") {
            if (!parseNumber(value, 0, UINT32_MAX, number))
                return "--frames must be a whole number from 0 to 4294967295";
            options.framesGiven = true;
            options.frames = static_cast<uint32_t>(number);
        } else if (arg == "--start") {
            if (!parseNumber(value, 0, INT32_MAX, number))
                return "--start must be a whole number of milliseconds, 0 or more";
            options.start = static_cast<int32_t>(number);
        } else if (arg == "--lfo-seed") {
            if (!parseNumber(value, 0, UINT32_MAX, number))
                return "--lfo-seed must be a whole number from 0 to 4294967295";
            options.seedGiven = true;
            options.seed = static_cast<uint32_t>(number);
        } else if (arg == "--format") {
            if (std::strcmp(value, "f32") != 0 && std::strcmp(value, "s16") != 0)
                return "--format must be f32 or s16";
            options.pcm16 = std::strcmp(value, "s16") == 0;
        } else {
            return "unknown option " + arg;
        }
    }
    const size_t wanted = options.embedded ? 1 : 2;
    if (positional.size() != wanted)
        return options.embedded ? "give OUT.wav (and no song file with --embedded)" : "give SONG.img and OUT.wav";
    if (!options.embedded)
        options.song = positional[0];
    options.output = positional.back();
    return {};
}

bool readSong(const std::string& path, std::vector<uint8_t>& image, std::string& error)
{
    if (!readWholeFile(path, image, error))
        return false;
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
    if (!options.framesGiven && seconds > maxSongSecondsWithoutFrames) {
        char text[160];
        std::snprintf(text, sizeof text, "the song lasts %.0f s, more than the %.0f s a render takes without "
                      "--frames; give --frames to render it", seconds, maxSongSecondsWithoutFrames);
        error = text;
        return false;
    }
    // The player seeks to a sample frame counted in 32 bits.
    if (static_cast<int64_t>(options.start) * options.rate / 1000 > INT32_MAX) {
        error = "--start " + std::to_string(options.start) + " ms lies beyond the " +
                std::to_string(static_cast<int64_t>(INT32_MAX) * 1000 / options.rate) + " ms a render can seek to at " +
                std::to_string(options.rate) + " Hz";
        return false;
    }
    return true;
}

struct Statistics {
    uint64_t frames = 0;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    uint64_t clipped = 0; // samples the 16-bit conversion limits to +-32600
};

void measure(Statistics& statistics, const float* samples, uint32_t frames)
{
    constexpr float clipLevel = static_cast<float>(AudioOutput::clipLimit) + 0.5f;
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > statistics.peak)
            statistics.peak = magnitude;
        statistics.sumOfSquares += static_cast<double>(samples[i]) * samples[i];
        statistics.clipped += !(magnitude * 32768.0f <= clipLevel);
    }
    statistics.frames += frames;
}

double decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -INFINITY; }

// The sound goes into a temporary file beside the output, renamed over it only when complete.
class WavWriter {
public:
    // A device, pipe or "-" is written directly; renaming over it would replace the node.
    bool open(const std::string& path, int32_t rate, bool pcm16, std::string& error)
    {
        OutputKind kind;
        if (!outputKind(path, kind, error))
            return false;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
        std::string target = path;
        if (kind == OutputKind::replaceable) {
            temporary_ = target = temporaryPathFor(path);
            removeOnInterrupt(temporary_);
        }
        file_ = kind == OutputKind::standardOutput ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                                                   : sf_open(target.c_str(), SFM_WRITE, &info);
        if (!file_) {
            error = target + ": cannot create: " + sf_strerror(nullptr);
            return false;
        }
        // No peak chunk: it carries a time stamp, and renders of the same song should give
        // identical files.
        sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        pcm16_ = pcm16;
        path_ = path;
        return true;
    }

    bool write(const float* samples, uint32_t frames, std::string& error)
    {
        sf_count_t written;
        if (pcm16_) {
            shorts_.resize(2 * frames);
            for (uint32_t i = 0; i < 2 * frames; ++i)
                shorts_[i] = AudioOutput::convertSample(samples[i], 32768.0f);
            written = sf_writef_short(file_, shorts_.data(), frames);
        } else {
            written = sf_writef_float(file_, samples, frames);
        }
        if (written != static_cast<sf_count_t>(frames)) {
            error = path_ + ": write failed: " + sf_strerror(file_);
            return false;
        }
        return true;
    }

    bool commit(const std::string& path, std::string& error)
    {
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (closed != 0) {
            error = path + ": write failed: " + sf_error_number(closed);
            return false;
        }
        if (temporary_.empty())
            return true;
        if (std::rename(temporary_.c_str(), path.c_str()) != 0) {
            error = path + ": cannot write: " + std::strerror(errno);
            return false;
        }
        temporary_.clear();
        removeOnInterrupt({});
        return true;
    }

    ~WavWriter()
    {
        if (file_)
            sf_close(file_);
        if (!temporary_.empty())
            std::remove(temporary_.c_str());
    }

private:
    SNDFILE* file_ = nullptr;
    std::string temporary_; // empty when writing in place
    std::string path_;
    bool pcm16_ = false;
    std::vector<int16_t> shorts_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string problem = parseOptions(argc, argv, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "glimmer-render: %s\n", problem.c_str());
        return usage();
    }

    std::string error;
    std::vector<uint8_t> image;
    const char* songName = "the embedded song";
    if (options.embedded) {
        image.assign(embeddedSong, embeddedSong + embeddedSongSize);
    } else {
        if (!readSong(options.song, image, error))
            return failWith(error);
        songName = options.song.c_str();
    }

    if (!checkSong(image, options, error))
        return failWith(std::string(songName) + ": " + error);
    if (options.seedGiven)
        fixLfoSeed(options.seed);
    Player::init(1000);
    if (!Player::open(image.data(), static_cast<uint32_t>(image.size()), options.rate))
        return failWith(std::string(songName) + ": " + Player::lastError());
    Player::play(options.start);

    WavWriter writer;
    if (!writer.open(options.output, options.rate, options.pcm16, error))
        return failWith(error);

    const bool showProgress = isatty(STDERR_FILENO);
    Statistics statistics;
    std::vector<float> block(2 * blockFrames);
    uint64_t tailLeft = static_cast<uint64_t>(tailSeconds) * static_cast<uint32_t>(options.rate);
    uint64_t remaining = options.frames;
    for (;;) {
        uint32_t count = blockFrames;
        if (options.framesGiven) {
            if (remaining == 0)
                break;
            count = remaining < count ? static_cast<uint32_t>(remaining) : count;
            remaining -= count;
            Player::render(block.data(), count, false);
        } else if (Player::isPlaying()) {
            // One sample frame per request while the song plays: the player finishes at the
            // end of the request that dispatched its last batch, so the tail starts exactly
            // there. The chunking of requests does not change the sound.
            count = 0;
            while (count < blockFrames && Player::isPlaying())
                Player::render(block.data() + 2 * count++, 1, false);
        } else {
            if (tailLeft == 0)
                break;
            count = tailLeft < count ? static_cast<uint32_t>(tailLeft) : count;
            tailLeft -= count;
            Player::render(block.data(), count, false);
        }
        measure(statistics, block.data(), count);
        if (!writer.write(block.data(), count, error))
            return failWith(error);
        if (showProgress && statistics.frames % (16 * blockFrames) < count)
            std::fprintf(stderr, "\rrendered %.1f s", static_cast<double>(statistics.frames) / options.rate);
    }
    if (showProgress)
        std::fprintf(stderr, "\r\033[K");
    Player::close();
    if (!writer.commit(options.output, error))
        return failWith(error);

    const double seconds = static_cast<double>(statistics.frames) / options.rate;
    const double rms =
        statistics.frames ? std::sqrt(statistics.sumOfSquares / (2.0 * static_cast<double>(statistics.frames))) : 0.0;
    std::fprintf(stderr,
                 "%s: %.3f s (%llu frames at %d Hz, %s), peak %.6f (%.2f dBFS), RMS %.6f (%.2f dBFS), "
                 "%llu samples clipped\n",
                 options.output.c_str(), seconds, static_cast<unsigned long long>(statistics.frames), options.rate,
                 options.pcm16 ? "s16" : "f32", statistics.peak, decibels(statistics.peak), rms, decibels(rms),
                 static_cast<unsigned long long>(statistics.clipped));
    return 0;
}
