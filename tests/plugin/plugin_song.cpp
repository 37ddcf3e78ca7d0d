// Builds the plugin tests' songs with the real tools and records, through the player itself,
// the sample frame of every event.
#include "plugin_song.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "song/compile/song_description.h"
#include "song/player.h"
#include "song/song_writer.h"
#include "synth/dsp/parameter_layout.h"
#include "plugin/instrument.h"

namespace {

// The tools are looked up in the directory of the running test binary, found through the Linux
// /proc/self/exe link.
fs::path toolPath(const char* tool) { return fs::read_symlink("/proc/self/exe").parent_path() / tool; }

// The command goes through the shell with stderr sent to messages.txt in scratch. Success needs a
// normal exit with status 0; otherwise error holds the command line followed by everything the
// tool wrote to stderr.
bool runTool(const char* tool, const std::string& arguments, const fs::path& scratch, std::string& error)
{
    const fs::path messages = scratch / "messages.txt";
    const std::string command = toolPath(tool).string() + " " + arguments + " 2> " + messages.string();
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::ifstream in(messages);
    error = command + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
}

// Reads a little-endian value of the given number of bytes. For example, 10 00 00 00 gives 16.
// Casting through uint8_t first stops a negative char from sign-extending into the upper bits.
uint32_t wordAt(const std::vector<char>& b, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return value;
}

bool readFloatWav(const fs::path& path, std::vector<float>& samples, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    // Walks the RIFF chunks after the 12-byte header; each chunk is a 4-byte id and a 4-byte size.
    // For example, a "fmt " chunk of size 16 at offset 12 moves at to 36.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = wordAt(b, at + 4, 4);
        // The data chunk is taken as 32-bit floats without consulting the format chunk. A data
        // chunk whose size runs past the end of the file is skipped like any other chunk.
        if (std::string(b.data() + at, 4) == "data" && at + 8 + size <= b.size()) {
            // Any trailing bytes that do not fill a whole float are ignored.
            samples.resize(size / 4);
            for (size_t i = 0; i < samples.size(); ++i) {
                const uint32_t bits = wordAt(b, at + 8 + 4 * i, 4);
                // memcpy reinterprets the assembled bits as a float; wordAt has already fixed the
                // byte order.
                std::memcpy(&samples[i], &bits, 4);
            }
            return true;
        }
        // Chunks of odd size carry one pad byte, hence the size & 1.
        at += 8 + size + (size & 1);
    }
    error = path.string() + ": no data chunk";
    return false;
}

// The player drives this recorder instead of a synthesizer: it notes each batch at the sample
// frame the player has reached.
struct Recorder {
    uint32_t frame = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> batches;
};
// The callbacks ignore their Synth pointer and reach the recorder through this global, which
// prepareSongFiles sets while it drives the player.
Recorder* recording = nullptr;

// The first three callbacks do nothing. Only the byte-batch callback and the render callback
// record anything.
const SynthCalls recorderCalls = {
    [](Synth*, const uint8_t*, int32_t) {},
    [](Synth*, const uint8_t*) {},
    [](Synth*, const char* const*) {},
    [](Synth*, const uint8_t* bytes) {
        std::vector<uint8_t> batch;
        // The batch ends at the 0xFD byte, which is not kept.
        for (const uint8_t* p = bytes; *p != 0xFD; ++p)
            batch.push_back(*p);
        recording->batches.emplace_back(recording->frame, batch);
    },
    [](Synth*, float* output, uint32_t count, float*, int32_t) {
        // Writes count stereo frames of silence and advances frame, so the next batch is stamped
        // with the frame the player has reached.
        std::fill(output, output + 2 * count, 0.0f);
        recording->frame += count;
    },
};

} // namespace

const fs::path& sourceDirectory()
{
    // GLIMMER_SOURCE_DIR comes from the build; the static path is built on first use.
    static const fs::path path = GLIMMER_SOURCE_DIR;
    return path;
}

const fs::path& pluginDirectory()
{
    static const fs::path path = GLIMMER_PLUGIN_DIR;
    return path;
}

fs::path fixturePath(const char* name) { return sourceDirectory() / "tests/plugin/fixtures" / name; }

// The process id keeps the test processes apart, and remove_all clears anything left under the
// same name before creating the directory.
ScratchDirectory::ScratchDirectory(const std::string& purpose)
    : path(fs::temp_directory_path() / ("glimmer-plugin-" + purpose + "-" + std::to_string(getpid())))
{
    fs::remove_all(path);
    fs::create_directories(path);
}

ScratchDirectory::~ScratchDirectory() { fs::remove_all(path); }

