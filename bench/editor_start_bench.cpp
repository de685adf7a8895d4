// Start-up of the editor application: from process start to the first
// painted welcome screen, and a second launch that hands a composition to
// the running editor and exits. Runs offscreen in a private home and
// runtime folder:
//   klipo_bench_editor_start <path to KlipoEditor> <a .klipocomp bundle>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLocalSocket>

#include "bench/BenchSupport.hpp"
#include "editor/app/shell/LaunchForwarding.hpp"
#include "editor/app/views/ContentView.hpp"
#include "editor/app/views/KlipoEditorApp.hpp"
#include "editor/app/views/WelcomeView.hpp"
#include "editor/design/PlatformLook.hpp"

namespace fs = std::filesystem;
using namespace klipo;
using bench::Clock;

namespace {

// The painting child and the measuring parent both use this clock, so their readings can be
// subtracted.
double nowSec() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Child mode: the application as main.cpp starts it, writing the monotonic
// time of the welcome screen's first paint to `out`.
int paintOnce(int argc, char** argv, const std::string& out) {
    QApplication app(argc, argv);
    PlatformLook::install(app);
    KlipoEditorApp::Options options;
    options.socketPath = LaunchForwarding::socketPath();
    KlipoEditorApp editor(std::move(options));
    // Watches the welcome view from outside. A filter sees an event before its target does, so the
    // time is taken as the paint event arrives.
    struct PaintWatch : QObject {
        std::string out;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                // The temporary stream closes at the end of the statement, so the file is complete
                // before the exit is requested.
                std::ofstream(out) << std::to_string(nowSec()) << "\n";
                // Queued, so the event loop gets the exit only after the current event has been
                // handled.
                QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            }
            // Letting the event through means the view still paints as usual.
            return false;
        }
    } watch;
    watch.out = out;
    // Installed before the window is shown, so the first paint cannot slip past.
    editor.content().welcome().installEventFilter(&watch);
    editor.showWindow();
    return app.exec();
}

// The returned pointers lead into `storage`, which must outlive them and stay unchanged; the
// closing null marks the end of the list for posix_spawn.
std::vector<char*> environment(std::vector<std::string>& storage) {
    std::vector<char*> env;
    for (auto& s : storage) env.push_back(s.data());
    env.push_back(nullptr);
    return env;
}

// Starts a program with exactly this environment and its output discarded. `args` is taken by
// value so that argv can point into its strings until posix_spawn returns. args[0] is used as a
// path, without a search through PATH. Failure gives -1, which waitOk turns into false.
pid_t spawn(std::vector<std::string> args, std::vector<std::string>& envStorage) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = environment(envStorage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The pid is tested first because waitpid(-1) would wait for any child, and so could reap the
// wrong one. An end by a signal counts as failure just like a nonzero exit code.
bool waitOk(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the usage check, since a normal call has three arguments as well.
    if (argc == 3 && std::string(argv[1]) == "--paint-once") return paintOnce(argc, argv, argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: klipo_bench_editor_start <KlipoEditor> <bundle.klipocomp>\n");
        return 2;
    }
    const std::string editor = fs::absolute(argv[1]).string();
    const std::string bundle = fs::absolute(argv[2]).string();
    const std::string self = fs::canonical("/proc/self/exe").string();

    const fs::path root = fs::temp_directory_path() / ("klipo-start-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    // The runtime directory is left open to its owner alone, whatever the umask.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = {"HOME=" + (root / "home").string(),
                                    "XDG_CONFIG_HOME=" + (root / "home" / ".config").string(),
                                    "XDG_RUNTIME_DIR=" + (root / "run").string(), "QT_QPA_PLATFORM=offscreen",
                                    "PATH=/usr/bin:/bin"};

    std::vector<double> painted;
    for (int i = 0; i < 7; ++i) {
        const std::string out = (root / "painted").string();
        // A leftover file would hand this run the time of the previous one.
        fs::remove(out);
        // Read before the spawn, so creating and loading the process is part of the figure.
        const double start = nowSec();
        if (!waitOk(spawn({self, "--paint-once", out}, env))) {
            std::fprintf(stderr, "the editor did not start\n");
            return 1;
        }
        double at = 0;
        std::ifstream(out) >> at;
        // A start at 100.00 and a paint at 100.25 give 0.25 s, printed below as 250 ms.
        painted.push_back(at - start);
    }
    std::printf("start to painted welcome (process start, offscreen): median %.0f ms, max %.0f ms over %zu runs\n",
                bench::median(painted) * 1000, *std::max_element(painted.begin(), painted.end()) * 1000,
                painted.size());

    // The running editor: the program itself, listening at the private socket.
    const pid_t first = spawn({editor}, env);
    // The appearance of this file is taken as the sign that the first editor listens; the loop
    // looks for it every 2 ms, for up to 10 s.
    const std::string socket = (root / "run" / "klipo-editor").string();
    const Clock::time_point listening = Clock::now();
    while (!fs::exists(socket) && bench::since(listening) < 10) usleep(2000);
    // The loop ends both on success and on the time limit, so the file has to be checked once
    // more.
    if (!fs::exists(socket)) {
        std::fprintf(stderr, "the first editor never listened\n");
        kill(first, SIGTERM);
        return 1;
    }
    std::vector<double> handOver;
    for (int i = 0; i < 9; ++i) {
        // Each launch finds the editor idle again, as a person's would: the
        // composition the last one handed over has opened by then.
        usleep(400'000);
        // Taken after the pause, which therefore does not count towards the launch.
        const Clock::time_point t = Clock::now();
        if (!waitOk(spawn({editor, bundle}, env))) {
            std::fprintf(stderr, "a second launch failed\n");
            // The launches measured so far are kept, and the final line prints how many there
            // were.
            break;
        }
        handOver.push_back(bench::since(t));
    }
    // The first editor is stopped and reaped before its home and runtime folder are deleted.
    kill(first, SIGTERM);
    waitpid(first, nullptr, 0);
    fs::remove_all(root);
    // Without a single measured launch there is no maximum to dereference.
    if (handOver.empty()) return 1;
    std::printf("second launch hands over and exits: median %.0f ms, max %.0f ms over %zu runs\n",
                bench::median(handOver) * 1000, *std::max_element(handOver.begin(), handOver.end()) * 1000,
                handOver.size());
    return 0;
}
