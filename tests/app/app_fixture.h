// A fixture song for the program's tests, which step the simulated device as the audio tests do.
#pragma once

#include "audio/audio_output.h"
#include "audio/simulated_device.h"
#include "audio/simulated_step.h"
#include "song/patch_map.h"
#include "song/song_writer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// A plain oscillator voice with an instant attack, a held sustain and a short release.
inline PatchData plainPatch(uint8_t oscillatorMode, uint8_t volume)
{
    return namedPatch({{"osc1.mode", oscillatorMode},
                       {"osc1.volume", volume},
                       {"env1.attack", 0},
                       {"env1.sustain", 100},
                       {"env1.sustainTime", 64}, // held
                       {"env1.release", 40},
                       {"env1.amplification", 127},
                       {"channel.volume", 127}},
                      4);
}

constexpr uint32_t fixtureDivision = 96; // ticks per quarter note, 120 beats per minute

// A melody of one note per beat on channel 0 and a slow bass line on channel 1, beats long.
inline std::vector<uint8_t> fixtureSong(uint32_t beats)
{
    SongDescription song{};
    song.timeDivision = fixtureDivision;
    song.globalEvents = {{0, 500000, 4, 4, 8}};
    static const uint8_t melody[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    song.channels[0].programs = {{0, 0}};
    song.channels[1].programs = {{0, 1}};
    for (uint32_t beat = 0; beat < beats; ++beat) {
        const uint32_t tick = beat * fixtureDivision;
        const uint8_t note = melody[beat % sizeof melody];
        song.channels[0].notes.push_back({tick, note, 100});
        song.channels[0].notes.push_back({tick + fixtureDivision * 3 / 4, note, 0});
        if (beat % 4 == 0) {
            const uint8_t bass = static_cast<uint8_t>(36 + (beat / 4) % 5 * 2);
            song.channels[1].notes.push_back({tick, bass, 90});
            song.channels[1].notes.push_back({tick + fixtureDivision * 4 - 32, bass, 0});
        }
    }
    // The last event is the final melody note's end.
    song.maxTime = beats * fixtureDivision - fixtureDivision / 4;
    // Master high cut open, every effect off.
    song.globalParameters = namedGlobals({{"masterHighCut", 127}}, std::vector<uint8_t>(globalParameterCount, 0));
    song.patchMap = buildPatchMap({plainPatch(1, 100), plainPatch(1, 80)});
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(writeSongImage(song, image, error)) << error;
    return image;
}
