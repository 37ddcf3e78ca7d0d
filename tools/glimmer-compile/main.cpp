// glimmer-compile: builds a song image from a song description and a MIDI file, or prints
// what an image holds.
#include "song/compile/song_compiler.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: glimmer-compile DESCRIPTION.toml SONG.mid -o SONG.img [--emit-cpp FILE.cpp]\n"
                         "       glimmer-compile --dump [--notes] SONG.img [DESCRIPTION.toml]\n"
                         "         (--notes lists every note at bar:beat; the description names the patches)\n");
    return 2;
}

int failWith(const std::string& error)
{
    std::fprintf(stderr, "glimmer-compile: %s\n", error.c_str());
    return 1;
}

// --dump [--notes] SONG.img [DESCRIPTION.toml]
int dump(int argc, char** argv)
{
    DumpOptions options;
    std::string imagePath, error;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--notes" && !options.notes)
            options.notes = true;
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (imagePath.empty())
            imagePath = arg;
        else if (options.namesFile.empty())
            options.namesFile = arg;
        else
            return usage();
    }
    if (imagePath.empty())
        return usage();
    std::vector<uint8_t> image;
    if (!readWholeFile(imagePath, image, error))
        return failWith(error);
    DescriptionData names;
    if (!options.namesFile.empty()) {
        std::vector<uint8_t> bytes;
        std::vector<std::string> warnings; // the compile reported them; the dump only borrows names
        if (!readWholeFile(options.namesFile, bytes, error) ||
            !readDescription(std::string(bytes.begin(), bytes.end()), options.namesFile, names, warnings, error))
            return failWith(error);
        options.names = &names;
    }
    std::string text;
    if (!dumpSongImage(image.data(), static_cast<uint32_t>(image.size()), options, text, error))
        return failWith(imagePath + ": " + error);
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (argc >= 3 && std::strcmp(argv[1], "--dump") == 0)
        return dump(argc, argv);

    std::string description, midi, output, cppOutput;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-o" || arg == "--emit-cpp") && i + 1 < argc)
            (arg == "-o" ? output : cppOutput) = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else if (description.empty())
            description = arg;
        else if (midi.empty())
            midi = arg;
        else
            return usage();
    }
    if (description.empty() || midi.empty() || (output.empty() && cppOutput.empty()))
        return usage();

    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    bool ok = compileSongFiles(description, midi, image, warnings, error);
    for (const std::string& w : warnings)
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    if (!ok)
        return failWith(error);
    if (!output.empty() && !writeFileAtomically(output, image.data(), image.size(), error))
        return failWith(error);
    if (!cppOutput.empty()) {
        std::string source = songImageAsCpp(image, description + " and " + midi);
        if (!writeFileAtomically(cppOutput, source.data(), source.size(), error))
            return failWith(error);
    }
    return 0;
}
