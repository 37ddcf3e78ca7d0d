// Where the instrument's bank comes from: a description file that is watched and reloaded when it
// changes, or the description's text saved with a host session, or the embedded song. Runs on
// the host's threads and its own watcher thread, never on the audio thread; a loaded bank goes to
// the instrument through instrumentOffer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plugin/instrument.h"

struct DescriptionSource {
    Instrument* instrument = nullptr;
    std::mutex lock; // between the host's threads and the watcher
    std::string path;
    std::string text;      // of the bank offered last; empty for the embedded song's
    bool fromFile = false; // the bank offered last was read from path
    std::string status;
    int64_t fileStamp[2] = {-1, -1}; // modification time (ns) and size of the file last read
    std::thread watcher;
    std::condition_variable wake;
    bool stopping = false;
};

// Starts the watcher, which looks at the file every pollMilliseconds.
constexpr int pollMilliseconds = 250;
void sourceStart(DescriptionSource& source, Instrument& instrument);
void sourceStop(DescriptionSource& source);

// Reads and loads the file now; an empty path returns to the embedded song. False when the file
// cannot be read or parsed: the bank in use keeps playing and the status says why.
bool sourceSetPath(DescriptionSource& source, const std::string& path);
// The text saved with a session: loaded unless the bank already came from the file at the path.
bool sourceSetText(DescriptionSource& source, const std::string& text);
// One look at the file: reloads it if it changed since it was last read.
void sourcePoll(DescriptionSource& source);

std::string sourcePath(DescriptionSource& source);
std::string sourceText(DescriptionSource& source);
// "playing FILE", "playing the embedded song", or the last error as "FILE:LINE: what is wrong".
std::string sourceStatus(DescriptionSource& source);
