/*
 * Puts the tools' shared command-line rules on top of CLI11. initialiseToolCommandLine sets the
 * parser's name, description, version flag, usage footer and the last-value-wins policy.
 * parseToolCommandLine then turns CLI11's help, version and parse-error exceptions into printed
 * text and an exit status. toolUsageError prints the same message and usage for faults a tool
 * finds after parsing. wholeNumber builds the check for numeric options, and runTool wraps a
 * tool's body so that anything it throws ends in exit 1. Call initialiseToolCommandLine before a
 * tool adds its options, because CLI11's option defaults apply only to options added afterwards.
 */
#include "tools/command_line/tool_command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// "usage: " before the first line, continuation lines lined up under it.
std::string usageText(const std::string& usage)
{
    // Each newline gets seven spaces after it, the width of "usage: ". So "a\nb" becomes "usage:
    // a\n       b". The search resumes just past the newline, so the spaces it inserted are
    // skipped and the next newline is found.
    std::string text = "usage: " + usage;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        text.insert(at + 1, "       ");
    return text;
}

} // namespace

void initialiseToolCommandLine(ToolCommandLine& commandLine, const std::string& name, const std::string& description,
                               const std::string& usage)
{
    commandLine.name = name;
    commandLine.usage = usage;
    commandLine.parser.name(name);
    commandLine.parser.description(description);
    // The version text is the tool name, a space, then GLIMMER_VERSION, for example
    // "glimmer-compile 1." followed by the rest of the version string.
    commandLine.parser.set_version_flag("--version", name + " " + GLIMMER_VERSION, "Print the version and exit");
    commandLine.parser.footer(usageText(usage));
    // As the tools always did: an option given twice takes its last value.
    commandLine.parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Returns true only when parsing succeeded. On every other path status is set and nothing more
// should run.
bool parseToolCommandLine(ToolCommandLine& commandLine, int argc, char** argv, int& status)
{
    try {
        commandLine.parser.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp&) {
        // Help goes to standard output with status 0, not through the error path.
        std::fputs(commandLine.parser.help().c_str(), stdout);
        status = 0;
    } catch (const CLI::CallForVersion& version) {
        // what() holds the text given to set_version_flag.
        std::printf("%s\n", version.what());
        status = 0;
    } catch (const CLI::ParseError& error) {
        // In CLI11, CallForHelp and CallForVersion derive from ParseError, so this handler must
        // stay last or it would catch help and version too.
        status = toolUsageError(commandLine, error.what());
    }
    return false;
}

int toolUsageError(const ToolCommandLine& commandLine, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n%s\n", commandLine.name.c_str(), message.c_str(),
                 usageText(commandLine.usage).c_str());
    return toolUsageStatus;
}

CLI::Validator wholeNumber(long long low, long long high, const std::string& message)
{
    return CLI::Validator(
        [low, high, message](const std::string& text) -> std::string {
            // strtoll sets errno only on failure, so errno is cleared first to make the check
            // below mean this call. A value out of long long range sets ERANGE.
            errno = 0;
            char* end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // end equal to the start rejects empty or digitless text. A nonzero *end rejects
            // trailing text such as "12x" or "1 ". strtoll skips leading whitespace, so " 1"
            // passes.
            const bool good = errno == 0 && end != text.c_str() && *end == '\0' && value >= low && value <= high;
            // CLI11 takes an empty string as "valid". Any other string is shown as the fault.
            return good ? std::string() : message;
        },
        "");
}

int runTool(const char* name, int (*body)(int argc, char** argv), int argc, char** argv) noexcept
{
    try {
        // The body's own return value passes through unchanged.
        return body(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: failed\n", name);
    }
    // Reached only after a catch, so every escaped exception gives exit 1.
    return 1;
}