// One cycle through these sizes covers 9726 frames.
const uint32_t unevenBlocks[7] = {333, 1, 64, 1000, 7, 8192, 129};

bool prepareSong(const fs::path& description, const std::vector<MidiEvent>& events, int32_t rate, uint32_t frames,
                 const fs::path& scratch, SongRun& run, std::string& error)
{
    // With 96 ticks per quarter and 500000 microseconds per quarter (120 beats a minute), tick 96
    // falls at 0.5 s, which is frame 22050 at 44100 Hz.
    MidiFile midi{};
    midi.format = 1;
    midi.timeDivision = 96;
    midi.tempos.push_back({0, 500000});
    midi.events = events;
    const std::vector<uint8_t> midiBytes = writeMidiFile(midi);
    const fs::path midiPath = scratch / "song.mid";
    if (!writeFileAtomically(midiPath.string(), midiBytes.data(), midiBytes.size(), error))
        return false;
    return prepareSongFiles(description, midiPath, rate, frames, scratch, run, error);
}

bool prepareSongFiles(const fs::path& description, const fs::path& midiPath, int32_t rate, uint32_t frames,
                      const fs::path& scratch, SongRun& run, std::string& error)
{
    const fs::path image = scratch / "song.img";
    const fs::path wav = scratch / "song.wav";
    // Compile, render and read run in order, and the first failure stops the chain with its own
    // message. Rendering with instrumentLfoSeed gives the expected samples the instrument's LFO
    // seed.
    if (!runTool("glimmer-compile", description.string() + " " + midiPath.string() + " -o " + image.string(), scratch,
                 error) ||
        !runTool("glimmer-render",
                 "--rate " + std::to_string(rate) + " --frames " + std::to_string(frames) + " --lfo-seed " +
                     std::to_string(instrumentLfoSeed) + " " + image.string() + " " + wav.string(),
                 scratch, error) ||
        !readFloatWav(wav, run.expected, error))
        return false;
    run.frames = frames;

    // Synth channel -> MIDI channel, the inverse of the description's map.
    std::vector<uint8_t> descriptionBytes, imageBytes;
    DescriptionData data;
    std::vector<std::string> warnings;
    if (!readWholeFile(description.string(), descriptionBytes, error) ||
        !readDescription(std::string(descriptionBytes.begin(), descriptionBytes.end()), description.string(), data,
                         warnings, error) ||
        !readWholeFile(image.string(), imageBytes, error))
        return false;
    // Unmapped synth channels stay -1. The loop counts down, so when two MIDI channels map to the
    // same synth channel, the lower one wins. For example, channelMap[2] = 1 and channelMap[5] = 1
    // give midiChannel[1] = 2.
    int midiChannel[16];
    std::fill(midiChannel, midiChannel + 16, -1);
    for (int c = 15; c >= 0; --c) {
        if (data.channelMap[c] >= 0)
            midiChannel[data.channelMap[c]] = c;
    }

    Recorder recorder;
    recording = &recorder;
    auto player = std::make_unique<Player>();
    playerInit(*player, 1000);
    // With the recorder's calls installed, the player dispatches its events and advances time
    // without producing any sound.
    playerUseSynth(*player, &recorderCalls, reinterpret_cast<Synth*>(&recorder));
    if (!playerOpen(*player, imageBytes.data(), static_cast<uint32_t>(imageBytes.size()), rate)) {
        error = playerLastError(*player);
        return false;
    }
    playerPlay(*player, 0);
    std::vector<float> scratchBlock(2 * 4096);
    // One frame per call stamps each batch with its exact frame. The loop stops at frames or as
    // soon as the player stops playing.
    while (recorder.frame < frames && playerIsPlaying(*player))
        playerRender(*player, scratchBlock.data(), 1, false);
    recording = nullptr;

    // Each batch back into single messages (running status spelled out).
    run.messages.clear();
    for (const auto& [frame, batch] : recorder.batches) {
        // Running status carries over only within one batch, so data bytes without a status byte
        // of their own reuse the last status seen.
        uint8_t status = 0;
        for (size_t p = 0; p < batch.size();) {
            if (batch[p] & 0x80)
                status = batch[p++];
            // A program change (0xC0) has one data byte; every other status is read with two.
            const uint8_t size = (status & 0xF0) == 0xC0 ? 2 : 3;
            TimedMessage m{
                frame, {static_cast<uint8_t>((status & 0xF0) | midiChannel[status & 0x0F]), batch[p], 0}, size};
            if (size == 3)
                m.bytes[2] = batch[p + 1];
            // The status byte was already consumed, so this steps over the data bytes only. For
            // example, 90 3C 64 40 50 yields 90 3C 64, then 90 40 50 by running status.
            p += size - 1;
            run.messages.push_back(m);
        }
    }
    return true;
}

