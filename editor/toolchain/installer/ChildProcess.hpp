#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace klipo {

// One run of a program with an argument vector; no shell is involved, so an
// argument with blanks or quotes is one argument. Standard input is
// /dev/null; standard output and standard error are discarded unless they
// are captured.
struct ChildRun {
    std::filesystem::path program;  // absolute; never looked up on PATH
    std::vector<std::string> arguments;
    bool captureOutput = false;
    // A child that prints more is stopped and its run fails.
    std::size_t outputCap = 4096;
    // Standard error is kept for a reason to show: only its last `errorCap`
    // bytes, and more fails nothing.
    bool captureError = false;
    std::size_t errorCap = 4096;
    // Zero waits as long as the child runs; otherwise the child is killed.
    std::chrono::milliseconds timeout{0};

    bool operator==(const ChildRun&) const = default;
};

struct ChildExit {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    bool outputOverflowed = false;
    int status = -1;
    std::string output;
    std::string error;

    // Started, ended on its own with status 0, output within the cap.
    bool succeeded() const { return started && !timedOut && !crashed && !outputOverflowed && status == 0; }
};

class ChildProcessRunner {
public:
    virtual ~ChildProcessRunner() = default;
    virtual ChildExit run(const ChildRun& run) = 0;
};

// Runs children with QProcess on a worker thread. Called on the
// application's main thread it keeps the event loop turning while it waits,
// so the interface stays live; elsewhere it simply blocks.
class QtChildProcessRunner : public ChildProcessRunner {
public:
    ChildExit run(const ChildRun& run) override;
};

// Runs `job` on a worker thread and waits for it as the runner above does.
// Exceptions thrown by the job are rethrown here.
void awaitOffMainThread(const std::function<void()>& job);

}  // namespace klipo
