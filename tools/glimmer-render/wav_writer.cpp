#include "wav_writer.h"

#include "audio/audio_output.h"
#include "song/tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Moves the finished file over path. Where renaming cannot replace an existing file (the
// Windows C runtime), the old file is removed first; path then holds the old file, no file or
// the new one, never a part.
bool replaceFile(const std::string& from, const std::string& path)
{
    if (std::rename(from.c_str(), path.c_str()) == 0)
        return true;
    const int renameError = errno;
    if (std::remove(path.c_str()) == 0 && std::rename(from.c_str(), path.c_str()) == 0)
        return true;
    errno = renameError;
    return false;
}

} // namespace

// A regular file (or a new path) is written through a temporary file that an interrupt removes;
// a device, a pipe or "-" (standard output) is written in place, since renaming over it would
// replace the node.
bool WavWriter::open(const std::string& path, int32_t rate, bool pcm16, std::string& error)
{
    OutputKind kind;
    if (!outputKind(path, kind, error))
        return false;
    target_ = kind == OutputKind::standardOutput ? std::string("/dev/stdout") : path;
    if (kind == OutputKind::replaceable) {
        temporary_ = target_ = temporaryPathFor(path);
        removeOnInterrupt(temporary_);
    }
    std::string why;
    backEnd_ = pcm16 ? pcm16BackEnd_ : &plainWavBackEnd;
    file_ = backEnd_->create(target_, rate, pcm16, why);
    if (file_ == nullptr) {
        error = target_ + ": cannot create: " + why;
        forgetTemporary();
        return false;
    }
    pcm16_ = pcm16;
    return true;
}

bool WavWriter::write(const float* samples, uint32_t frames, std::string& error)
{
    std::string why;
    bool written;
    if (pcm16_) {
        shorts_.resize(2 * static_cast<size_t>(frames));
        for (size_t i = 0; i < shorts_.size(); ++i)
            shorts_[i] = convertOutputSample(samples[i], 32768.0f);
        written = backEnd_->writeShort(file_, shorts_.data(), frames, why);
    } else {
        written = backEnd_->writeFloat(file_, samples, frames, why);
    }
    if (!written)
        error = target_ + ": write failed: " + why;
    return written;
}

bool WavWriter::commit(const std::string& path, std::string& error)
{
    std::string why;
    const bool closed = backEnd_->close(file_, why);
    file_ = nullptr;
    if (!closed) {
        error = target_ + ": write failed: " + why;
        return false;
    }
    if (temporary_.empty())
        return true; // written in place
    if (!replaceFile(temporary_, path)) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    temporary_.clear();
    removeOnInterrupt({});
    return true;
}

void WavWriter::forgetTemporary()
{
    if (temporary_.empty())
        return;
    std::remove(temporary_.c_str());
    temporary_.clear();
    removeOnInterrupt({});
}

WavWriter::~WavWriter()
{
    if (file_ != nullptr) {
        std::string ignored;
        backEnd_->close(file_, ignored);
    }
    forgetTemporary();
}
