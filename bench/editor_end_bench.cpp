// One SIGTERM while the editor exports: the time from the signal to the end
// of the process, and the status it ends with (0 as a quit, 143 once the
// signal's deadline forced it). Each run is the program as main starts it,
// in a process and a private home of its own, offscreen; the signal comes
// once the export has handed over a second of frames (or those up to `at`
// seconds of the composition). Busy loops beside it stand in for a loaded
// machine:
//   klipo_bench_editor_end <bundle.klipocomp> [runs] [native|1080|4k] [h264|hevc|prores|gif] [busy loops] [at]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "bench/BenchSupport.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/views/EditorProgram.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace fs = std::filesystem;
using namespace klipo;
using bench::Clock;

namespace {

// The child's milestones go to the parent on this descriptor, one line each.
constexpr int reportFd = 3;

// The parent subtracts its own reading from those the child sends, so this clock must count from a
// start that both processes share.
double nowSec() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Builds the whole line first and sends it with one write, so a milestone reaches the pipe in one
// piece, for instance "exporting 12.500000". The name, one space, the seconds and the newline are
// what milestone() in runOnce parses. A failed write is ignored: it costs the milestone, not the
// run.
void report(const char* what) {
    const std::string line = std::string(what) + " " + std::to_string(nowSec()) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(reportFd, line.data(), line.size());
}

// Child mode: main's own sequence, with an export started once the
// composition is open.
int exportAndEnd(int argc, char** argv, const fs::path& bundle, const fs::path& destination,
                 ResolutionPreset resolution, std::optional<VideoCodec> codec, double at) {
    // The order matters: prepareProcess runs before the QApplication exists, while prepare needs
    // the finished one.
    EditorProgram::prepareProcess();
    QApplication app(argc, argv);
    EditorProgram::prepare(app);
    std::unique_ptr<KlipoEditorApp> editor = EditorProgram::start(LaunchForwarding::socketPath(), {bundle});
    CompositionEditorModel& model = editor->model();
    // The lambdas capture this and other locals by reference, which holds because app.exec() runs
    // inside this same call.
    bool started = false;
    QObject::connect(&model, &CompositionEditorModel::isLoadedChanged, &model, [&] {
        // The loaded check comes first, so a change to "not loaded" leaves `started` untouched;
        // after the first load the exchange returns true and no second export starts.
        if (!model.isLoaded() || std::exchange(started, true)) return;
        model.setExportResolution(resolution);
        // No codec means GIF, which is chosen as a format and not as a video codec.
        if (codec)
            model.setExportVideoCodec(*codec);
        else
            model.setExportFormat(ExportFormat::gif);
        model.exportTo(destination);
    });
    bool running = false;
    QObject::connect(&model, &CompositionEditorModel::exportProgressChanged, &model, [&] {
        // Progress is a fraction, so multiplying by the duration gives seconds of the output: with
        // `at` 5 and a duration of 20 s, the report goes out once progress reaches 0.25.
        const double reached = model.exportProgress() * model.outputDuration();
        // The test for progress above 0 matters when `at` is 0, since the parent would otherwise
        // send its signal before the export had advanced. The exchange stands last so that it
        // latches only when the other conditions hold, and the line is sent once.
        if (model.exportProgress() > 0 && reached >= at && !std::exchange(running, true)) report("exporting");
    });
    const int status = app.exec();
    report("loop-ended");
    // Takes the editor over, so `model` must not be used from here on. A false result leads to
    // endNow instead of a normal return from main.
    const bool whole = EditorProgram::finish(std::move(editor));
    // Has to come before endNow, because nothing after that call can be relied on to run.
    report(whole ? "finished" : "finished-ending-now");
    if (!whole) EditorProgram::endNow(status);
    return status;
}

// The figures of one run that was signalled and ended in time. A milestone that never arrived
// leaves toLoop at 0 and toFinish at -1.
struct Run {
    double toExit = 0;   // s from the signal to the process's end
    double toLoop = 0;   // s from the signal to the event loop's return
    double toFinish = 0; // s from the signal to the teardown's return
    bool endedAtOnce = false;  // without the exit handlers
    // The exit code, or 128 plus the signal number if a signal ended the process.
    int status = -1;
    // Whether a file whose name starts with a dot remained in the output folder after the end.
    bool hiddenLeft = false;
};

// Prepares a fresh home, spawns this program in child mode, waits for "exporting", sends SIGTERM
// and collects the times. The result is empty if the pipe or the spawn fails, the export never
// reports, or the process outlives the minute it is given.
std::optional<Run> runOnce(const std::string& self, const fs::path& bundle, const fs::path& root,
                           const std::string& resolution, const std::string& codec, const std::string& at) {
    // Settings, caches and movies of the previous run must not influence this one.
    fs::remove_all(root);
    for (const char* folder : {"home/.config", "home/.cache", "home/.local/share", "run", "out"})
        fs::create_directories(root / folder);
    // A runtime directory is expected to be open to its owner alone; `replace` sets exactly those
    // bits, whatever the umask left.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The child opens a copy, so the bundle given on the command line stays as it was.
    fs::copy(bundle, root / "home" / bundle.filename(), fs::copy_options::recursive);
    // This is the child's entire environment; nothing is inherited from the shell that started the
    // benchmark.
    std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                    "XDG_CONFIG_HOME=" + (root / "home/.config").string(),
                                    "XDG_CACHE_HOME=" + (root / "home/.cache").string(),
                                    "XDG_DATA_HOME=" + (root / "home/.local/share").string(),
                                    "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                    "QT_QPA_PLATFORM=offscreen",
                                    "PATH=/usr/bin:/bin"};
    // Seven entries in the order main reads them back as argv[0] to argv[6]; adding one means
    // changing the argc test there too.
    std::vector<std::string> args = {self, "--child", (root / "home" / bundle.filename()).string(),
                                     (root / "out" / (codec == "gif" ? "movie.gif" : "movie.mp4")).string(),
                                     resolution, codec, at};
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the duplicate made on reportFd
    // below does not carry the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv, envp;
    // These pointers lead into the strings of `args` and `env`, so neither vector may change
    // before posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], reportFd);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // posix_spawn returns the error number itself instead of setting errno.
    if (error != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    // A pidfd turns readable when the process ends, which lets poll wait for the end with a time
    // limit and without reaping the child.
    const int exited = int(::syscall(SYS_pidfd_open, pid, 0));

    std::string lines;
    // Matches the name only at the start of a line and followed by a space, so "finished" does not
    // match "finished-ending-now". From "exporting 12.500000" it returns 12.5, as atof stops at
    // the newline.
    auto milestone = [&](const std::string& name) -> std::optional<double> {
        for (std::size_t at = 0; (at = lines.find(name + " ", at)) != std::string::npos; ++at)
            if (at == 0 || lines[at - 1] == '\n') return std::atof(lines.c_str() + at + name.size() + 1);
        return std::nullopt;
    };
    // False stands for a timeout, a closed pipe and an error alike, so the waiting loop below asks
    // waitpid which of them it was.
    auto readSome = [&](int timeoutMs) {
        pollfd wanted{pipeEnds[0], POLLIN, 0};
        if (::poll(&wanted, 1, timeoutMs) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) return false;
        lines.append(buffer, std::size_t(n));
        return true;
    };
    const Clock::time_point limit = Clock::now() + std::chrono::minutes(5);
    while (!milestone("exporting") && Clock::now() < limit)
        if (!readSome(1000) && ::waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::optional<Run> run;
    if (milestone("exporting")) {
        // Read before the kill, so delivering the signal counts towards the measured time.
        const double signalled = nowSec();
        ::kill(pid, SIGTERM);
        pollfd wanted{exited, POLLIN, 0};
        ::poll(&wanted, 1, 60'000);
        // Read straight after the poll, before reaping and draining the pipe could add to it.
        const double ended = nowSec();
        int status = 0;
        // WNOHANG returns 0 if the process still runs after the minute; `run` then stays empty and
        // the process is killed below.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child's last milestones may still sit in the pipe, and they must be in `lines`
            // before the lookups that follow.
            while (readSome(0)) {
            }
            run = Run{};
            run->toExit = ended - signalled;
            run->toLoop = milestone("loop-ended").value_or(signalled) - signalled;
            // The child sends at most one of the two names, so the larger value is the one that
            // came, and 0 means neither did.
            run->toFinish = std::max(milestone("finished").value_or(0), milestone("finished-ending-now").value_or(0));
            run->toFinish = run->toFinish > 0 ? run->toFinish - signalled : -1;
            run->endedAtOnce = milestone("finished-ending-now").has_value();
            // An exit code passes through unchanged; an end by SIGTERM, signal 15, gives 128 + 15
            // = 143.
            run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            for (const auto& entry : fs::directory_iterator(root / "out"))
                run->hiddenLeft = run->hiddenLeft || entry.path().filename().string().starts_with(".");
        }
    }
    if (!run) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(exited);
    ::close(pipeEnds[0]);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // A parent call with all its optional arguments also has seven entries, so it is the "--child"
    // text that tells the two modes apart.
    if (argc == 7 && std::string(argv[1]) == "--child") {
        const std::string resolution = argv[4], codec = argv[5];
        // Any other word falls back to the native size, and below any unknown codec falls back to
        // H.264.
        const ResolutionPreset preset = resolution == "4k"     ? ResolutionPreset::k4
                                        : resolution == "1080" ? ResolutionPreset::p1080
                                                               : ResolutionPreset::native;
        const std::optional<VideoCodec> videoCodec = codec == "gif"      ? std::nullopt
                                                     : codec == "hevc"   ? std::optional(VideoCodec::hevc)
                                                     : codec == "prores" ? std::optional(VideoCodec::proRes422HQ)
                                                                         : std::optional(VideoCodec::h264);
        return exportAndEnd(argc, argv, argv[2], argv[3], preset, videoCodec, std::atof(argv[6]));
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: klipo_bench_editor_end <bundle.klipocomp> [runs] [native|1080|4k] "
                     "[h264|hevc|prores|gif] [busy loops] [at seconds]\n");
        return 2;
    }
    const fs::path bundle = fs::absolute(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string resolution = argc > 3 ? argv[3] : "4k";
    const std::string codec = argc > 4 ? argv[4] : "h264";
    const int busy = argc > 5 ? std::atoi(argv[5]) : 0;
    // Kept as text because it goes to the child as an argument, where atof reads it.
    const std::string at = argc > 6 ? argv[6] : "0";
    const std::string self = fs::canonical("/proc/self/exe").string();
    // The process id keeps the folders of two benchmarks running at once apart.
    const fs::path root = fs::temp_directory_path() / ("klipo-end-bench-" + std::to_string(getpid()));

    std::vector<pid_t> loops;
    for (int i = 0; i < busy; ++i) {
        const pid_t loop = ::fork();
        // The child never leaves this loop, so it cannot go on into the benchmark itself. The
        // atomic counter gives the endless loop an effect that the compiler has to respect.
        if (loop == 0)
            for (std::atomic<unsigned> spin = 0;; spin.fetch_add(1, std::memory_order_relaxed)) {
            }
        // A failed fork returns -1, and passing that to kill later would signal every process this
        // user may signal.
        if (loop > 0) loops.push_back(loop);
    }

    std::vector<double> exits;
    int forced = 0, failed = 0, leftHidden = 0;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = runOnce(self, bundle, root, resolution, codec, at);
        if (!run) {
            ++failed;
            std::printf("run %d: no export to stop, or no end within a minute\n", i + 1);
            continue;
        }
        exits.push_back(run->toExit);
        forced += run->status != 0;
        leftHidden += run->hiddenLeft;
        std::printf("run %d: status %d, exit %.2f s after SIGTERM (event loop %.2f s, teardown %.2f s, then %s)%s, "
                    "load %s\n",
                    i + 1, run->status, run->toExit, run->toLoop, run->toFinish,
                    run->endedAtOnce ? "at once" : "exit handlers", run->hiddenLeft ? ", hidden file left" : "",
                    bench::loadAverage().c_str());
        // Shows each run as it ends, even when the output goes to a file or a pipe.
        std::fflush(stdout);
    }
    // All loops are killed before the first is waited for; they never end by themselves.
    for (pid_t loop : loops) ::kill(loop, SIGKILL);
    for (pid_t loop : loops) ::waitpid(loop, nullptr, 0);
    fs::remove_all(root);
    // The maximum below dereferences an iterator, so it needs at least one completed run.
    if (exits.empty()) return 1;
    std::printf("%s %s at %s s, %d busy loops: SIGTERM to exit median %.2f s, max %.2f s over %zu runs; %d ended not 0, "
                "%d left a hidden file, %d failed\n",
                resolution.c_str(), codec.c_str(), at.c_str(), busy, bench::median(exits),
                *std::max_element(exits.begin(), exits.end()), exits.size(), forced, leftHidden, failed);
    return 0;
}
