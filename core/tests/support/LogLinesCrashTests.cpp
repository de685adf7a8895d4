#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/LogLines.hpp"
#include "core/tests/support/LogLinesTesting.hpp"

namespace klipo {
namespace {

// A fault, and no undefined behaviour a sanitizer would catch before it: a
// write to a page that allows none.
void segmentationFault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

template <typename Thrown>
[[noreturn]] void throwIt(Thrown thrown) {
    throw thrown;
}

// An exception nobody catches: it leaves a function that throws none.
template <typename Thrown>
void throwUncaught(Thrown thrown) noexcept {
    throwIt(std::move(thrown));
}

// The ways a process crashes: each fatal signal, from a fault of its own or
// sent to it, and std::terminate.
struct Crash {
    const char* name;
    void (*end)();
};
const Crash kCrashes[] = {
    {"abort", [] { std::abort(); }},
    {"std::terminate", [] { std::terminate(); }},
    {"an uncaught exception", [] { throwUncaught(std::runtime_error("the reason")); }},
    {"a segmentation fault", &segmentationFault},
    {"an illegal instruction", [] { __builtin_trap(); }},
    {"a bus error", [] { ::raise(SIGBUS); }},
    {"a floating-point exception", [] { ::raise(SIGFPE); }},
};

// A crash leaves no core file behind from a test.
void noCoreFile() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Runs `lines` and then `crash` in a child forked from this process, with
// `stream` as its standard error: the child's wait status once it ended. One
// still running after the backstop is killed, and fails the test.
int crashAfter(int stream, const std::function<void()>& lines, void (*crash)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        noCoreFile();
        ::dup2(stream, STDERR_FILENO);
        lines();
        crash();
        std::_Exit(99);
    }
    int status = 0;
    if (child < 0) {
        ADD_FAILURE() << "no child";
        return status;
    }
    const int ended = int(::syscall(SYS_pidfd_open, child, 0));
    pollfd end{ended, POLLIN, 0};
    const int patience = int(std::chrono::milliseconds(testing::kLogLinesPatience).count());
    if (ended >= 0 && ::poll(&end, 1, patience) == 0) {
        ADD_FAILURE() << "the crashed child still ran after two minutes";
        ::kill(child, SIGKILL);
    }
    if (ended >= 0) ::close(ended);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A child's standard error of each kind it may be, and what reached it.
enum class StreamKind { file, pipe, terminal, socket };
const char* const kStreamNames[] = {"a file", "a pipe", "a terminal", "a socket"};
struct Stream {
    explicit Stream(StreamKind kind) : kind(kind) {
        int ends[2] = {-1, -1};
        switch (kind) {
            case StreamKind::file:
                ends[0] = ends[1] = ::memfd_create("standard error", MFD_CLOEXEC);
                break;
            case StreamKind::pipe:
                (void)::pipe2(ends, O_CLOEXEC);
                break;
            case StreamKind::terminal:
                if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) == 0) {
                    termios raw{};
                    ::tcgetattr(ends[1], &raw);
                    ::cfmakeraw(&raw);
                    ::tcsetattr(ends[1], TCSANOW, &raw);
                }
                break;
            case StreamKind::socket:
                (void)::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
                break;
        }
        ours = ends[0];
        childs = ends[1];
    }
    ~Stream() {
        if (childs != ours) ::close(childs);
        ::close(ours);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // From the child: a pipe fills up as one nobody reads, a terminal is
    // paused as by Ctrl+S.
    void stall() const {
        if (kind == StreamKind::terminal) {
            ::tcflow(childs, TCOOFF);
            return;
        }
        ::fcntl(childs, F_SETFL, O_NONBLOCK);
        const std::string page(4096, 'x');
        while (::write(childs, page.data(), page.size()) > 0) {
        }
        ::fcntl(childs, F_SETFL, 0);
    }

    // Once the child has ended: all it wrote or, from a terminal, whose
    // other end this holds, what came by the time `expected` bytes have.
    std::string received(std::size_t expected) {
        std::string held;
        char bytes[1 << 16];
        if (kind == StreamKind::file) {
            for (ssize_t n; (n = ::pread(ours, bytes, sizeof bytes, off_t(held.size()))) > 0;)
                held.append(bytes, std::size_t(n));
            return held;
        }
        if (kind != StreamKind::terminal) ::close(std::exchange(childs, -1));
        const int patience = int(std::chrono::milliseconds(testing::kLogLinesPatience).count());
        for (;;) {
            if (kind == StreamKind::terminal && held.size() >= expected) return held;
            pollfd ready{ours, POLLIN, 0};
            if (::poll(&ready, 1, patience) != 1) return held;
            const ssize_t n = ::read(ours, bytes, sizeof bytes);
            if (n <= 0) return held;
            held.append(bytes, std::size_t(n));
        }
    }

    const StreamKind kind;
    int ours = -1;
    int childs = -1;
};

// The line written just before a crash is the one that explains it: it
// reaches standard error every time, whatever the crash, and before the
// words of std::terminate.
TEST(LogLinesCrashTest, TheLineWrittenJustBeforeACrashArrives) {
    // Before, about one run in nine; --gtest_repeat counts more.
    constexpr int runs = 5;
    for (const Crash& crash : kCrashes) {
        SCOPED_TRACE(crash.name);
        int arrived = 0;
        for (int run = 0; run < runs; ++run) {
            const std::string line = "the line before " + std::string(crash.name) + ", run " + std::to_string(run);
            Stream stream(StreamKind::file);
            ASSERT_GE(stream.ours, 0);
            const int status = crashAfter(stream.childs, [&] { LogLines::standardError().write(line); }, crash.end);
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            if (stream.received(0).starts_with(line + "\n")) ++arrived;
        }
        EXPECT_EQ(arrived, runs);
    }
}

// Every other thread of this process waits from now on in a signal handler,
// for good, as on a machine too busy to run them. Each is stopped only once
// it sleeps in the kernel: the writer of lines then waits for more, and
// holds no lock.
void freezeOtherThreads() {
    static int frozen[2] = {-1, -1};
    if (::pipe(frozen) != 0) std::abort();
    struct sigaction freeze {};
    freeze.sa_handler = [](int) {
        (void)!::write(frozen[1], "f", 1);
        for (;;) ::pause();
    };
    ::sigaction(SIGUSR1, &freeze, nullptr);
    const auto self = pid_t(::syscall(SYS_gettid));
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) std::abort();
    for (dirent* task; (task = ::readdir(tasks)) != nullptr;) {
        const pid_t thread = std::atoi(task->d_name);
        if (thread <= 0 || thread == self) continue;
        const std::string stat = "/proc/self/task/" + std::to_string(thread) + "/stat";
        for (;;) {
            std::ifstream file(stat);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const std::size_t name = text.rfind(')');
            if (name != std::string::npos && text.compare(name, 3, ") S") == 0) break;
            std::this_thread::yield();
        }
        ::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR1);
        char byte = 0;
        if (::read(frozen[0], &byte, 1) != 1) std::abort();
    }
    ::closedir(tasks);
}

