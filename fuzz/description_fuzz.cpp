// Fuzz target: any bytes as a song description. What the reader accepts, compiled with one
// note on every MIDI channel, must give an image the image check accepts.
#include "song/song_check.h"
#include "song/compile/song_compiler.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DescriptionData description;
    std::vector<std::string> warnings;
    std::string error;
    if (!readDescription(std::string(reinterpret_cast<const char*>(data), size), "fuzz.toml", description, warnings,
                         error))
        return 0;

    MidiFile midi{};
    midi.timeDivision = 96;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        midi.events.push_back({0, 0, channel, MidiEventKind::note, 60, 100});
        midi.events.push_back({96, 0, channel, MidiEventKind::note, 60, 0});
    }
    SongDescription song;
    std::vector<uint8_t> image;
    if (!compileSong(description, midi, "fuzz.mid", song, warnings, error) || !writeSongImage(song, image, error))
        return 0;
    static SongInfo info;
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error)) {
        std::fprintf(stderr, "description fuzz: an accepted description compiles to a refused image: %s\n",
                     error.c_str());
        std::abort();
    }
    return 0;
}
