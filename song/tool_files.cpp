/*
 * Implements the path rules of tool_files.h with stat. Inputs are checked before opening, outputs
 * are classified before writing, and a handler removes the one registered temporary file on SIGINT
 * or SIGTERM and then re-raises the signal.
 */
#include "song/tool_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The handler may only use what is safe inside a signal: a fixed buffer and unlink.
char interruptedTemporary[PATH_MAX];
// Cleared before the path buffer changes and set after it is complete, so the handler never
// unlinks a half-copied path.
volatile sig_atomic_t temporaryArmed = 0;

void removeTemporaryAndDie(int signal)
{
    if (temporaryArmed)
        unlink(interruptedTemporary);
    // Restores the default action and raises the signal again, so the process ends as that signal
    // would have ended it.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

bool checkInputFile(const std::string& path, uint64_t maxBytes, std::string& error)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = path + ": is a directory, not a file";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": not a regular file (a device, pipe or socket cannot be read as input)";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > maxBytes) {
        error = path + ": " + std::to_string(status.st_size) + " bytes, more than the " + std::to_string(maxBytes) +
                " an input may have";
        return false;
    }
    return true;
}

bool outputKind(const std::string& path, OutputKind& kind, std::string& error)
{
    if (path == "-") {
        kind = OutputKind::standardOutput;
        return true;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        kind = OutputKind::replaceable;
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        error = path + ": is a directory, not a file";
        return false;
    }
    kind = OutputKind::direct;
    return true;
}

// The process id keeps two processes writing one path from sharing a name: song.bin becomes
// song.bin.partial-4242.
std::string temporaryPathFor(const std::string& path) { return path + ".partial-" + std::to_string(getpid()); }

void removeOnInterrupt(const std::string& temporaryPath)
{
    static bool installed = false;
    temporaryArmed = 0;
    // A path too long for the buffer stays unarmed and is not removed on interrupt.
    if (temporaryPath.empty() || temporaryPath.size() >= sizeof interruptedTemporary)
        return;
    std::memcpy(interruptedTemporary, temporaryPath.c_str(), temporaryPath.size() + 1);
    temporaryArmed = 1;
    if (!installed) {
        std::signal(SIGINT, removeTemporaryAndDie);
        std::signal(SIGTERM, removeTemporaryAndDie);
        installed = true;
    }
}
