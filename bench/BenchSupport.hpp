#pragma once

// Small helpers the bench programs share: wall-clock and CPU timing, medians and
// running an outside program (argument vector, never a shell).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace klipo::bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU time of the whole process (every llvmpipe thread), so that a figure
// taken on a busy machine can be told from one on an idle machine.
inline double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The one-minute load average, to read a figure from a busy machine by.
inline std::string loadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return "?";
    char one[32] = {};
    const bool read = std::fscanf(file, "%31s", one) == 1;
    std::fclose(file);
    return read ? one : "?";
}

// A number of this process's /proc/self/status: "VmRSS:" (KiB),
// "Threads:"; -1 when it is not there.
inline long processStatus(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A program that ended: whether it exited with 0, and what the system
// counted for it (ru_maxrss: its peak resident memory in KiB).
struct Finished {
    bool succeeded = false;
    rusage usage{};
};

// Runs a program with an argument vector, its output going to ours, and
// waits for it; nothing when it can't start.
inline std::optional<Finished> runAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    Finished finished;
    int status = 0;
    if (wait4(pid, &status, 0, &finished.usage) != pid) return std::nullopt;
    finished.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return finished;
}

// Runs a program with an argument vector; false when it can't start or fails.
inline bool run(std::vector<std::string> args) {
    const std::optional<Finished> finished = runAndWait(std::move(args));
    return finished && finished->succeeded;
}

// A finished program, measured whole: wall clock from its start to its end,
// the largest resident set it reached and the pages it faulted in, as the
// system counted them.
struct ProcessRun {
    double wallSec = 0;
    double peakMiB = 0;
    long minorFaults = 0;
};

// The system counts a program's peak memory from the process that started
// it (a spawned child shares its parent's pages until the program starts),
// so a program measured from a bench that holds a gigabyte would read a
// gigabyte. `runMeasured` therefore starts a fresh copy of the bench with
// this flag, which starts the program, waits for it and prints its figures.
inline constexpr const char* measuredLaunchFlag = "--launch-measured";

// In a bench's main, first: the launcher's work when asked for it.
inline std::optional<int> serveMeasuredLaunch(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], measuredLaunchFlag) != 0) return std::nullopt;
    const auto t0 = Clock::now();
    const std::optional<Finished> finished = runAndWait({argv + 2, argv + argc});
    if (!finished) return 127;
    if (!finished->succeeded) return 1;
    std::printf("\n%.6f %ld %ld\n", since(t0), long(finished->usage.ru_maxrss), long(finished->usage.ru_minflt));
    return 0;
}

// Runs a program with an argument vector through the launcher; nothing when
// it can't start or fails. Its standard output is read and dropped.
inline std::optional<ProcessRun> runMeasured(const std::vector<std::string>& args) {
    std::error_code error;
    std::vector<std::string> launch = {std::filesystem::read_symlink("/proc/self/exe", error).string(),
                                       measuredLaunchFlag};
    if (error) return std::nullopt;
    launch.insert(launch.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : launch) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const size_t last = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
    double wall = 0;
    long peakKiB = 0, faults = 0;
    if (std::sscanf(text.c_str() + (last == std::string::npos ? 0 : last + 1), "%lf %ld %ld", &wall, &peakKiB,
                    &faults) != 3)
        return std::nullopt;
    return ProcessRun{wall, double(peakKiB) / 1024, faults};
}

// The options of the export benches: "--rounds N", "--frames-only",
// "--prepare DIR" (write the inputs and print the reference command) and
// "--export DIR" (only export from DIR's inputs).
struct ExportBenchOptions {
    int rounds = 3;
    bool framesOnly = false;
    std::optional<std::filesystem::path> prepare, exportOnly;

    static ExportBenchOptions parse(int argc, char** argv) {
        ExportBenchOptions o;
        for (int i = 1; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) o.rounds = std::max(1, std::atoi(argv[++i]));
            if (!std::strcmp(argv[i], "--frames-only")) o.framesOnly = true;
            if (!std::strcmp(argv[i], "--prepare") && i + 1 < argc) o.prepare = argv[++i];
            if (!std::strcmp(argv[i], "--export") && i + 1 < argc) o.exportOnly = argv[++i];
        }
        return o;
    }
};

// One line of per-frame times in milliseconds: mean, median, 95th
// percentile and maximum.
inline void printFrameTimes(const char* label, const std::vector<double>& ms) {
    if (ms.empty()) return;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double m : ms) mean += m / double(ms.size());
    std::printf("%s: mean %.1f ms, median %.1f ms, p95 %.1f ms, max %.1f ms (%zu frames)\n", label, mean, median(ms),
                sorted[sorted.size() * 95 / 100], sorted.back(), ms.size());
}

// Times `ours`, then the ffmpeg program `theirs`, in turn for `rounds`
// rounds, printing each round as `name` beside "encoder only"; appends the
// seconds to the two lists. False when the program fails.
inline bool timeInTurn(int rounds, const char* name, const std::function<void()>& ours,
                       const std::vector<std::string>& theirs, std::vector<double>& oursSec,
                       std::vector<double>& theirsSec) {
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        ours();
        oursSec.push_back(since(t0));
        t0 = Clock::now();
        if (!run(theirs)) {
            std::printf("the ffmpeg program failed\n");
            return false;
        }
        theirsSec.push_back(since(t0));
        std::printf("round %d: %s %.2f s   encoder only (ffmpeg) %.2f s\n", r + 1, name, oursSec.back(),
                    theirsSec.back());
        std::fflush(stdout);
    }
    return true;
}

}  // namespace klipo::bench
