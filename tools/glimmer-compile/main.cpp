// glimmer-compile: builds a song image from a song description and a MIDI file, or prints
// what an image holds.
#include "song/compile/song_compiler.h"
#include "tools/command_line/tool_command_line.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Exit 1 marks failures in reading, compiling or writing, apart from the usage errors that give 2.
int failWith(const std::string& error)
{
    std::fprintf(stderr, "glimmer-compile: %s\n", error.c_str());
    return 1;
}

// --dump [--notes] SONG.img [DESCRIPTION.toml]: the description, when given, names the patches.
int dump(const std::string& imagePath, const DumpOptions& given)
{
    // A copy is taken so that names can point at this call's own description data.
    DumpOptions options = given;
    std::string error;
    std::vector<uint8_t> image;
    if (!readWholeFile(imagePath, image, error))
        return failWith(error);
    DescriptionData names;
    if (!options.namesFile.empty()) {
        std::vector<uint8_t> bytes;
        // Warnings found while reading the description are dropped here.
        std::vector<std::string> warnings; // the compile reported them; the dump only borrows names
        if (!readWholeFile(options.namesFile, bytes, error) ||
            !readDescription(std::string(bytes.begin(), bytes.end()), options.namesFile, names, warnings, error))
            return failWith(error);
        // Points at a local, so options is valid only until dump returns.
        options.names = &names;
    }
    std::string text;
    // Errors from the dump are prefixed with the image path.
    if (!dumpSongImage(image.data(), static_cast<uint32_t>(image.size()), options, text, error))
        return failWith(imagePath + ": " + error);
    std::fputs(text.c_str(), stdout);
    return 0;
}

int run(int argc, char** argv)
{
    ToolCommandLine commandLine;
    initialiseToolCommandLine(commandLine, "glimmer-compile",
                              "Builds a song image from a song description and a MIDI file, or prints what an "
                              "image holds.",
                              "glimmer-compile DESCRIPTION.toml SONG.mid -o SONG.img [--emit-cpp FILE.cpp]\n"
                              "glimmer-compile --dump [--notes] SONG.img [DESCRIPTION.toml]");
    std::string dumpPath, output, cppOutput;
    std::vector<std::string> files;
    CLI::App& parser = commandLine.parser;
    // --dump takes the image path as its value. A following positional file is therefore the
    // naming description, not the image.
    parser.add_option("--dump", dumpPath, "Print the header, events, patches, globals and texts of SONG.img");
    bool notes = false;
    parser.add_flag("--notes", notes, "With --dump: list every note per channel at bar:beat");
    parser.add_option("-o", output, "Write the song image here");
    parser.add_option("--emit-cpp", cppOutput, "Write the song image as a C++ source file here");
    // TakeAll overrides the TakeLast default set at initialisation, so that both positional files
    // are kept.
    parser.add_option("files", files, "DESCRIPTION.toml and SONG.mid")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    int status = 0;
    if (!parseToolCommandLine(commandLine, argc, argv, status))
        return status;
    // A bare "--dump" with no value is already refused by the parser, so this branch always has a
    // path.
    if (parser.count("--dump") != 0) {
        // One positional file is allowed with --dump, as the description; two or more is refused.
        if (files.size() > 1 || parser.count("-o") != 0 || parser.count("--emit-cpp") != 0)
            return toolUsageError(commandLine, "--dump takes the song image and, to name its patches, the description");
        DumpOptions options;
        options.notes = notes;
        if (!files.empty())
            options.namesFile = files[0];
        return dump(dumpPath, options);
    }
    // --notes only means something with --dump, so here it is a usage error.
    if (notes)
        return toolUsageError(commandLine, "--notes goes with --dump");
    if (files.size() != 2)
        return toolUsageError(commandLine, "give DESCRIPTION.toml and SONG.mid");
    if (output.empty() && cppOutput.empty())
        return toolUsageError(commandLine, "give -o SONG.img or --emit-cpp FILE.cpp");
    const std::string& description = files[0];
    const std::string& midi = files[1];

    std::string error;
    std::vector<uint8_t> image;
    std::vector<std::string> warnings;
    // Warnings are printed before the result is checked, so they appear even when compiling fails.
    bool ok = compileSongFiles(description, midi, image, warnings, error);
    for (const std::string& w : warnings)
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    if (!ok)
        return failWith(error);
    // When both outputs are asked for, the image file is written first. A failure there stops
    // before the C++ file is written.
    if (!output.empty() && !writeFileAtomically(output, image.data(), image.size(), error))
        return failWith(error);
    if (!cppOutput.empty()) {
        // The second argument names the two input files the image came from.
        std::string source = songImageAsCpp(image, description + " and " + midi);
        if (!writeFileAtomically(cppOutput, source.data(), source.size(), error))
            return failWith(error);
    }
    return 0;
}

} // namespace

// runTool turns anything run throws into a message and exit 1.
int main(int argc, char** argv) { return runTool("glimmer-compile", run, argc, argv); }
