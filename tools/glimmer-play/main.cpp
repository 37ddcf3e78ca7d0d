// glimmer-play: plays a song image through the same playback API and audio output as the
// program, in the terminal, with the position in the song, the channel meters and keys to
// pause, seek by bar, fade out and quit.
#include "app/playback.h"
#include "audio/alsa_device.h"
#include "data/embedded_song.h"
#include "song/song_check.h"
#include "song/song_image.h"
#include "song/song_writer.h"
#include "tools/command_line/tool_command_line.h"
#include "tools/glimmer-play/play_screen.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Rate given to the player. Position times are handled in milliseconds.
constexpr int32_t sampleRate = 44100;
// Used both for the player's fade and for the moment the transport treats the fade as over.
constexpr int32_t fadeMs = 1000;
// poll timeout: when no key comes, the screen is redrawn about this often.
constexpr int refreshMs = 100;
// Bars moved by the up and down arrows; left and right move one bar.
constexpr uint32_t bigBarStep = 8;

// volatile sig_atomic_t is the type a signal handler may write. The main loop sees the change at
// its next pass.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// Keys arrive one at a time, without echo; the terminal is put back as it was on the way out.
class RawTerminal {
public:
    // The terminal is changed only when standard input is a terminal whose settings could be read.
    // Otherwise active_ stays false and the destructor leaves the terminal alone.
    RawTerminal()
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            // VMIN 1 with VTIME 0 makes read return as soon as one byte is there.
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        std::fputs("\x1b[?25l", stdout); // hide the cursor while the screen is redrawn
    }
    // Runs whenever the block that holds it ends, which restores the cursor and the terminal's
    // saved settings.
    ~RawTerminal()
    {
        std::fputs("\x1b[?25h", stdout);
        std::fflush(stdout);
        if (active_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }

private:
    termios saved_{};
    bool active_ = false;
};

enum class Key { none, pause, back, forward, bigBack, bigForward, home, fade, quit };

// Reads what is waiting on standard input and turns it into one key (arrows come as escape
// sequences); the end of input counts as quit.
Key readKey()
{
    // Eight bytes hold any of the escape sequences below. Keys typed quickly can arrive together,
    // and then only the first byte decides.
    char bytes[8];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    // 0 is end of input and -1 a read error. Both stop the player.
    if (n <= 0)
        return Key::quit;
    const std::string text(bytes, static_cast<size_t>(n));
    if (text == "\x1b[D")
        return Key::back;
    if (text == "\x1b[C")
        return Key::forward;
    if (text == "\x1b[B")
        return Key::bigBack;
    if (text == "\x1b[A")
        return Key::bigForward;
    if (text == "\x1b[H" || text == "\x1bOH" || text == "\x1b[1~")
        return Key::home;
    // An unknown escape sequence starts with ESC and falls to none.
    switch (text[0]) {
    case ' ':
    case 'p':
        return Key::pause;
    case 'b':
        return Key::back;
    case 'n':
        return Key::forward;
    case 'f':
        return Key::fade;
    case 'q':
    case 'Q':
        return Key::quit;
    default:
        return Key::none;
    }
}

// Where the song is, kept from the clock: the player runs in real time from the place where
// it was last started.
struct Transport {
    // Starts paused. The position comes from the steady clock, not from the audio.
    PlayState state = PlayState::paused;
    int32_t startedFrom = 0; // milliseconds
    Clock::time_point startedAt{};
    Clock::time_point fadeEnds{};
    int32_t pausedAt = 0;

    // Example: started from 5000 ms, 1200 ms ago, gives 6200. In the fading and finished states
    // the clock keeps counting too.
    int32_t now() const
    {
        if (state == PlayState::paused)
            return pausedAt;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt);
        return startedFrom + static_cast<int32_t>(elapsed.count());
    }

    // The player is started before the clock is read, so startedAt marks the moment playback was
    // asked for.
    void playFrom(int32_t time)
    {
        playbackPlay(time);
        startedFrom = time;
        startedAt = Clock::now();
        state = PlayState::playing;
    }

    void pause()
    {
        // now() must be read before state becomes paused. Otherwise it would return the old
        // pausedAt.
        pausedAt = now();
        playbackStop(0);
        state = PlayState::paused;
    }

    // Seeking while paused only moves the place the song resumes from.
    void seek(int32_t time)
    {
        if (state == PlayState::paused)
            pausedAt = time;
        else
            playFrom(time);
    }
};

// Finds the bar at time, moves by bars and clamps to 1..barCount, then returns that bar's start.
// Example: from bar 3 with -8 gives -5, clamped to bar 1. If barStart fails, the target stays 0.
int32_t seekTarget(const PositionEntry* table, uint32_t count, int32_t time, int32_t bars)
{
    const SongPlace place = placeAt(table, count, time);
    int64_t bar = static_cast<int64_t>(place.bar) + bars;
    const uint32_t last = barCount(table, count);
    if (bar < 1)
        bar = 1;
    if (bar > last)
        bar = last;
    int32_t target = 0;
    barStart(table, count, static_cast<uint32_t>(bar), target);
    return target;
}

