#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// The ways a process crashes: each fatal signal, from a fault of its own or
// sent to it, and std::terminate.
struct Crash {
    const char* name;
    void (*end)();
};
const Crash kCrashes[] = {
    {"abort", [] { std::abort(); }},
    {"std::terminate", [] { std::terminate(); }},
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

// A child forked from this process: `lines` go to its standard error, a pipe
// this process reads, and then it crashes. With `slowReader` the pipe starts
// full and is read only once the child has queued its lines, so that most of
// them are still queued as it crashes. What arrived, and its wait status.
struct Crashed {
    std::string received;
    int status = 0;
};
Crashed crashAfter(const std::function<void()>& lines, void (*crash)(), bool slowReader = false) {
    testing::Pipe stream;
    testing::Pipe queued;
    if (slowReader) stream.fill();
    const pid_t child = ::fork();
    if (child == 0) {
        noCoreFile();
        ::dup2(stream.writer(), STDERR_FILENO);
        lines();
        (void)!::write(queued.writer(), "q", 1);
        crash();
        std::_Exit(99);
    }
    Crashed crashed;
    if (child < 0) {
        ADD_FAILURE() << "no child";
        return crashed;
    }
    ::close(std::exchange(stream.ends[1], -1));
    ::close(std::exchange(queued.ends[1], -1));
    // A byte once the lines are queued, or the end of the pipe should the
    // child never get that far.
    char byte = 0;
    while (::read(queued.reader(), &byte, 1) < 0 && errno == EINTR) {
    }
    char bytes[1 << 16];
    for (ssize_t n; (n = ::read(stream.reader(), bytes, sizeof bytes)) != 0;)
        if (n > 0) crashed.received.append(bytes, std::size_t(n));
        else if (errno != EINTR) break;
    ::waitpid(child, &crashed.status, 0);
    crashed.received.erase(0, std::min(crashed.received.find_first_not_of('x'), crashed.received.size()));
    return crashed;
}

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
            const Crashed crashed = crashAfter([&] { LogLines::standardError().write(line); }, crash.end);
            ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
            if (crashed.received.starts_with(line + "\n")) ++arrived;
        }
        EXPECT_EQ(arrived, runs);
    }
}

// Lines still queued for a slow reader as the process crashes come out too,
// every one whole and in order.
TEST(LogLinesCrashTest, LinesQueuedForASlowReaderComeOutBeforeTheCrash) {
    // Twice what a pipe holds: most are still queued at the crash, and a
    // loaded machine still writes them well within the patience.
    std::vector<std::string> lines;
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        lines.push_back("line " + std::to_string(i) + " " + std::string(400, '.'));
        sent += lines.back() + "\n";
    }
    const auto writeThem = [&] {
        for (const std::string& line : lines) LogLines::standardError().write(line);
    };
    const Crashed crashed = crashAfter(writeThem, [] { std::terminate(); }, true);
    EXPECT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
    EXPECT_TRUE(crashed.received.starts_with(sent + "terminate called"))
        << crashed.received.size() << " bytes of " << sent.size() << ", ending "
        << crashed.received.substr(crashed.received.size() - std::min<std::size_t>(crashed.received.size(), 80));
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

// A stream nobody reads keeps a crash waiting no longer than an exit.
TEST(LogLinesCrashDeathTest, AStalledStreamKeepsNoCrashWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            noCoreFile();
            testing::Pipe pipe;
            pipe.fill();
            ::dup2(pipe.writer(), STDERR_FILENO);
            LogLines::standardError().write("never read");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace klipo