void addDroppedChannel(SongRun& run)
{
    // MIDI 5 is mapped to 0: dropped by the compiler, so the instrument must drop it too.
    const TimedMessage dropped[] = {{0, {0xC4, 2, 0}, 2},
                                    {0, {0x94, 70, 127}, 3},
                                    {1000, {0xB4, 7, 127}, 3},
                                    {1000, {0x94, 74, 127}, 3},
                                    {30000, {0x84, 70, 0}, 3}};
    // The stable sort keeps the player's own order among messages on the same frame and puts the
    // added ones after them.
    run.messages.insert(run.messages.end(), std::begin(dropped), std::end(dropped));
    std::stable_sort(run.messages.begin(), run.messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });
}

std::vector<TimedMessage> messagesIn(const std::vector<TimedMessage>& messages, uint32_t start, uint32_t count)
{
    std::vector<TimedMessage> inside;
    for (TimedMessage m : messages) {
        if (m.frame >= start && m.frame - start < count) {
            m.frame -= start;
            inside.push_back(m);
        }
    }
    return inside;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    // The rename replaces the file in one step, so a watcher never reads a half-written file.
    fs::rename(temporary, path);
}

int lineOf(const std::string& text, const std::string& needle)
{
    const size_t at = text.find(needle);
    // The line number is one more than the count of newlines before the match. A needle starting
    // on the third line has two newlines before it and gives 3.
    return at == std::string::npos ? -1 : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

void PrintTo(const DescriptionEdit& edit, std::ostream* out) { *out << edit.name; }

const DescriptionEdit descriptionEdits[3] = {
    {"good edit: the lead's cutoff", "cutoff = 60", "cutoff = 105", true},
    {"broken edit: an unknown oscillator mode", "mode = \"saw\"", "mode = \"sawtooth\"", false},
    {"broken edit: not TOML at all", "[patch.bass]", "[patch.bass", false},
};

// Only the first occurrence is replaced. When from is absent, the text comes back unchanged, which
// the hot-reload test rejects by comparing against the original.
std::string applyEdit(const std::string& text, const DescriptionEdit& edit)
{
    std::string edited = text;
    const size_t at = edited.find(edit.from);
    if (at != std::string::npos)
        edited.replace(at, std::strlen(edit.from), edit.to);
    return edited;
}

// At 96 ticks a quarter and 120 beats a minute, the last tick here (200) falls near 1.04 s.
std::vector<MidiEvent> fixtureEvents()
{
    using K = MidiEventKind;
    // tick, track, MIDI channel (0-based), kind, data1, data2
    return {
        // MIDI 1 (synth 3): lead with a program and controller 1 on the tick of its chord.
        {0, 0, 0, K::program, 0, 0},
        {0, 0, 0, K::controller, 1, 30},
        {0, 0, 0, K::note, 60, 100},
        {0, 0, 0, K::note, 64, 90},
        {0, 0, 0, K::note, 67, 80},
        {48, 0, 0, K::controller, 1, 110},
        {96, 0, 0, K::note, 60, 0},
        {96, 0, 0, K::note, 64, 0},
        {96, 0, 0, K::note, 67, 0},
        // the same key struck again on the tick its note ends
        {96, 0, 0, K::note, 67, 70},
        {200, 0, 0, K::note, 67, 0},
        // MIDI 2 (synth 1): a bass line, one voice, with a pitch bend
        {0, 1, 1, K::program, 1, 0},
        {24, 1, 1, K::note, 36, 110},
        {60, 1, 1, K::bend, 0, 80},
        {72, 1, 1, K::note, 36, 0},
        {72, 1, 1, K::note, 43, 100},
        {150, 1, 1, K::note, 43, 0},
        // MIDI 3 (synth 2): bells, two of them on one tick with a program change
        {30, 2, 2, K::program, 2, 0},
        {30, 2, 2, K::note, 72, 127},
        {30, 2, 2, K::note, 79, 100},
        {90, 2, 2, K::note, 72, 0},
        {91, 2, 2, K::note, 79, 0},
        // MIDI 4 is left out of the map, so it plays synth channel 4
        {10, 3, 3, K::note, 50, 100},
        {80, 3, 3, K::note, 50, 0},
        // MIDI 16 sings its second text
        {0, 4, 15, K::program, 3, 0},
        {0, 4, 15, K::controller, 4, 1},
        {12, 4, 15, K::note, 57, 100},
        {80, 4, 15, K::note, 57, 0},
        {100, 4, 15, K::note, 59, 100},
        {180, 4, 15, K::note, 59, 0},
    };
}
