// Fuzz target: any bytes as a MIDI file. What the reader accepts is compiled with a fixed
// description; an image that results must pass the image check.
#include "song/song_check.h"
#include "song/compile/song_compiler.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const description = R"([programs]
0 = "lead"
1 = "pad"
[patch.lead]
polyphony = 8
[patch.lead.osc1]
mode = "saw"
[patch.pad]
inherit = "lead"
[patch.pad.filter1]
mode = "low"
cutoff = 80
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> warnings;
    std::string error;
    static DescriptionData parsed;
    static bool ready = readDescription(description, "fuzz.toml", parsed, warnings, error);
    if (!ready) {
        std::fprintf(stderr, "midi file fuzz: the fixed description is refused: %s\n", error.c_str());
        std::abort();
    }

    MidiFile midi;
    if (!readMidiFile(std::vector<uint8_t>(data, data + size), "fuzz.mid", midi, warnings, error))
        return 0;
    SongDescription song;
    std::vector<uint8_t> image;
    if (!compileSong(parsed, midi, "fuzz.mid", song, warnings, error) || !writeSongImage(song, image, error))
        return 0;
    static SongInfo info;
    // Songs too long for the position table are refused, as glimmer-compile refuses them.
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error) &&
        error.find("position entries") == std::string::npos) {
        std::fprintf(stderr, "midi file fuzz: an accepted MIDI file compiles to a refused image: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
