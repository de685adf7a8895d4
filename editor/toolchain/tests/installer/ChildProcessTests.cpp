#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>

#include "core/support/ChildEnvironment.hpp"
#include "core/support/Failure.hpp"
#include "editor/toolchain/installer/ChildProcess.hpp"
#include "editor/toolchain/tests/support/ToolchainTesting.hpp"

namespace klipo {

using namespace klipo::testing;

namespace {

fs::path script(Sandbox& sandbox, const std::string& name, const std::string& body) {
    fs::path path = sandbox.root.path() / name;
    writeFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
}

// Gone, or a zombie nobody reaped yet: either way no longer running.
bool stillRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state)) return false;
    return state != "Z" && state != "X";
}

// A killed process is gone a moment after the signal, later on a busy machine.
bool stopsSoon(pid_t pid) {
    for (int i = 0; i < 500 && stillRunning(pid); ++i) QThread::msleep(10);
    return !stillRunning(pid);
}

}  // namespace

TEST(ChildProcess, ArgumentsReachTheProgramOneByOneWithoutAShell) {
    Sandbox sandbox;
    fs::path tool = sandbox.root.path() / "klipo";
    writeFile(tool, fakeToolScript(sandbox.toolLog, ""), 0755);
    const std::vector<std::string> arguments{"a b", "it's", "\"quoted\"", "$(touch pwned)", "; rm -rf x", ""};
    ChildRun run{tool, arguments};
    ChildExit exit = QtChildProcessRunner().run(run);
    EXPECT_TRUE(exit.succeeded());
    EXPECT_EQ(loggedRuns(sandbox.toolLog), std::vector<std::vector<std::string>>{arguments});
    EXPECT_FALSE(fs::exists(sandbox.root.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ChildProcess, ReportsStatusOutputAndTheInputItWasGiven) {
    Sandbox sandbox;
    QtChildProcessRunner runner;
    struct Case {
        const char* what;
        std::string body;
        bool succeeded;
        int status;
        std::string output;
    };
    const Case cases[] = {
        // Standard input is /dev/null: a read ends at once instead of waiting.
        {"reads its input", "read line; printf '[%s]' \"$line\"\n", true, 0, "[]"},
        {"fails", "printf partial; exit 3\n", false, 3, "partial"},
        {"writes to standard error only", "echo oops >&2\n", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRun run{script(sandbox, "child", c.body), {}};
        run.captureOutput = true;
        ChildExit exit = runner.run(run);
        EXPECT_TRUE(exit.started);
        EXPECT_EQ(exit.succeeded(), c.succeeded);
        EXPECT_EQ(exit.status, c.status);
        EXPECT_EQ(exit.output, c.output);
    }
    ChildExit missing = runner.run(ChildRun{sandbox.root.path() / "no-such-tool", {}});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.succeeded());
}

// A child gets the environment the user gave this program: not what it set
// for its own sake, and the user's own value where they had set one.
TEST(ChildProcess, TheChildGetsTheUsersEnvironment) {
    ::unsetenv("KLIPO_TEST_OURS");
    ChildEnvironment::setForThisProcess("KLIPO_TEST_OURS", "ours");
    ::setenv("KLIPO_TEST_USERS", "theirs", 1);
    ChildEnvironment::setForThisProcess("KLIPO_TEST_USERS", "ours");
    QtChildProcessRunner runner;
    const auto seen = [&](const std::string& name) {
        ChildRun run{"/usr/bin/printenv", {name}};
        run.captureOutput = true;
        const ChildExit exit = runner.run(run);
        EXPECT_TRUE(exit.started);
        // printenv fails for a variable it does not have.
        return exit.succeeded() ? exit.output : std::string("(not set)");
    };
    EXPECT_EQ(seen("KLIPO_TEST_OURS"), "(not set)");
    EXPECT_EQ(seen("KLIPO_TEST_USERS"), "theirs\n");
}

TEST(ChildProcess, OutputBeyondTheCapFailsTheRun) {
    Sandbox sandbox;
    ChildRun run{script(sandbox, "chatty", "yes 0.5.4 | head -c 100000\n"), {}};
    run.captureOutput = true;
    run.outputCap = 4096;
    ChildExit exit = QtChildProcessRunner().run(run);
    EXPECT_TRUE(exit.outputOverflowed);
    EXPECT_FALSE(exit.succeeded());
}

// Standard error is kept only when asked for, and then only its end, where
// a program says why it stopped; much of it fails nothing.
TEST(ChildProcess, KeepsTheEndOfStandardErrorWhenAsked) {
    Sandbox sandbox;
    QtChildProcessRunner runner;
    struct Case {
        const char* what;
        std::string body;
        bool capture;
        std::size_t cap;
        std::string error;
    };
    const Case cases[] = {
        {"not asked", "echo why >&2\nexit 1\n", false, 4096, ""},
        {"a reason", "echo out\necho first >&2\necho 'the reason' >&2\nexit 1\n", true, 4096, "first\nthe reason\n"},
        {"more than the cap", "yes noise | head -n 20000 >&2\necho 'the reason' >&2\nexit 1\n", true, 16,
         "oise\nthe reason\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildRun run{script(sandbox, "child", c.body), {}};
        run.captureError = c.capture;
        run.errorCap = c.cap;
        ChildExit exit = runner.run(run);
        EXPECT_TRUE(exit.started);
        EXPECT_FALSE(exit.outputOverflowed);
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(exit.output, "");
        EXPECT_EQ(exit.error, c.error);
    }
}

TEST(ChildProcess, AHangingChildAndWhatItStartedAreStoppedAtTheTimeOut) {
    Sandbox sandbox;
    fs::path pidFile = sandbox.root.path() / "grandchild.pid";
    ChildRun run{script(sandbox, "hangs", "sleep 30 &\necho $! > '" + pidFile.string() + "'\nwait\n"), {}};
    run.captureOutput = true;
    run.timeout = std::chrono::milliseconds(500);
    ChildExit exit = QtChildProcessRunner().run(run);
    EXPECT_TRUE(exit.timedOut);
    EXPECT_FALSE(exit.succeeded());
    // On a very busy machine the shell may not have got that far.
    std::string grandchild = fs::exists(pidFile) ? readText(pidFile) : "";
    if (!grandchild.empty()) {
        EXPECT_TRUE(stopsSoon(std::stoi(grandchild)));
    }
}

TEST(ChildProcess, WaitingOnTheMainThreadKeepsItsEventLoopTurning) {
    std::atomic<bool> timerFired{false};
    bool ranOffMainThread = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    awaitOffMainThread([&] {
        ranOffMainThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        // The timer can only fire while the main thread turns its loop.
        for (int i = 0; i < 5000 && !timerFired; ++i) QThread::msleep(1);
    });
    EXPECT_TRUE(ranOffMainThread);
    EXPECT_TRUE(timerFired);
    EXPECT_THROW(awaitOffMainThread([] { throw Failure("job failed"); }), Failure);
}

}  // namespace klipo