// The line comes out even when the thread that writes the lines gets no
// time to run before the process ends, on every kind of stream.
TEST(LogLinesCrashTest, TheLineArrivesThoughTheWriterCannotRun) {
    for (const StreamKind kind : {StreamKind::file, StreamKind::pipe, StreamKind::terminal, StreamKind::socket}) {
        SCOPED_TRACE(kStreamNames[int(kind)]);
        Stream stream(kind);
        ASSERT_GE(stream.childs, 0);
        const auto writeThem = [] {
            LogLines::standardError().write("an earlier line");
            LogLines::standardError().flush(LogLines::Clock::now() + testing::kLogLinesPatience);
            freezeOtherThreads();
            LogLines::standardError().write("the line before the crash");
        };
        const int status = crashAfter(stream.childs, writeThem, [] { std::abort(); });
        EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
        const std::string sent = "an earlier line\nthe line before the crash\n";
        EXPECT_EQ(stream.received(sent.size()), sent);
    }
}

// A full pipe that a crash empties of what filled it before it goes on, as
// a reader that stopped might start again just then: its reading end, and
// how much filled it.
int fullPipeReader = -1;
int fullPipeFilling = 0;

void abortOnceThePipeIsEmptied() {
    // Put in place after the log lines' own, so it runs first and then goes
    // on to theirs.
    static struct sigaction logLines;
    struct sigaction empty {};
    empty.sa_handler = [](int signal) {
        // No more than the filling: the lines that follow it are the test's.
        static char bytes[4096];
        for (int left = fullPipeFilling; left > 0;) {
            const ssize_t n = ::read(fullPipeReader, bytes, std::min<std::size_t>(sizeof bytes, std::size_t(left)));
            if (n <= 0) break;
            left -= int(n);
        }
        ::sigaction(signal, &logLines, nullptr);
        ::raise(signal);
    };
    ::sigaction(SIGABRT, &empty, &logLines);
    std::abort();
}

