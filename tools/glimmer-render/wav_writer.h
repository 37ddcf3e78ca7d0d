// glimmer-render's WAV output: 44-byte-header integer PCM (16-bit) or IEEE float (32-bit)
// stereo files. A regular file gets the sound through a temporary file beside it, renamed over
// it only when complete; a device, a pipe or "-" (standard output) is written in place.
//
// The file format itself is written by a back end. 16-bit files: libsndfile where the build has
// it, and a small writer of our own where it does not (the Windows cross build); both give the
// same bytes. Float files: always our own writer, because libsndfile's float header makes
// common readers warn (see float_wav_header.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavFile;

struct WavBackEnd {
    // Null on failure, with error saying why (the path is named by the caller).
    WavFile* (*create)(const std::string& path, int32_t rate, bool pcm16, std::string& error);
    // Interleaved stereo sample frames; false when not all of them were written.
    bool (*writeFloat)(WavFile* file, const float* samples, uint32_t frames, std::string& error);
    bool (*writeShort)(WavFile* file, const int16_t* samples, uint32_t frames, std::string& error);
    // Completes the header and closes the file; false when that failed. Always frees file.
    bool (*close)(WavFile* file, std::string& error);
};

extern const WavBackEnd plainWavBackEnd;
extern const WavBackEnd sndfileWavBackEnd; // only in builds with libsndfile
// The back end of the build: libsndfile where available, else the plain one.
extern const WavBackEnd& buildWavBackEnd;

class WavWriter {
public:
    // backEnd writes 16-bit files; float files always go through plainWavBackEnd.
    explicit WavWriter(const WavBackEnd& backEnd = buildWavBackEnd) : pcm16BackEnd_(&backEnd) {}
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    bool open(const std::string& path, int32_t rate, bool pcm16, std::string& error);
    // Float sample frames; a 16-bit file gets them converted as the sound device does.
    bool write(const float* samples, uint32_t frames, std::string& error);
    bool commit(const std::string& path, std::string& error);

private:
    const WavBackEnd* pcm16BackEnd_;
    const WavBackEnd* backEnd_ = &plainWavBackEnd; // the one the open file uses
    void forgetTemporary();                        // removes the temporary file, if any

    WavFile* file_ = nullptr;
    std::string target_;    // what is being written: the temporary file or the output itself
    std::string temporary_; // empty when writing in place
    bool pcm16_ = false;
    std::vector<int16_t> shorts_;
};
