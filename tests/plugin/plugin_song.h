// The songs the plugin tests play: a fixture description and a table of MIDI events, compiled
// with glimmer-compile and rendered with glimmer-render as a user would, and the same events
// placed on the sample frames where the player dispatches them, ready to be sent to a plugin.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sample_compare.h"
#include "song/compile/midi_file.h"

namespace fs = std::filesystem;

// One MIDI message as a host hands it to the instrument: on a MIDI channel, at a sample frame
// counted from the start of the song.
struct TimedMessage {
    uint32_t frame;
    uint8_t bytes[3];
    uint8_t size;
};

struct SongRun {
    std::vector<TimedMessage> messages;
    std::vector<float> expected; // glimmer-render's interleaved samples
    uint32_t frames = 0;
};

const fs::path& sourceDirectory();
const fs::path& pluginDirectory(); // build/plugins
fs::path fixturePath(const char* name);

// A fresh directory under the system's temporary one, removed by the destructor.
struct ScratchDirectory {
    fs::path path;
    explicit ScratchDirectory(const std::string& purpose);
    ~ScratchDirectory();
};

// Compiles description with the events (ticks at 96 per quarter, 120 beats a minute), renders
// frames sample frames at rate with the instrument's LFO seed, and schedules the events.
// Failures come back as a message naming the tool and what it said.
bool prepareSong(const fs::path& description, const std::vector<MidiEvent>& events, int32_t rate, uint32_t frames,
                 const fs::path& scratch, SongRun& run, std::string& error);

// Adds messages on MIDI channel 5, which the fixture drops, to the messages the player sends.
void addDroppedChannel(SongRun& run);

// The same from a MIDI file.
bool prepareSongFiles(const fs::path& description, const fs::path& midi, int32_t rate, uint32_t frames,
                      const fs::path& scratch, SongRun& run, std::string& error);

// The messages that fall inside [start, start + count), with frames made relative to start.
std::vector<TimedMessage> messagesIn(const std::vector<TimedMessage>& messages, uint32_t start, uint32_t count);

// Block sizes that change from call to call and straddle the synthesizer's control frames.
extern const uint32_t unevenBlocks[7];

// Whole-file text helpers for the description edits; writeText replaces the file by renaming,
// as editors save.
std::string readText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);
// The 1-based line of the first occurrence of needle in text, -1 if none.
int lineOf(const std::string& text, const std::string& needle);

// An edit of the fixture description made while the instrument plays it.
struct DescriptionEdit {
    const char* name;
    const char* from; // the first occurrence in the fixture is replaced
    const char* to;
    bool takesEffect; // false: the edit breaks the description
};
void PrintTo(const DescriptionEdit& edit, std::ostream* out);
// Each edit changes the file's length, so that even a file system with coarse time stamps
// shows the change.
extern const DescriptionEdit descriptionEdits[3];
std::string applyEdit(const std::string& text, const DescriptionEdit& edit);

// The fixture song: three shuffled MIDI channels, one on its own number, and channel 16 singing.
std::vector<MidiEvent> fixtureEvents();

// The song's messages played through any of the test hosts in blocks of the given sizes, taken
// in turn.
template <typename Host>
std::vector<float> playInBlocks(Host& host, const SongRun& song, const uint32_t* blocks, size_t blockCount)
{
    std::vector<float> out;
    out.reserve(2 * static_cast<size_t>(song.frames));
    for (uint32_t done = 0, b = 0; done < song.frames; ++b) {
        const uint32_t count = std::min(blocks[b % blockCount], song.frames - done);
        host.run(count, messagesIn(song.messages, done, count), out);
        done += count;
    }
    return out;
}

// A probe after some silence, played through any of the test hosts: a lead chord on MIDI
// channel 1, released half-way.
template <typename Host>
std::vector<float> probe(Host& host, uint32_t silentBlocks)
{
    std::vector<float> out;
    for (uint32_t i = 0; i < silentBlocks; ++i)
        host.run(64, {}, out);
    out.clear();
    host.run(4000, {{0, {0x90, 60, 100}, 3}, {0, {0x90, 67, 90}, 3}, {2500, {0x80, 60, 0}, 3}}, out);
    host.run(4000, {{10, {0x80, 67, 0}, 3}}, out);
    return out;
}

// Renders silent 64-frame blocks, as a host does while the description's watcher reads an edit,
// until the edit's verdict shows: a new bank (banksLoaded() moves off banksBefore) for a good
// edit, the error's place in status() for a broken one. Returns the number of silent blocks
// rendered in all, counting the one before the edit, or 0 when no verdict came in 20 s.
template <typename Host, typename BanksLoaded, typename Status>
uint32_t awaitReload(Host& playing, const DescriptionEdit& edit, const std::string& original, double banksBefore,
                     BanksLoaded banksLoaded, Status status)
{
    const std::string errorPlace = "bank.toml:" + std::to_string(lineOf(original, edit.from)) + ":";
    std::vector<float> silence;
    uint32_t silentBlocks = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        playing.run(64, {}, silence);
        ++silentBlocks;
        if (edit.takesEffect ? banksLoaded() != banksBefore : status().find(errorPlace) != std::string::npos)
            return silentBlocks;
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
