#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "core/support/HeldFiles.hpp"
#include "core/tests/support/FileTesting.hpp"
#include "editor/app/shell/TerminationSignal.hpp"
#include "editor/app/tests/support/AppTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

// The write ends of the pipes whose both ends this process holds, each with
// the pipe it belongs to. Pipes handed down by whoever started the test (its
// output, a job server) are left out: their reader may be gone.
std::map<int, std::string> pipeWriteEnds() {
    std::map<int, std::string> writeEnds;
    std::set<std::string> readPipes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with("pipe:")) continue;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) continue;
        if ((flags & O_ACCMODE) == O_WRONLY) writeEnds.emplace(fd, target);
        if ((flags & O_ACCMODE) == O_RDONLY) readPipes.insert(target);
    }
    std::erase_if(writeEnds, [&](const auto& end) { return !readPipes.contains(end.second); });
    return writeEnds;
}

// Stands in for the process's end: counts each, and lets a test wait for
// them. Shared, as a deadline may outlast its TerminationSignal.
class Ends {
public:
    std::function<void()> standIn() {
        return [state = state_] {
            std::lock_guard lock(state->mutex);
            ++state->count;
            state->changed.notify_all();
        };
    }
    int count() const {
        std::lock_guard lock(state_->mutex);
        return state_->count;
    }
    // True once `count` ends have come; waits up to 30 s.
    bool waitFor(int count) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->count >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A TerminationSignal whose end is a stand-in, counting what it delivers.
struct Watched {
    explicit Watched(std::chrono::milliseconds grace) : signal(nullptr, grace) {
        signal.setEndForTesting(ends.standIn());
        QObject::connect(&signal, &TerminationSignal::received, [this] { ++received; });
    }
    Ends ends;
    TerminationSignal signal;
    int received = 0;
};

TEST(TerminationSignal, EachSignalArrivesOnTheEventLoopAlsoForALaterOne) {
    for (int round = 0; round < 2; ++round) {
        Watched watched(std::chrono::minutes(10));
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(testing::waitUntil([&] { return watched.received == 1; }, std::chrono::seconds(30))) << round;
        EXPECT_EQ(watched.ends.count(), 0) << round;
    }
}

// The event loop may never run again (its thread blocked writing a log line
// to a pipe nobody reads): a SIGTERM still ends the process, its grace after,
// and asks for the orderly end should the loop turn again.
TEST(TerminationSignal, ASignalEndsTheProcessWhileItsEventLoopIsBlocked) {
    Watched watched(std::chrono::milliseconds(50));
    ASSERT_EQ(::raise(SIGTERM), 0);
    // This thread is the event loop's, and it waits here instead of turning.
    EXPECT_TRUE(watched.ends.waitFor(1)) << "the signal was still unanswered 30 s on";
    EXPECT_EQ(watched.received, 0);
    EXPECT_TRUE(testing::waitUntil([&] { return watched.received == 1; }, std::chrono::seconds(30)));
}

// A second SIGTERM ends at once; in main's teardown, where no event loop
// runs, none is delivered, not even one that came before; and a deadline
// that runs outlasts its TerminationSignal (the statics' teardown).
TEST(TerminationSignal, TheDeadlineHoldsWhateverComesAfterTheSignal) {
    {
        Watched watched(std::chrono::minutes(10));
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(watched.ends.waitFor(1)) << "a second signal did not end at once";
    }
    {
        Watched watched(std::chrono::milliseconds(50));
        ASSERT_EQ(::raise(SIGTERM), 0);
        watched.signal.outlastEventLoop();
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(watched.ends.waitFor(1));
        QCoreApplication::processEvents();
        EXPECT_EQ(watched.received, 0);
    }
    std::optional<Watched> watched(std::in_place, std::chrono::milliseconds(50));
    const Ends ends = watched->ends;
    ASSERT_EQ(::raise(SIGTERM), 0);
    watched.reset();
    EXPECT_TRUE(ends.waitFor(1)) << "the deadline went with its TerminationSignal";
}

// Signals, teardowns and the deadlines between them, in many seeded orders:
// nothing waits for good, each run with a signal ends at least once and
// never more often than it had signals, and one without ends never.
TEST(TerminationSignal, SignalsAndTeardownsInAnyOrder) {
    std::mt19937 random(20240611);
    struct Run {
        Ends ends;
        int raised = 0;
    };
    std::vector<Run> runs(200);
    for (Run& run : runs) {
        Watched watched(std::chrono::milliseconds(std::uniform_int_distribution(0, 3)(random)));
        run.ends = watched.ends;
        run.raised = std::uniform_int_distribution(0, 3)(random);
        for (int i = 0; i < run.raised; ++i) {
            for (int turns = std::uniform_int_distribution(0, 200)(random); turns > 0; --turns) std::this_thread::yield();
            if (std::bernoulli_distribution(0.3)(random)) watched.signal.outlastEventLoop();
            ASSERT_EQ(::raise(SIGTERM), 0);
        }
        if (std::bernoulli_distribution(0.5)(random)) QCoreApplication::processEvents();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].raised > 0) {
            EXPECT_TRUE(runs[i].ends.waitFor(1)) << "run " << i;
        }
        EXPECT_LE(runs[i].ends.count(), runs[i].raised) << "run " << i;
    }
}

