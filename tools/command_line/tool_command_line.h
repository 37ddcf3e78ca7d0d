// The command-line conventions the tools share: --help and --version answer on standard output
// and exit 0; a bad command line gets one line naming the tool and the fault, then the usage,
// on standard error and exit 2. Each tool declares its own options on the parser.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

constexpr int toolUsageStatus = 2;

struct ToolCommandLine {
    std::string name;  // shown before every message
    std::string usage; // one or more lines, each without the leading "usage: "
    CLI::App parser;
};

// A parser with --help and --version already in place.
void initialiseToolCommandLine(ToolCommandLine& commandLine, const std::string& name, const std::string& description,
                               const std::string& usage);
// Parses argv; returns true when the tool should go on, else sets status to the exit status
// the tool returns (0 after --help or --version, 2 after a bad command line).
bool parseToolCommandLine(ToolCommandLine& commandLine, int argc, char** argv, int& status);
// For faults the parser cannot see (a missing file name, options that exclude each other):
// the same message and usage as a parse failure; returns the exit status.
int toolUsageError(const ToolCommandLine& commandLine, const std::string& message);
// Checks a whole decimal number from low to high; message is the fault shown otherwise.
CLI::Validator wholeNumber(long long low, long long high, const std::string& message);
// Runs a tool's body. Whatever it throws (running out of memory, a library fault) is reported
// as a failure with exit 1 after the stack has unwound, so that files half written are removed
// by their writers on the way out.
int runTool(const char* name, int (*body)(int argc, char** argv), int argc, char** argv) noexcept;
