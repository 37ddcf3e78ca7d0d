// WAV files written by hand:
//   16-bit: RIFF, "fmt " (16 bytes, integer PCM), data: byte for byte what libsndfile writes, for
//           builds without that library.
//   float:  the header of float_wav_header.h (an 18-byte "fmt " and a "fact" chunk), which the
//           common readers take without a warning; every build writes float files this way.
// The header is written with zero sizes first and again with the real ones on close.
#include "wav_writer.h"

#include "float_wav_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

struct WavFile {
    FILE* file;
    int32_t rate;
    bool pcm16;
    uint64_t dataBytes;
    bool failed;
    std::string error;
    std::vector<uint8_t> bytes; // one block of samples in file order
};

namespace {

constexpr uint32_t channels = 2;
// The RIFF size field must hold the whole file less its first 8 bytes.
constexpr uint64_t largestData = 0xFFFFFFFFull - 128;

// Little-endian, as every number in the file.
void store16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void store32(uint8_t* out, uint32_t value)
{
    store16(out, value & 0xFFFF);
    store16(out + 2, value >> 16);
}

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.resize(out.size() + 2);
    store16(out.data() + out.size() - 2, value);
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.resize(out.size() + 4);
    store32(out.data() + out.size() - 4, value);
}

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> header(const WavFile& wav)
{
    const uint32_t dataBytes = static_cast<uint32_t>(wav.dataBytes);
    if (!wav.pcm16) {
        const auto floatHeader = floatWavHeader(static_cast<uint32_t>(wav.rate), dataBytes / (channels * 4));
        return {floatHeader.begin(), floatHeader.end()};
    }
    constexpr uint32_t sampleBytes = 2;
    std::vector<uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 44 - 8 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, channels);
    put32(out, static_cast<uint32_t>(wav.rate));
    put32(out, static_cast<uint32_t>(wav.rate) * channels * sampleBytes);
    put16(out, channels * sampleBytes);
    put16(out, 8 * sampleBytes);
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
}

bool fail(WavFile* wav, std::string& error)
{
    error = errno != 0 ? std::strerror(errno) : "write failed";
    wav->failed = true;
    return false;
}

WavFile* create(const std::string& path, int32_t rate, bool pcm16, std::string& error)
{
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    WavFile* wav = new WavFile{file, rate, pcm16, 0, false, {}, {}};
    const std::vector<uint8_t> placeholder = header(*wav);
    if (std::fwrite(placeholder.data(), 1, placeholder.size(), file) != placeholder.size()) {
        error = std::strerror(errno);
        std::fclose(file);
        delete wav;
        return nullptr;
    }
    return wav;
}

bool append(WavFile* wav, std::string& error)
{
    if (wav->failed) {
        error = "an earlier write failed";
        return false;
    }
    if (wav->dataBytes + wav->bytes.size() > largestData) {
        wav->failed = true;
        error = "more than 4 GiB of sound does not fit a WAV file";
        return false;
    }
    errno = 0;
    if (std::fwrite(wav->bytes.data(), 1, wav->bytes.size(), wav->file) != wav->bytes.size())
        return fail(wav, error);
    wav->dataBytes += wav->bytes.size();
    return true;
}

// A block's samples in file order (little-endian), into a buffer sized once for the block.
bool writeFloat(WavFile* wav, const float* samples, uint32_t frames, std::string& error)
{
    const size_t count = 2 * static_cast<size_t>(frames);
    wav->bytes.resize(4 * count);
    uint8_t* out = wav->bytes.data();
    for (size_t i = 0; i < count; ++i, out += 4) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        store32(out, bits);
    }
    return append(wav, error);
}

bool writeShort(WavFile* wav, const int16_t* samples, uint32_t frames, std::string& error)
{
    const size_t count = 2 * static_cast<size_t>(frames);
    wav->bytes.resize(2 * count);
    uint8_t* out = wav->bytes.data();
    for (size_t i = 0; i < count; ++i, out += 2)
        store16(out, static_cast<uint16_t>(samples[i]));
    return append(wav, error);
}

bool close(WavFile* wav, std::string& error)
{
    bool ok = !wav->failed;
    if (!ok)
        error = "an earlier write failed";
    errno = 0;
    if (ok) {
        const std::vector<uint8_t> final = header(*wav);
        ok = std::fseek(wav->file, 0, SEEK_SET) == 0 &&
             std::fwrite(final.data(), 1, final.size(), wav->file) == final.size() && std::fflush(wav->file) == 0;
        if (!ok)
            error = errno != 0 ? std::strerror(errno) : "write failed";
    }
    if (std::fclose(wav->file) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    delete wav;
    return ok;
}

} // namespace

const WavBackEnd plainWavBackEnd{create, writeFloat, writeShort, close};
