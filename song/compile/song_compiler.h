// Turns a song description and a MIDI file into the events, patches, globals and texts of a
// song image, and prints what an image holds.
#pragma once

#include "song/compile/midi_file.h"
#include "song/compile/song_description.h"
#include "song/song_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// Tempo and time signatures become global events (one at tick 0 at least, extra byte = the
// file's 32nd notes per quarter); each MIDI channel's messages go to the synth channel the
// description maps it to; within a tick the end of an earlier note comes before note starts.
// maxTime is the tick of the last note event; tempo and signature changes after it are dropped
// with a warning. Fails, naming the MIDI file, track and tick, on a program the description does
// not define.
bool compileSong(const DescriptionData& description, const MidiFile& midi, const std::string& midiName,
                 SongDescription& song, std::vector<std::string>& warnings, std::string& error);

// The whole compile from two files to image bytes, every message naming its file.
bool compileSongFiles(const std::string& descriptionPath, const std::string& midiPath, std::vector<uint8_t>& image,
                      std::vector<std::string>& warnings, std::string& error);

// A readable account of an image: header, global events, per-channel stream counts, then the
// globals, the program map, every patch and the texts in the description's own TOML form.
bool dumpSongImage(const uint8_t* image, uint32_t size, std::string& text, std::string& error);

// What else a dump shows. The image keeps no patch names (its layout has no place for them), so
// they come from the description the image was compiled from, when given.
struct DumpOptions {
    const DescriptionData* names = nullptr; // patch names for the programs, and where it differs
    std::string namesFile;                  // the description's file name, for the header
    bool notes = false;                     // every note of every channel, at bar:beat
};
bool dumpSongImage(const uint8_t* image, uint32_t size, const DumpOptions& options, std::string& text,
                   std::string& error);

// A tick as bar:beat+ticks, all counted as a musician does (bars and beats from 1), following
// the song's time signatures; a beat is the signature's note value.
std::string barBeatText(const SongDescription& song, uint32_t tick);

// C++ source defining embeddedSong and embeddedSongSize with the image as constant data.
std::string songImageAsCpp(const std::vector<uint8_t>& image, const std::string& origin);
