#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/support/LogLines.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "editor/app/shell/ProcessEnd.hpp"

namespace klipo {
namespace {

// What the child reports besides its status when it could not set itself up.
constexpr int kSetupFailed = 90;

// In a forked child: standard error is a pipe nobody reads, filled up, and a
// thread blocked writing to it holds its lock when the end comes. Standard
// output goes to `out` with a line still in its buffer.
[[noreturn]] void endBesideABlockedWriter(int out) {
    int full[2];
    if (::pipe(full) != 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(kSetupFailed);
    ::fcntl(full[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(full[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    if (::dup2(full[1], STDERR_FILENO) < 0) ::_exit(kSetupFailed);
    std::fputs("written before the end", stdout);
    std::thread([] { std::fputs("never read\n", stderr); }).detach();
    // The writer holds standard error's lock from before its write to after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::ftrylockfile(stderr) == 0) {
        ::funlockfile(stderr);
        if (std::chrono::steady_clock::now() > deadline) ::_exit(kSetupFailed);
        std::this_thread::yield();
    }
    ProcessEnd::now(7);
}

// A stream that cannot be written (its reader stopped, and a thread blocked
// on it holds its lock) must not keep the end from ending the process; what
// the other streams hold is still written.
TEST(ProcessEnd, EndsBesideAThreadBlockedOnAFullPipe) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The child would write out again what this process's buffers hold.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) endBesideABlockedWriter(out[1]);
    ::close(out[1]);
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(exited, 0);
    pollfd wanted{exited, POLLIN, 0};
    // Generous: the end itself waits at most its flush patience.
    const bool ended = ::poll(&wanted, 1, 30'000) == 1;
    ::close(exited);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string written;
    char bytes[256];
    for (ssize_t n; (n = ::read(out[0], bytes, sizeof bytes)) > 0;) written.append(bytes, std::size_t(n));
    ::close(out[0]);
    ASSERT_TRUE(ended) << "the process was still running 30 s after its end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(written, "written before the end");
}

// Log lines queued just before the end come out with the streams' buffers.
TEST(ProcessEndDeathTest, WritesOutTheLogLinesQueuedBeforeIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::queueABurstOfLines();
            ProcessEnd::now(0);
        },
        ::testing::ExitedWithCode(0), "line 1999\nthe last line before the end\n");
}

}  // namespace
}  // namespace klipo
