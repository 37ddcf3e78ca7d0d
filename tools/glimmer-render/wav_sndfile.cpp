// WAV files through libsndfile.
#include "wav_writer.h"

#include <sndfile.h>

// The back end's handle holds only the libsndfile stream.
struct WavFile {
    SNDFILE* file;
};

namespace {

WavFile* create(const std::string& path, int32_t rate, bool pcm16, std::string& error)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // With a null handle, sf_strerror reports why the last open failed.
        error = sf_strerror(nullptr);
        return nullptr;
    }
    // No peak chunk: it carries a time stamp, and renders of the same song should give
    // identical files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Owned by the caller until close deletes it.
    return new WavFile{file};
}

bool writeFloat(WavFile* file, const float* samples, uint32_t frames, std::string& error)
{
    // A short count from libsndfile means the write failed.
    if (sf_writef_float(file->file, samples, frames) == static_cast<sf_count_t>(frames))
        return true;
    error = sf_strerror(file->file);
    return false;
}

bool writeShort(WavFile* file, const int16_t* samples, uint32_t frames, std::string& error)
{
    if (sf_writef_short(file->file, samples, frames) == static_cast<sf_count_t>(frames))
        return true;
    error = sf_strerror(file->file);
    return false;
}

bool close(WavFile* file, std::string& error)
{
    // The handle is freed whether or not the close succeeds; a nonzero result becomes the error
    // text.
    const int closed = sf_close(file->file);
    delete file;
    if (closed == 0)
        return true;
    error = sf_error_number(closed);
    return false;
}

} // namespace

// Entries in the order that WavBackEnd declares them: create, writeFloat, writeShort, close.
const WavBackEnd sndfileWavBackEnd{create, writeFloat, writeShort, close};
