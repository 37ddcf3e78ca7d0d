// glimmer-bench: runs every benchmark on one core, five repeats each unless the command line
// says otherwise, then measures the program's memory and size and prints a one-screen summary
// of the medians. Times are the CPU time of the benchmark thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "synth/dsp/lane_kernels.h"
#include "synth/engine/synth.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Medians by benchmark name, in nanoseconds of CPU time per iteration, with their counters.
struct Result {
    double cpuNanoseconds = 0.0;
    double realNanoseconds = 0.0;
    std::map<std::string, double> counters;
};

double nanosecondsPer(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return 1.0;
    case benchmark::kMicrosecond:
        return 1e3;
    case benchmark::kMillisecond:
        return 1e6;
    default:
        return 1e9;
    }
}

// The console output as usual, and the medians (or the single runs without repeats) kept.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Result> results;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single))
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            Result& r = results[name];
            r.cpuNanoseconds = run.GetAdjustedCPUTime() * nanosecondsPer(run.time_unit);
            r.realNanoseconds = run.GetAdjustedRealTime() * nanosecondsPer(run.time_unit);
            for (const auto& [key, counter] : run.counters)
                r.counters[key] = counter.value;
        }
    }
};

// All benchmarks run on the first processor this process may use, so the figures are those of
// one core and do not move between caches.
int pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

// The processor's model name as the kernel reports it, for comparing figures taken on different
// machines; empty where it is not given.
std::string processorName()
{
    FILE* info = std::fopen("/proc/cpuinfo", "r");
    if (!info)
        return "";
    std::string name;
    char line[512];
    while (name.empty() && std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "model name", 10) != 0)
            continue;
        const char* value = std::strchr(line, ':');
        if (value) {
            name = value + 1;
            name.erase(0, name.find_first_not_of(" \t"));
            name.erase(name.find_last_not_of(" \t\n") + 1);
        }
    }
    std::fclose(info);
    return name;
}

// The high-water mark of a running process's resident memory in KiB, or -1 once it is gone.
long long residentHighWater(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    long long kibibytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lld kB", &kibibytes) == 1)
            break;
    std::fclose(status);
    return kibibytes;
}

