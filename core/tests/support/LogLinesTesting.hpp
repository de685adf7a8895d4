#pragma once

// Standard streams in tests, for lines written through LogLines: by a thread
// of their own, so a test that reads them first waits until they are out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/support/LogLines.hpp"

namespace klipo::testing {

// A backstop, never a measure: lines to a stream that reads are out in a
// blink, and a loaded machine still takes far less than this.
constexpr std::chrono::minutes kLogLinesPatience{2};

inline void waitForLogLines() {
    if (!LogLines::flushStandard(LogLines::Clock::now() + kLogLinesPatience))
        ADD_FAILURE() << "log lines were still not written after two minutes";
}

// Queues much on standard error, as a burst leaves it, more than a blink's
// work: lines "....  line 0" to "... line 1999", then "the last line before
// the end".
inline void queueABurstOfLines() {
    const std::string filling(400, '.');
    for (int i = 0; i < 2000; ++i) LogLines::standardError().write(filling + " line " + std::to_string(i));
    LogLines::standardError().write("the last line before the end");
}

// gtest's capture of standard error or output. Each end first waits for the
// lines written before it: none of an earlier test's comes in, and none of
// this one's comes too late.
inline void captureStandardError() {
    waitForLogLines();
    ::testing::internal::CaptureStderr();
}
inline std::string capturedStandardError() {
    waitForLogLines();
    return ::testing::internal::GetCapturedStderr();
}
inline void captureStandardOutput() {
    waitForLogLines();
    ::testing::internal::CaptureStdout();
}
inline std::string capturedStandardOutput() {
    waitForLogLines();
    return ::testing::internal::GetCapturedStdout();
}

// A pipe whose writes block, as a standard stream's do.
struct Pipe {
    int ends[2] = {-1, -1};

    Pipe() {
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int reader() const { return ends[0]; }
    int writer() const { return ends[1]; }

    // Fills it up in whole pages, as a reader that stopped leaves it. (Its
    // own write end: no one else's descriptor is made non-blocking.)
    void fill() const {
        ::fcntl(writer(), F_SETFL, O_NONBLOCK);
        const std::string page(4096, 'x');
        while (::write(writer(), page.data(), page.size()) > 0) {
        }
        ::fcntl(writer(), F_SETFL, 0);
    }
    // Everything it holds now.
    std::string drain() const {
        ::fcntl(reader(), F_SETFL, O_NONBLOCK);
        std::string held;
        char bytes[4096];
        for (ssize_t n; (n = ::read(reader(), bytes, sizeof bytes)) > 0;) held.append(bytes, std::size_t(n));
        ::fcntl(reader(), F_SETFL, 0);
        return held;
    }
    // Reads on a thread of its own until `done` is ready, then what is left:
    // everything written meanwhile, past the filling.
    std::string readWhile(std::shared_future<void> done) const {
        std::string held;
        while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            pollfd ready{reader(), POLLIN, 0};
            // The timeout only lets the loop look at `done` again.
            if (::poll(&ready, 1, 10) == 1) held += drain();
        }
        held += drain();
        return held.substr(std::min(held.find_first_not_of('x'), held.size()));
    }
};

// Standard error or output, while it lives, a full pipe that nobody reads.
class StalledStream {
public:
    explicit StalledStream(int fd) : fd_(fd), saved_(::dup(fd)) {
        if (saved_ < 0) throw std::runtime_error("no descriptor");
        waitForLogLines();
        std::fflush(nullptr);
        pipe_.fill();
        ::dup2(pipe_.writer(), fd_);
    }
    ~StalledStream() {
        if (saved_ >= 0) resume();
    }
    StalledStream(const StalledStream&) = delete;
    StalledStream& operator=(const StalledStream&) = delete;

    // Runs `call` on a thread of its own: true when it returned while the
    // stream stayed stalled. One that still waits after the backstop is let
    // go by reading the pipe.
    bool returns(const std::function<void()>& call) {
        std::shared_future<void> done = std::async(std::launch::async, call).share();
        if (done.wait_for(kLogLinesPatience) == std::future_status::ready) return true;
        resumed_ += pipe_.readWhile(done);
        return false;
    }

    // Reads the pipe until the lines written before are out, and gives the
    // stream back: what was written to it, past the filling.
    std::string resume() {
        std::promise<void> flushed;
        std::thread flush([&] {
            waitForLogLines();
            std::fflush(nullptr);
            flushed.set_value();
        });
        resumed_ += pipe_.readWhile(flushed.get_future().share());
        flush.join();
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        return std::move(resumed_);
    }

private:
    const int fd_;
    int saved_;
    Pipe pipe_;
    std::string resumed_;
};

}  // namespace klipo::testing