int run(int argc, char** argv)
{
    CLI::App app{"Plays a song image through the program's playback path, in the terminal.\n"
                 "Sound goes to ALSA's \"default\" PCM, or to the PCM named by GLIMMER_ALSA_DEVICE\n"
                 "(\"null\" plays silently).",
                 "glimmer-play"};
    std::string songPath;
    bool embedded = false;
    uint32_t startBar = 1;
    app.add_option("SONG.img", songPath, "the song image to play");
    app.add_flag("--embedded", embedded, "play the song built into the program");
    // PositiveNumber refuses bar 0, since bars count from 1.
    app.add_option("--bar", startBar, "start at this bar (counted from 1)")->check(CLI::PositiveNumber);
    app.set_version_flag("--version", "glimmer-play 1.0");
    // CLI11_PARSE returns from run itself on --help, --version or a parse error.
    CLI11_PARSE(app, argc, argv);
    // True when both a song file and --embedded are given, or neither.
    if (embedded == !songPath.empty()) {
        std::fprintf(stderr, "glimmer-play: give SONG.img or --embedded (one of them)\n%s", app.help().c_str());
        return 2;
    }

    std::vector<uint8_t> file;
    // The embedded image is the default. A song file replaces it, and image then points into file,
    // which lives until run returns.
    const uint8_t* image = embeddedSong;
    uint32_t size = embeddedSongSize;
    std::string name = "the embedded song";
    if (!embedded) {
        std::string error;
        if (!readWholeFile(songPath, file, error)) {
            std::fprintf(stderr, "glimmer-play: %s\n", error.c_str());
            return 1;
        }
        image = file.data();
        size = static_cast<uint32_t>(file.size());
        name = songPath;
    }
    // The player would refuse a bad image without a word and play silence, and an image the
    // synthesizer cannot play safely would sound as noise or nothing: say why instead.
    SongInfo info;
    std::string refusal;
    if (!checkSongImage(image, size, info, refusal)) {
        std::fprintf(stderr, "glimmer-play: %s: not a song image the player accepts: %s\n", name.c_str(),
                     refusal.c_str());
        return 1;
    }

    // The player gives no error code, so an empty or missing position table is taken as refusal.
    playbackStart(image, size, sampleRate);
    playbackMakePositions();
    const PositionEntry* table = playbackPositions();
    const uint32_t count = playbackPositionCount();
    if (table == nullptr || count == 0) {
        std::fprintf(stderr, "glimmer-play: %s: the player refused the song image\n", name.c_str());
        return 1;
    }
    const uint32_t bars = barCount(table, count);
    int32_t startTime = 0;
    // barStart fails for a bar beyond the song, reported with the song's bar count as a usage
    // error.
    if (!barStart(table, count, startBar, startTime)) {
        std::fprintf(stderr, "glimmer-play: --bar %u: the song has %u bars\n", startBar, bars);
        return 2;
    }

    // Handlers are set only after the checks, so an interrupt before this point ends the program
    // in the default way.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // screen keeps a pointer into title, which therefore has to outlive the loop.
    const std::string title = name + "   device " + alsaDeviceName();
    ScreenState screen{};
    screen.songName = title.c_str();
    // The song's length is the time of the last position entry.
    screen.songLength = table[count - 1].time;
    screen.bars = bars;
    for (int channel = 0; channel < 16; ++channel)
        screen.used[channel] = info.channels[channel].noteCount != 0;

    {
        // Declared inside the block so the terminal is restored before the final newline is
        // printed.
        RawTerminal terminal;
        Transport transport;
        transport.playFrom(startTime);
        bool quit = false;
        while (!quit && interrupted == 0) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            // A positive result means a key is waiting. On timeout the loop only redraws.
            if (poll(&input, 1, refreshMs) > 0) {
                // Taken before the key is handled, so seeks count from the moment of the key.
                const int32_t now = transport.now();
                switch (readKey()) {
                case Key::pause:
                    // From paused, play resumes where it stopped. From playing, fading or
                    // finished, this pauses.
                    if (transport.state == PlayState::paused)
                        transport.playFrom(transport.pausedAt);
                    else
                        transport.pause();
                    break;
                case Key::back:
                    transport.seek(seekTarget(table, count, now, -1));
                    break;
                case Key::forward:
                    transport.seek(seekTarget(table, count, now, 1));
                    break;
                case Key::bigBack:
                    transport.seek(seekTarget(table, count, now, -static_cast<int32_t>(bigBarStep)));
                    break;
                case Key::bigForward:
                    transport.seek(seekTarget(table, count, now, static_cast<int32_t>(bigBarStep)));
                    break;
                case Key::home:
                    // Home seeks to time 0, not to the start of the --bar given.
                    transport.seek(0);
                    break;
                case Key::fade:
                    // A fade starts only while playing or finished. It is ignored when paused or
                    // already fading.
                    if (transport.state == PlayState::playing || transport.state == PlayState::finished) {
                        playbackStop(fadeMs);
                        transport.state = PlayState::fading;
                        transport.fadeEnds = Clock::now() + std::chrono::milliseconds(fadeMs);
                    }
                    break;
                case Key::quit:
                    quit = true;
                    break;
                case Key::none:
                    break;
                }
            }
            // The player stops by itself at the end of a fade; the song then rests where it was.
            if (transport.state == PlayState::fading && Clock::now() >= transport.fadeEnds)
                transport.pause();
            // The player stopping by itself (the end of the song) is shown as finished while the
            // clock keeps running.
            if (transport.state == PlayState::playing && !playbackIsPlaying())
                transport.state = PlayState::finished;

            screen.state = transport.state;
            screen.time = transport.now();
            screen.place = placeAt(table, count, screen.time);
            for (int channel = 0; channel < 16; ++channel)
                playbackChannelLevels(channel, &screen.left[channel], &screen.right[channel]);
            // ESC[H moves to the top-left corner and ESC[J clears below it, so every pass redraws
            // the whole screen.
            const std::string text = "\x1b[H\x1b[J" + screenText(screen);
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        }
        // Reached on quit and on SIGINT or SIGTERM alike, so the player always stops before the
        // terminal is restored.
        playbackStop(0);
    }
    // Leaves the shell prompt on a fresh line after the last screen.
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) { return runTool("glimmer-play", run, argc, argv); }
