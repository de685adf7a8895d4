#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace klipo {

// Lines for one stream (standard error, standard output) that never keep
// their writer waiting. A caller only appends its line to a bounded queue
// under a short lock; a thread of the stream's own does the writes, so a
// reader that stopped reading (a full pipe, a paused terminal) holds up that
// thread alone. A line that finds the queue full is dropped and counted, and
// the count is said on a line of its own before the next line that goes.
// Lines keep their order and never run into each other.
//
// Every line the program writes goes through standardError() or
// standardOutput(); the editor sends Qt's messages there too, and the media
// layer FFmpeg's.
class LogLines {
public:
    using Clock = std::chrono::steady_clock;

    // What the queue holds at most, in bytes: far more than a burst of lines
    // needs while the stream reads, and little memory while it does not.
    static constexpr std::size_t kQueueBytes = std::size_t(1) << 20;
    // How long the process's exit waits for lines still queued: lines a
    // stalled stream cannot take never keep the process from ending.
    static constexpr std::chrono::milliseconds kExitPatience{500};

    // `fd` stays the caller's and is never made non-blocking: a terminal's
    // is shared with the shell. `streamName` is said in the count of
    // dropped lines.
    LogLines(int fd, std::string streamName, std::size_t queueBytes = kQueueBytes);
    // Waits for a write in progress; lines still queued are not written.
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Queues `text` and a line end.
    void write(std::string_view text);
    // Waits until every line queued before the call has been written or
    // given up on (the stream failed), or until `deadline`: false then.
    bool flush(Clock::time_point deadline);

    // The process's standard error and standard output. Never destroyed;
    // what they hold as the process exits or crashes gets kExitPatience to go
    // out, and a forked child starts with empty queues of its own.
    static LogLines& standardError();
    static LogLines& standardOutput();
    // Both of the above, within one deadline: for an end that skips the
    // exit handlers.
    static bool flushStandard(Clock::time_point deadline);

private:
    struct Queue;
    std::unique_ptr<Queue> queue_;

    static void startAfresh();
    // A crash (a fatal signal, std::terminate) first writes out what the
    // standard streams hold, for up to kExitPatience, then goes on as it
    // would have.
    static void catchCrashes();
    static void writeOutBeforeCrash();
};

}  // namespace klipo
