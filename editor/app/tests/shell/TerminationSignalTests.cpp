#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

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

TEST(TerminationSignal, EachSignalArrivesOnTheEventLoopAlsoForALaterOne) {
    for (int round = 0; round < 2; ++round) {
        TerminationSignal signal;
        int received = 0;
        QObject::connect(&signal, &TerminationSignal::received, [&] { ++received; });
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(testing::waitUntil([&] { return received == 1; }, std::chrono::seconds(30))) << round;
    }
}

// Once no event loop runs (main's teardown), a SIGTERM ends the process
// when the teardown still runs after its grace, and not when it ends first.
TEST(TerminationSignal, InTheTeardownASignalEndsWhatOutlastsItsGrace) {
    {
        std::promise<void> ended;
        TerminationSignal signal;
        signal.setTeardownEndForTesting([&ended] { ended.set_value(); });
        signal.outlastEventLoop(std::chrono::milliseconds(50));
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    std::atomic<bool> ended = false;
    {
        TerminationSignal signal;
        signal.setTeardownEndForTesting([&ended] { ended = true; });
        signal.outlastEventLoop(std::chrono::minutes(10));
        ASSERT_EQ(::raise(SIGTERM), 0);
    }
    EXPECT_FALSE(ended);
}

// The watcher's end keeps what the program wrote: a line still in standard
// output's buffer reaches its file or pipe (here the death test's capture).
TEST(TerminationSignalDeathTest, TheTeardownsEndWritesOutWhatWasBuffered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            // No line end: held in the buffer whether standard output is
            // a terminal, a pipe or a file.
            std::fputs("written before the end", stdout);
            TerminationSignal signal;
            signal.outlastEventLoop(std::chrono::milliseconds(50));
            ::raise(SIGTERM);
            for (;;) ::pause();
        },
        ::testing::ExitedWithCode(0), "written before the end");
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