// The watcher's end keeps what the program wrote: a line still in standard
// output's buffer reaches its file or pipe (here the death test's capture).
TEST(TerminationSignalDeathTest, TheSignalsEndWritesOutWhatWasBuffered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            // No line end: held in the buffer whether standard output is
            // a terminal, a pipe or a file.
            std::fputs("written before the end", stdout);
            TerminationSignal signal(nullptr, std::chrono::milliseconds(50));
            ::raise(SIGTERM);
            // The event loop's thread, never to turn again.
            for (;;) ::pause();
        },
        ::testing::ExitedWithCode(TerminationSignal::forcedEndStatus), "written before the end");
}

// A folder whose locks fail (NFS without a lock service).
int noLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

using testing::namesIn;

// In a forked child: the hidden files of a save and an export under way in
// `folder` (the export's mux where locks fail, with its record), then
// `terms` SIGTERMs while the event loop's thread never turns again.
[[noreturn]] void cutShortBy(int terms, std::chrono::milliseconds grace, const fs::path& folder) {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, STDERR_FILENO);
    std::optional<HeldFile> save, visual, muxed;
    try {
        save.emplace(HeldFile::beside(folder / "composition.json"));
        visual.emplace(HeldFile::create(folder / ".klipo-visual-demo.mp4"));
        setFileLockFunctionForTesting(noLocks);
        muxed.emplace(HeldFile::create(folder / ".klipo-muxed-demo.mp4"));
    } catch (const fs::filesystem_error&) {
        ::_exit(90);
    }
    TerminationSignal signal(nullptr, grace);
    for (int i = 0; i < terms; ++i) ::raise(SIGTERM);
    for (;;) ::pause();
}

// An end that the signal forces, as its grace runs out or at a second
// signal, exits with 143, as a process that SIGTERM itself ended, and the
// hidden files of the save and the export it cut short go with it.
TEST(TerminationSignal, AForcedEndExitsAsTheSignalWouldAndLeavesNoHiddenFile) {
    const fs::path folder = fs::temp_directory_path() / ("termination-forced-" + std::to_string(::getpid()));
    struct Case {
        const char* what;
        int terms;
        std::chrono::milliseconds grace;
    };
    const Case cases[] = {{"the grace ran out", 1, std::chrono::milliseconds(50)},
                          {"a second signal", 2, std::chrono::minutes(10)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) cutShortBy(c.terms, c.grace, folder);
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(exited, 0);
        pollfd wanted{exited, POLLIN, 0};
        // Generous: the end itself waits at most ProcessEnd's patience.
        const bool ended = ::poll(&wanted, 1, 60'000) == 1;
        ::close(exited);
        if (!ended) ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(ended) << "still running a minute on";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 143);
        EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    }
    fs::remove_all(folder);
}

// A handler already running on another thread when its TerminationSignal
// goes still writes the number it read: that number must never come to
// name a file the program opens afterwards.
TEST(TerminationSignal, TheDescriptorAHandlerWritesNeverNamesAnotherFileOnceItGoes) {
    std::map<int, std::string> ends;
    {
        TerminationSignal signal;
        ends = pipeWriteEnds();
    }
    ASSERT_FALSE(ends.empty());
    const fs::path folder = fs::temp_directory_path() / ("termination-signal-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<int> opened;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::open((folder / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        opened.push_back(fd);
        EXPECT_EQ(ends.count(fd), 0u) << "a file got the number " << fd;
    }
    for (const auto& [fd, pipe] : ends) {
        const char byte = 1;
        // What the late handler does; it must reach the pipe, not a file.
        EXPECT_EQ(::write(fd, &byte, 1), 1) << fd;
        EXPECT_EQ(pipeWriteEnds().count(fd) ? pipeWriteEnds().at(fd) : std::string(), pipe);
    }
    for (int fd : opened) ::close(fd);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::file_size(folder / std::to_string(i)), 0u) << i;
    fs::remove_all(folder);
}

}  // namespace
}  // namespace klipo
