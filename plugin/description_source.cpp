// Loads descriptions for the instrument off the audio thread and reports what went wrong on
// standard error and in the status text.
#include "plugin/description_source.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "song/song_writer.h"

namespace {

// Fills stamp with the modification time in nanoseconds and the size. When stat fails it returns
// false and leaves stamp untouched, so loadFile keeps its -1 pair and sourcePoll keeps the stamp
// it had.
bool fileStamp(const std::string& path, int64_t stamp[2])
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    // For example, 5 s and 250 ns give 5000000250.
    stamp[0] = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp[1] = static_cast<int64_t>(info.st_size);
    return true;
}

// Every caller holds source.lock, since sourceStatus reads status from another thread.
void report(DescriptionSource& source, const std::string& message)
{
    source.status = message;
    std::fprintf(stderr, "glimmerstavolt: %s\n", message.c_str());
}

// Loads text as the bank; on failure the status carries the error and the old bank stays.
bool offer(DescriptionSource& source, const std::string& text, const std::string& name, bool fromFile)
{
    auto bank = std::make_unique<InstrumentBank>();
    std::string error;
    if (!loadBank(*bank, text, name, error)) {
        report(source, error + " (the previous patches keep playing)");
        return false;
    }
    instrumentOffer(*source.instrument, std::move(bank));
    // These are recorded only after a successful load, so sourceSetText compares against the bank
    // actually offered.
    source.text = text;
    source.fromFile = fromFile;
    source.status = "playing " + name;
    return true;
}

bool loadFile(DescriptionSource& source)
{
    // The stamp is taken before reading and kept even when reading or parsing fails. An unchanged
    // broken file is then not reread on every poll, while a missing file, stamped -1 and -1, is
    // loaded as soon as stat sees it.
    int64_t stamp[2] = {-1, -1};
    fileStamp(source.path, stamp);
    source.fileStamp[0] = stamp[0];
    source.fileStamp[1] = stamp[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(source.path, bytes, error)) {
        // With the file unreadable, a later sourceSetText may load the session's saved text.
        source.fromFile = false;
        report(source, error);
        return false;
    }
    return offer(source, std::string(bytes.begin(), bytes.end()), source.path, true);
}

void watch(DescriptionSource& source)
{
    // wait_for releases the lock while waiting. A notify from sourceStop or the timeout wakes it,
    // and stopping is tested under the lock again.
    std::unique_lock<std::mutex> hold(source.lock);
    while (!source.stopping) {
        source.wake.wait_for(hold, std::chrono::milliseconds(pollMilliseconds));
        if (source.stopping)
            break;
        // Frees, on this thread, any bank the audio thread has retired since the last look.
        instrumentCollect(*source.instrument);
        // sourcePoll takes the same mutex, which is not recursive, so it must be released first.
        hold.unlock();
        sourcePoll(source);
        hold.lock();
    }
}

} // namespace

void sourceStart(DescriptionSource& source, Instrument& instrument)
{
    // The instrument is set before the thread starts, because the watcher dereferences it.
    source.instrument = &instrument;
    source.status = "playing the embedded song";
    source.stopping = false;
    source.watcher = std::thread(watch, std::ref(source));
}

void sourceStop(DescriptionSource& source)
{
    {
        std::lock_guard<std::mutex> hold(source.lock);
        // Set under the lock, so the watcher cannot test stopping and then start waiting after the
        // notify has gone.
        source.stopping = true;
    }
    source.wake.notify_all();
    // The thread is not joinable when sourceStart never ran or it was already joined.
    if (source.watcher.joinable())
        source.watcher.join();
}

bool sourceSetPath(DescriptionSource& source, const std::string& path)
{
    std::lock_guard<std::mutex> hold(source.lock);
    // The path is stored even when loading fails, so the watcher keeps looking at it and loads the
    // file once it stamps differently.
    source.path = path;
    if (path.empty()) {
        auto bank = std::make_unique<InstrumentBank>();
        loadEmbeddedBank(*bank);
        instrumentOffer(*source.instrument, std::move(bank));
        source.text.clear();
        source.fromFile = false;
        source.status = "playing the embedded song";
        return true;
    }
    return loadFile(source);
}

bool sourceSetText(DescriptionSource& source, const std::string& text)
{
    std::lock_guard<std::mutex> hold(source.lock);
    // Returns true without loading for empty text, for a bank that came from the file, or for text
    // equal to the last offered, such as the same state restored twice.
    if (text.empty() || source.fromFile || text == source.text)
        return true;
    const std::string name = source.path.empty() ? "the saved description" : source.path + " (saved copy)";
    return offer(source, text, name, false);
}

void sourcePoll(DescriptionSource& source)
{
    std::lock_guard<std::mutex> hold(source.lock);
    if (source.path.empty())
        return;
    int64_t stamp[2];
    // A file that cannot be stat'ed is skipped without a report, and the current bank keeps
    // playing.
    if (!fileStamp(source.path, stamp) || (stamp[0] == source.fileStamp[0] && stamp[1] == source.fileStamp[1]))
        return;
    loadFile(source);
}

std::string sourcePath(DescriptionSource& source)
{
    std::lock_guard<std::mutex> hold(source.lock);
    return source.path;
}

std::string sourceText(DescriptionSource& source)
{
    std::lock_guard<std::mutex> hold(source.lock);
    return source.text;
}

std::string sourceStatus(DescriptionSource& source)
{
    std::lock_guard<std::mutex> hold(source.lock);
    return source.status;
}
