// Small instruments and a heap-held instance for the engine tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "song/patch_map.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

// A plain saw voice with an instant attack and a long sustain, straight into the main mix.
inline PatchData sawPatch(uint8_t polyphony)
{
    PatchData patch{};
    patch.voice[0] = 64;  // pan centre
    patch.voice[1] = 64;  // no transpose
    patch.voice[2] = 1;   // oscillator 1: triangle/saw
    patch.voice[4] = 64;  // oscillator 1 transpose
    patch.voice[5] = 64;  // oscillator 1 detune
    patch.voice[6] = 64;  // oscillator 1 colour
    patch.voice[7] = 100; // oscillator 1 volume
    patch.voice[32] = 0;  // attack: instant
    patch.voice[33] = 64; // decay
    patch.voice[34] = 100; // sustain level
    patch.voice[35] = 64;  // sustain time: level
    patch.voice[36] = 64;  // release
    patch.voice[37] = 127; // amplification
    patch.channel[0] = 127;  // volume
    patch.channel[13] = 64;  // chorus fully dry
    patch.polyphony = polyphony;
    return patch;
}

// Global block with both master cuts open and every effect off: the master chain passes the
// channels through unchanged apart from the DC filter.
inline std::vector<uint8_t> openGlobals()
{
    std::vector<uint8_t> block(22, 0);
    block[4] = 64;   // global delay dry: nothing added
    block[12] = 127; // high cut bypassed
    return block;
}

struct EngineFixture {
    std::unique_ptr<Synth> synth = std::make_unique<Synth>();
    std::vector<uint8_t> patchMap;
    std::vector<uint8_t> globals = openGlobals();

    explicit EngineFixture(const std::vector<PatchData>& programs, int32_t rate = 44100)
        : patchMap(buildPatchMap(programs))
    {
        synthInit(synth.get(), patchMap.data(), rate);
        synthSetGlobals(synth.get(), globals.data());
    }

    void midi(std::vector<uint8_t> bytes)
    {
        bytes.push_back(0xFD);
        synthProcessMidi(synth.get(), bytes.data());
    }

    std::vector<float> render(uint32_t frames)
    {
        std::vector<float> out(2 * frames);
        synthRender(synth.get(), out.data(), frames, nullptr, 0);
        return out;
    }

    std::vector<int> owners() const
    {
        return std::vector<int>(synth->voiceChannel, synth->voiceChannel + voiceCount);
    }
};

inline bool allZero(const std::vector<float>& samples)
{
    for (float s : samples) {
        if (s != 0.0f)
            return false;
    }
    return true;
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}
