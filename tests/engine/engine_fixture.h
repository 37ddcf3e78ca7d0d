// Small instruments and a heap-held instance for the engine tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "song/patch_map.h"
#include "synth/engine/synth.h"
#include "synth/engine/synth_instance.h"

// A plain saw voice with an instant attack and a long sustain, straight into the main mix
// (every effect of the strip is off on the defaults, the chorus fully dry).
inline PatchData sawPatch(uint8_t polyphony)
{
    return namedPatch({{"osc1.mode", "saw"},
                       {"osc1.volume", 100},
                       {"env1.attack", 0},
                       {"env1.sustain", 100},
                       {"env1.sustainTime", 64}, // level
                       {"env1.amplification", 127},
                       {"channel.volume", 127}},
                      polyphony);
}

// Global block with both master cuts open and every effect off: the master chain passes the
// channels through unchanged apart from the DC filter.
inline std::vector<uint8_t> openGlobals()
{
    return namedGlobals({{"amount", 64},          // global delay dry: nothing added
                         {"masterHighCut", 127}}, // high cut bypassed
                        std::vector<uint8_t>(globalParameterCount, 0));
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

    std::vector<int> owners() const { return std::vector<int>(synth->voiceChannel, synth->voiceChannel + voiceCount); }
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
