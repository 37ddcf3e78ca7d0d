// glimmer-live under JACK's dummy driver: the test starts its own jackd (a server name of its
// own, so parallel runs do not meet), starts glimmer-live on the fixture description, sends it
// notes from one JACK client and records its output with another. The recording must equal the
// instrument's own output for the same events at the same sample frames.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plugin/instrument.h"
#include "plugin_song.h"

namespace {

constexpr int32_t liveRate = 44100;
constexpr uint32_t livePeriod = 1024; // frames per JACK cycle, eight of the synthesizer's frames
constexpr uint32_t liveFrames = liveRate;
// Cycles between arming and the first note. A connection made with jack_connect reaches the
// process graph only at a later cycle, a late one on a busy machine; notes sent before it would
// be lost and audio recorded before it would be another client's. glimmer-live renders silence
// meanwhile, which the reference counts as lead-in, and the recording starts with the first note.
constexpr uint32_t settleCycles = 16;
constexpr uint32_t settleFrames = settleCycles * livePeriod;

// Runs a program with its arguments and extra environment; stopped (SIGTERM, then waited for)
// by the destructor.
struct ChildProcess {
    pid_t pid = -1;
    ChildProcess(const std::vector<std::string>& arguments, const std::string& environment)
    {
        pid = fork();
        if (pid != 0)
            return;
        if (!environment.empty())
            putenv(const_cast<char*>(environment.c_str()));
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ~ChildProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

struct Message {
    uint32_t frame; // from the first cycle the sender plays
    uint8_t bytes[3];
    uint8_t size;
};

// Notes on two mapped channels, placed inside cycles and on cycle edges.
const Message liveMessages[] = {
    {0, {0xC0, 0, 0}, 2},      {0, {0x90, 60, 100}, 3},   {77, {0x91, 36, 110}, 3},  {128, {0x90, 64, 90}, 3},
    {1024, {0x91, 43, 90}, 3}, {2048, {0x81, 43, 0}, 3},  {5000, {0xB0, 1, 100}, 3}, {9000, {0x92, 72, 127}, 3},
    {20000, {0x80, 60, 0}, 3}, {20000, {0x80, 64, 0}, 3}, {20001, {0x81, 36, 0}, 3}, {30000, {0x82, 72, 0}, 3},
};

struct Shared {
    jack_client_t* sender = nullptr;
    jack_client_t* capturer = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn[2] = {};
    std::atomic<bool> armed{false};
    std::atomic<bool> started{false};
    std::atomic<jack_nframes_t> startFrame{0};
    std::atomic<uint32_t> captured{0};
    // Cycles the server reported late once the notes were armed: a late cycle can drop or shift
    // glimmer-live's work, so such a recording says nothing about the program.
    std::atomic<uint32_t> xruns{0};
    std::vector<float> recording = std::vector<float>(2 * liveFrames);
};

int sendProcess(jack_nframes_t frames, void* argument)
{
    auto* s = static_cast<Shared*>(argument);
    void* buffer = jack_port_get_buffer(s->midiOut, frames);
    jack_midi_clear_buffer(buffer);
    if (!s->armed.load())
        return 0;
    const jack_nframes_t cycle = jack_last_frame_time(s->sender);
    if (!s->started.load()) {
        s->startFrame.store(cycle);
        s->started.store(true);
    }
    const jack_nframes_t start = s->startFrame.load() + settleFrames;
    for (const Message& m : liveMessages) {
        const jack_nframes_t at = start + m.frame;
        if (at >= cycle && at - cycle < frames)
            jack_midi_event_write(buffer, at - cycle, m.bytes, m.size);
    }
    return 0;
}

int captureProcess(jack_nframes_t frames, void* argument)
{
    auto* s = static_cast<Shared*>(argument);
    if (!s->started.load())
        return 0;
    const jack_nframes_t cycle = jack_last_frame_time(s->capturer);
    if (cycle - s->startFrame.load() < settleFrames)
        return 0;
    const jack_nframes_t offset = cycle - s->startFrame.load() - settleFrames;
    const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(s->audioIn[0], frames)),
                          static_cast<const float*>(jack_port_get_buffer(s->audioIn[1], frames))};
    for (jack_nframes_t i = 0; i < frames && offset + i < liveFrames; ++i) {
        s->recording[2 * (offset + i)] = in[0][i];
        s->recording[2 * (offset + i) + 1] = in[1][i];
    }
    s->captured.store(std::min<uint32_t>(offset + frames, liveFrames));
    return 0;
}

int countXrun(void* argument)
{
    auto* s = static_cast<Shared*>(argument);
    if (s->armed.load())
        s->xruns.fetch_add(1);
    return 0;
}

jack_client_t* openClient(const char* name, const std::string& server)
{
    jack_status_t status;
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

// Waits, without asserting any duration, until ready() or the generous deadline.
template <typename Ready>
bool waitFor(Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The instrument itself, on the same bank, rendering preRoll frames of silence and then the same
// events in blocks of the cycle.
std::vector<float> instrumentOutput(std::string& error, uint32_t preRoll = 0)
{
    Instrument instrument;
    instrumentCreate(instrument);
    auto bank = std::make_unique<InstrumentBank>();
    std::vector<uint8_t> bytes;
    std::ifstream in(fixturePath("instrument.toml"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    if (!loadBank(*bank, text, "instrument.toml", error) || !instrumentActivate(instrument, liveRate, error)) {
        instrumentDestroy(instrument);
        return out;
    }
    instrumentOffer(instrument, std::move(bank));
    std::vector<float> left(livePeriod), right(livePeriod);
    for (uint32_t i = 0; i < preRoll; i += livePeriod) {
        instrumentBeginBlock(instrument);
        instrumentRender(instrument, left.data(), right.data(), livePeriod);
    }
    for (uint32_t start = 0; start < liveFrames; start += livePeriod) {
        instrumentBeginBlock(instrument);
        uint32_t done = 0;
        for (const Message& m : liveMessages) {
            const uint32_t frame = m.frame;
            if (frame < start || frame >= start + livePeriod)
                continue;
            if (frame - start > done) {
                instrumentRender(instrument, &left[done], &right[done], frame - start - done);
                done = frame - start;
            }
            instrumentMidi(instrument, m.bytes, m.size);
        }
        instrumentRender(instrument, &left[done], &right[done], livePeriod - done);
        for (uint32_t i = 0; i < livePeriod; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    instrumentDestroy(instrument);
    out.resize(2 * liveFrames);
    return out;
}

// One run of jackd, glimmer-live, sender and recorder. Fills s and the estimated number of
// cycles glimmer-live rendered before the first note.
void recordLive(Shared& s, uint32_t& estimate, int attempt)
{
    // Synchronous mode: each cycle runs sender, glimmer-live and recorder in the graph's order,
    // so the notes reach glimmer-live in the cycle they are sent and its output is recorded in
    // the same cycle.
    const std::string server = "glimmer-test-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    ChildProcess jackd({"jackd", "--no-realtime", "--sync", "-n", server, "-d", "dummy", "-r", std::to_string(liveRate),
                        "-p", std::to_string(livePeriod)},
                       "JACK_NO_AUDIO_RESERVATION=1");
    ASSERT_TRUE(waitFor([&] { return (s.sender = openClient("glimmer-test-send", server)) != nullptr; }))
        << "jackd with the dummy driver did not start";
    s.capturer = openClient("glimmer-test-capture", server);
    ASSERT_NE(s.capturer, nullptr);

    const std::string live = (pluginDirectory() / "glimmer-live").string();
    ChildProcess program({live, fixturePath("instrument.toml").string()}, "JACK_DEFAULT_SERVER=" + server);
    ASSERT_TRUE(waitFor([&] { return jack_port_by_name(s.sender, "GLIMMERSTAVOLT:events-in") != nullptr; }))
        << "glimmer-live did not register its ports";
    const jack_nframes_t seenFrame = jack_frame_time(s.sender);

    s.midiOut = jack_port_register(s.sender, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    s.audioIn[0] = jack_port_register(s.capturer, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    s.audioIn[1] = jack_port_register(s.capturer, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(s.sender, sendProcess, &s);
    jack_set_process_callback(s.capturer, captureProcess, &s);
    jack_set_xrun_callback(s.sender, countXrun, &s);
    ASSERT_EQ(jack_activate(s.sender), 0);
    ASSERT_EQ(jack_activate(s.capturer), 0);
    ASSERT_EQ(jack_connect(s.sender, "glimmer-test-send:midi", "GLIMMERSTAVOLT:events-in"), 0);
    ASSERT_EQ(jack_connect(s.capturer, "GLIMMERSTAVOLT:audio_out_1", "glimmer-test-capture:left"), 0);
    ASSERT_EQ(jack_connect(s.capturer, "GLIMMERSTAVOLT:audio_out_2", "glimmer-test-capture:right"), 0);
    s.armed.store(true);

    const bool complete = waitFor([&] { return s.captured.load() >= liveFrames || !program.running(); });
    jack_deactivate(s.sender);
    jack_deactivate(s.capturer);
    jack_client_close(s.sender);
    jack_client_close(s.capturer);
    ASSERT_TRUE(complete && s.captured.load() >= liveFrames) << "recorded " << s.captured.load() << " frames";
    estimate = (s.startFrame.load() - seenFrame) / livePeriod + settleCycles;
}

TEST(LiveProgram, PlaysNotesFromJackAsTheInstrumentDoes)
{
    // A loaded machine (a sanitizer build beside other tests) can miss the dummy driver's
    // deadlines; such a run is repeated on a fresh server, and only a run without a late cycle
    // is judged.
    constexpr int attempts = 4;
    std::unique_ptr<Shared> run;
    uint32_t estimate = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        run = std::make_unique<Shared>();
        recordLive(*run, estimate, attempt);
        if (HasFatalFailure())
            return;
        if (run->xruns.load() == 0)
            break;
    }
    const Shared& s = *run;
    if (s.xruns.load() != 0)
        GTEST_SKIP() << "every one of " << attempts << " runs had late JACK cycles; the machine is too busy";

    // glimmer-live started rendering a number of whole cycles before the first note; the
    // instrument's state moves on in silence too (the master chain's start-up transient), so the
    // reference renders the same lead-in. Its ports appear before it starts processing, so the
    // lead-in is at most about the cycles counted from when they appeared, and on a busy machine
    // it can be far fewer; every lead-in up to a few cycles past that is tried, longest first, for
    // one that gives the recording bit for bit.
    std::string error;
    const std::vector<float> fresh = instrumentOutput(error);
    ASSERT_FALSE(fresh.empty()) << error;
    EXPECT_GT(largestDifference(fresh, std::vector<float>(fresh.size())), 0.01f) << "silent reference";
    long matching = -1;
    float closest = INFINITY;
    for (uint32_t distance = 0; distance <= estimate + 8 && matching < 0; ++distance) {
        const uint32_t cycles = estimate + 8 - distance;
        const std::vector<float> expected = instrumentOutput(error, cycles * livePeriod);
        if (firstDifference(s.recording, expected) == -1)
            matching = cycles;
        closest = std::min(closest, largestDifference(s.recording, expected));
    }
    EXPECT_GE(matching, 0) << "no lead-in up to " << estimate + 8 << " cycles gives the recording; closest difference "
                           << closest;
}

} // namespace
