// Builds a patch bank by compiling a description with no notes: the compiler's own checks and
// layout decide every byte, so the bank and a song compiled from the same description agree.
#include "plugin/instrument_bank.h"

#include "data/embedded_song.h"
#include "song/compile/song_compiler.h"
#include "song/song_check.h"

bool loadBank(InstrumentBank& bank, const std::string& text, const std::string& fileName, std::string& error)
{
    DescriptionData description;
    std::vector<std::string> warnings;
    if (!readDescription(text, fileName, description, warnings, error))
        return false;
    MidiFile noEvents{};
    noEvents.timeDivision = 96;
    SongDescription song;
    std::vector<uint8_t> image;
    if (!compileSong(description, noEvents, fileName, song, warnings, error))
        return false;
    if (!writeSongImage(song, image, error)) {
        error = fileName + ": " + error;
        return false;
    }
    // The synthesizer trusts every byte it reads, so the bank passes the players' own check.
    SongInfo info;
    if (!checkSongImage(image.data(), static_cast<uint32_t>(image.size()), info, error)) {
        error = fileName + ": the patches would be refused: " + error;
        return false;
    }
    bank.image = std::move(image);
    bank.song = SongInfo{};
    parseSongImage(bank.image.data(), static_cast<uint32_t>(bank.image.size()), bank.song);
    for (int c = 0; c < 16; ++c)
        bank.channelMap[c] = description.channelMap[c];
    bank.text = text;
    return true;
}

void loadEmbeddedBank(InstrumentBank& bank)
{
    bank.image.clear();
    bank.song = SongInfo{};
    parseSongImage(embeddedSong, embeddedSongSize, bank.song);
    for (int c = 0; c < 16; ++c)
        bank.channelMap[c] = static_cast<int8_t>(c);
    bank.text.clear();
}