// A stream that takes nothing more keeps a crash waiting no longer than an
// exit, even while the crashed thread itself writes to it: a fatal signal
// (all take the same way), and std::terminate, which has words of its own to
// say, with an exception or without.
TEST(LogLinesCrashTest, AStalledStreamKeepsNoCrashWaiting) {
    const Crash crashes[] = {kCrashes[0], kCrashes[1], kCrashes[2]};
    for (const Crash& crash : crashes)
        for (const StreamKind kind : {StreamKind::pipe, StreamKind::terminal}) {
            SCOPED_TRACE(std::string(crash.name) + " on " + kStreamNames[int(kind)]);
            Stream stream(kind);
            ASSERT_GE(stream.childs, 0);
            const auto writeThem = [&] {
                LogLines::standardError().write("an earlier line");
                LogLines::standardError().flush(LogLines::Clock::now() + testing::kLogLinesPatience);
                stream.stall();
                freezeOtherThreads();
                LogLines::standardError().write("never read");
            };
            const int status = crashAfter(stream.childs, writeThem, crash.end);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
        }
}

// std::terminate says what was thrown, as the standard library would, after
// the lines written before it, and then aborts.
TEST(LogLinesCrashTest, TheWordsOfStdTerminateFollowTheLines) {
    struct Case {
        const char* what;
        void (*end)();
        std::string words;
    };
    const Case cases[] = {
        {"a standard exception", [] { throwUncaught(std::runtime_error("the reason")); },
         "terminate called after throwing an instance of 'std::runtime_error'\n  what():  the reason\n"},
        {"the program's own error", [] { throwUncaught(Failure("it failed")); },
         "terminate called after throwing an instance of 'klipo::Failure'\n  what():  it failed\n"},
        {"an int", [] { throwUncaught(42); }, "terminate called after throwing an instance of 'int'\n"},
        {"no exception", [] { std::terminate(); }, "terminate called without an active exception\n"},
    };
    for (const Case& c : cases)
        for (const StreamKind kind : {StreamKind::pipe, StreamKind::file}) {
            SCOPED_TRACE(std::string(c.what) + " on " + kStreamNames[int(kind)]);
            Stream stream(kind);
            ASSERT_GE(stream.childs, 0);
            const int status = crashAfter(
                stream.childs, [] { LogLines::standardError().write("the line before"); }, c.end);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
            const std::string sent = "the line before\n" + c.words;
            EXPECT_EQ(stream.received(sent.size()), sent);
        }
}

// Every line still queued as the process crashes comes out, whole and in
// order: here all of them, behind a stream that took none before.
TEST(LogLinesCrashTest, LinesStillQueuedAtACrashComeOutInOrder) {
    testing::Pipe stream;
    stream.fill();
    fullPipeReader = stream.reader();
    ASSERT_EQ(::ioctl(stream.reader(), FIONREAD, &fullPipeFilling), 0);
    // Several pieces, and less than the emptied pipe takes with nobody
    // reading.
    std::vector<std::string> lines;
    std::string sent;
    for (int i = 0; i < 100; ++i) {
        lines.push_back("line " + std::to_string(i) + " " + std::string(400, '.'));
        sent += lines.back() + "\n";
    }
    const auto writeThem = [&] {
        for (const std::string& line : lines) LogLines::standardError().write(line);
    };
    const int status = crashAfter(stream.writer(), writeThem, &abortOnceThePipeIsEmptied);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    const std::string received = stream.drain();
    EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size() << ", ending "
                                  << received.substr(received.size() - std::min<std::size_t>(received.size(), 80));
}

// A crash with lines ends the process as it would have without them: the
// same signal, or the same sanitizer report. Each without runs in a process
// of its own that never wrote a line.
TEST(LogLinesCrashDeathTest, ACrashEndsAsItWouldHaveWithoutLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Crash& crash : kCrashes) {
        SCOPED_TRACE(crash.name);
        int without = -1;
        int with = -2;
        EXPECT_EXIT(
            {
                noCoreFile();
                crash.end();
            },
            [&](int status) {
                without = status;
                return true;
            },
            "");
        EXPECT_EXIT(
            {
                noCoreFile();
                LogLines::standardError().write("a line");
                crash.end();
            },
            [&](int status) {
                with = status;
                return true;
            },
            "a line\n");
        EXPECT_TRUE(WIFSIGNALED(without)) << "status " << without;
        EXPECT_EQ(with, without);
    }
}

// A handler the program put in place before its first line still runs, after
// the lines, and the crash ends as it would have.
TEST(LogLinesCrashDeathTest, AFatalSignalStillReachesTheHandlerThatWasThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            noCoreFile();
            struct sigaction own {};
            own.sa_handler = [](int signal) {
                constexpr char said[] = "the program's own handler\n";
                (void)!::write(STDERR_FILENO, said, sizeof said - 1);
                ::signal(signal, SIG_DFL);
                ::raise(signal);
            };
            ::sigaction(SIGSEGV, &own, nullptr);
            LogLines::standardError().write("a line");
            segmentationFault();
        },
        ::testing::KilledBySignal(SIGSEGV), "a line\nthe program's own handler\n");
}

}  // namespace
}  // namespace klipo