// Runs a program with its output discarded; true when it exits with 0. With peak given, the
// program's resident high-water mark in KiB is sampled while it runs. (The getrusage figure of
// a child is no use here: it starts from the size of this process at the moment of the spawn.)
bool runProgram(const std::vector<std::string>& arguments, long long* peak)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    for (;;) {
        if (peak)
            *peak = std::max(*peak, residentHighWater(child));
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            return false;
        usleep(2000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Size in bytes of a stripped copy of the program, or -1.
long long strippedSize(const fs::path& program, const fs::path& scratch)
{
    if (!fs::exists(program))
        return -1;
    const fs::path copy = scratch / (program.filename().string() + ".stripped");
    if (!runProgram({"strip", "-o", copy.string(), program.string()}, nullptr))
        return -1;
    return static_cast<long long>(fs::file_size(copy));
}

// Peak resident set of glimmer-render playing the whole embedded song, in KiB, or -1.
long long renderPeakKibibytes(const fs::path& tool, const fs::path& scratch)
{
    long long peak = -1;
    const fs::path out = scratch / "embedded.wav";
    if (!fs::exists(tool) || !runProgram({tool.string(), "--embedded", "--lfo-seed", "1", out.string()}, &peak))
        return -1;
    return peak;
}

// One line per group: "label  variant value  variant value ...", wrapped under the label.
void printGroup(const char* label, const std::vector<std::pair<std::string, double>>& items)
{
    std::string line = "  " + std::string(label);
    line.resize(16, ' ');
    size_t used = line.size();
    for (const auto& [variant, value] : items) {
        char cell[48];
        std::snprintf(cell, sizeof cell, "%s %.2f  ", variant.c_str(), value);
        if (used + std::strlen(cell) > 100) {
            std::printf("%s\n", line.c_str());
            line = std::string(16, ' ');
            used = line.size();
        }
        line += cell;
        used += std::strlen(cell);
    }
    std::printf("%s\n", line.c_str());
}

// Groups "kind/component/variant" results of one kind into lines of nanoseconds per sample.
void printComponents(const std::map<std::string, Result>& results, const std::string& kind)
{
    std::map<std::string, std::vector<std::pair<std::string, double>>> groups;
    std::vector<std::string> order;
    for (const auto& [name, r] : results) {
        if (name.rfind(kind + "/", 0) != 0)
            continue;
        const size_t slash = name.find('/', kind.size() + 1);
        const std::string component = name.substr(kind.size() + 1, slash - kind.size() - 1);
        const std::string variant = slash == std::string::npos ? "" : name.substr(slash + 1);
        const auto samples = r.counters.find("samples");
        if (samples == r.counters.end() || samples->second <= 0.0)
            continue;
        if (groups.find(component) == groups.end())
            order.push_back(component);
        groups[component].push_back({variant, r.cpuNanoseconds / samples->second});
    }
    for (const std::string& component : order)
        printGroup(component.c_str(), groups[component]);
}

void printRealTimeFactor(const std::map<std::string, Result>& results, const char* name, const char* label)
{
    const auto found = results.find(name);
    if (found == results.end() || found->second.counters.count("audioSeconds") == 0) {
        std::printf("  %-48s not measured\n", label);
        return;
    }
    const double audio = found->second.counters.at("audioSeconds");
    std::printf("  %-48s %7.1f x real time (wall clock %.1f x), %.1f s of audio\n", label,
                audio / (found->second.cpuNanoseconds * 1e-9), audio / (found->second.realNanoseconds * 1e-9), audio);
}

void printBytes(const char* label, long long bytes)
{
    if (bytes < 0)
        std::printf("  %-48s not measured\n", label);
    else
        std::printf("  %-48s %10lld bytes (%.2f MiB)\n", label, bytes, static_cast<double>(bytes) / 1048576.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int cpu = pinToOneCore();

    // Five repeats with only their statistics shown, unless the command line chooses.
    std::vector<std::string> given(argv, argv + argc);
    bool repeatsGiven = false;
    for (const std::string& a : given)
        repeatsGiven = repeatsGiven || a.rfind("--benchmark_repetitions", 0) == 0;
    std::vector<std::string> arguments = {given[0]};
    if (!repeatsGiven) {
        arguments.push_back("--benchmark_repetitions=5");
        arguments.push_back("--benchmark_report_aggregates_only=true");
    }
    arguments.insert(arguments.end(), given.begin() + 1, given.end());
    std::vector<char*> pointers;
    pointers.reserve(arguments.size());
    for (std::string& a : arguments)
        pointers.push_back(a.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data()))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const fs::path binaries = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path scratch = fs::temp_directory_path() / ("glimmer-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const long long peak = renderPeakKibibytes(binaries / "glimmer-render", scratch);
    const long long withSong = strippedSize(binaries / "glimmerstavolt", scratch);
    const long long withoutSong = strippedSize(binaries / "glimmerstavolt-without-song", scratch);
    fs::remove_all(scratch);

    std::printf("\nSummary: medians over repeats on CPU %d, CPU time of the rendering thread\n", cpu);
    const std::string processor = processorName();
    std::printf("  processor %s, voice lanes: %s\n", processor.empty() ? "unknown" : processor.c_str(),
                lanePathName(defaultLanePath()));
    printRealTimeFactor(reporter.results, "song/embedded", "embedded song through the player");
    printRealTimeFactor(reporter.results, "song/stress", "64-voice stress song through the player");
    printBytes("synthesizer instance", synthInstanceSize());
    printBytes("peak resident memory, glimmer-render --embedded", peak < 0 ? -1 : peak * 1024);
    printBytes("glimmerstavolt, stripped", withSong);
    printBytes("glimmerstavolt without its song image, stripped", withoutSong);
    std::printf("nanoseconds per voice-sample (envelope and LFO: one tick spread over a 128-sample frame)\n");
    printComponents(reporter.results, "voice");
    std::printf("nanoseconds per stereo sample frame\n");
    printComponents(reporter.results, "effect");
    return 0;
}
