// The header of a 32-bit float stereo WAV file, written by hand: the common readers want a
// format chunk of 18 bytes (with its extension size, 0) and a fact chunk holding the frame count
// for any format but integer PCM, and warn on every file without them.
#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t floatWavHeaderBytes = 58; // RIFF 12, fmt 8 + 18, fact 8 + 4, data 8
// The RIFF size field is 32 bits: the sample data must leave room for the header in it.
constexpr uint64_t floatWavMaxFrames = (0xFFFFFFFFull - (floatWavHeaderBytes - 8)) / 8;

inline std::array<uint8_t, floatWavHeaderBytes> floatWavHeader(uint32_t rate, uint32_t frames)
{
    std::array<uint8_t, floatWavHeaderBytes> h{};
    uint32_t at = 0;
    auto text = [&](const char* four) {
        for (int i = 0; i < 4; ++i)
            h[at++] = static_cast<uint8_t>(four[i]);
    };
    auto number = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h[at++] = static_cast<uint8_t>(value >> (8 * i));
    };
    constexpr uint32_t channels = 2, bytesPerSample = 4;
    const uint32_t dataBytes = frames * channels * bytesPerSample;
    text("RIFF");
    number(floatWavHeaderBytes - 8 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    number(18, 4);
    number(3, 2); // IEEE float
    number(channels, 2);
    number(rate, 4);
    number(rate * channels * bytesPerSample, 4);
    number(channels * bytesPerSample, 2);
    number(8 * bytesPerSample, 2);
    number(0, 2); // no format extension
    text("fact");
    number(4, 4);
    number(frames, 4); // sample frames
    text("data");
    number(dataBytes, 4);
    return h;
}
