// The patch bank the instrument plays: the patches, global effects and speech texts of one song
// description, held as the song image the compiler makes of it (so the instrument reads exactly
// the bytes a compiled song carries), together with the description's channel map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song_image.h"

struct InstrumentBank {
    std::vector<uint8_t> image; // a song image without events; empty for the embedded song's bank
    SongInfo song;              // where the patch map, global block and texts lie in the image
    int8_t channelMap[16];      // synth channel of each MIDI channel, -1 = not played
    std::string text;           // the description it came from; empty for the embedded song's bank
};

// Parses and compiles a description's text. Errors read "FILE:LINE: what is wrong", naming
// fileName; on failure the bank is left as it was.
bool loadBank(InstrumentBank& bank, const std::string& text, const std::string& fileName, std::string& error);
// The program's own song: its patches, effects and texts, every MIDI channel on its own synth
// channel.
void loadEmbeddedBank(InstrumentBank& bank);
