#include "core/support/LogLines.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace klipo {

namespace {

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes to a stream at a crash that never wait for its reader, with
// async-signal-safe calls only. A pipe or a terminal gets a description of
// its own, opened non-blocking: the one the process shares is never made so,
// as a shell uses a terminal's too. A file never waits for a reader, and a
// socket is told not to. Any other kind cannot be written to so.
class CrashWrites {
public:
    explicit CrashWrites(int fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return;
        if (S_ISREG(status.st_mode) || S_ISSOCK(status.st_mode)) {
            fd_ = fd;
            socket_ = S_ISSOCK(status.st_mode);
        } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
            char path[32] = "/proc/self/fd/";
            const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
            *std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
            fd_ = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            own_ = true;
            // A pipe whose reader is gone would end the process with
            // SIGPIPE rather than the crash's own signal.
            if (S_ISFIFO(status.st_mode)) {
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                brokenPipe_ = ::sigaction(SIGPIPE, &ignore, &brokenPipeBefore_) == 0;
            }
        }
    }
    ~CrashWrites() {
        if (own_ && fd_ >= 0) ::close(fd_);
        if (brokenPipe_) ::sigaction(SIGPIPE, &brokenPipeBefore_, nullptr);
    }
    CrashWrites(const CrashWrites&) = delete;
    CrashWrites& operator=(const CrashWrites&) = delete;

    bool usable() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    ssize_t write(const char* bytes, std::size_t size) const {
        return socket_ ? ::send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, bytes, size);
    }

private:
    int fd_ = -1;
    bool own_ = false;
    bool socket_ = false;
    bool brokenPipe_ = false;
    struct sigaction brokenPipeBefore_ {};
};

}  // namespace

struct LogLines::Queue {
    Queue(int fd, std::string streamName, std::size_t bound)
        : fd(fd), streamName(std::move(streamName)), bound(bound) {}

    const int fd;
    const std::string streamName;
    const std::size_t bound;

    std::mutex mutex;
    std::condition_variable queuedMore;  // the writer waits on it
    std::condition_variable wroteMore;   // flushes wait on it
    std::string pending;                 // whole lines, oldest first
    std::uint64_t dropped = 0;           // not yet said
    // Bytes ever queued, and ever written or given up on: a flush waits for
    // the second to reach what the first was. Atomic so that a crash can
    // wait for them without the lock; only ever changed under it, so a plain
    // store adds, cheaper for each line than a locked add.
    std::atomic<std::uint64_t> queued = 0;
    std::atomic<std::uint64_t> done = 0;
    static void add(std::atomic<std::uint64_t>& bytes, std::uint64_t more) {
        bytes.store(bytes.load(std::memory_order_relaxed) + more, std::memory_order_release);
    }
    bool stopping = false;
    bool started = false;
    // The writer holds a batch: lines older than any in `pending` may still
    // be on their way.
    bool inHand = false;
    // The stream ends inside a line that will not go on. The writer's while
    // it holds a batch.
    bool cut = false;
    std::thread writer;
    // The writer's lines in hand. Kept here rather than on its stack, and
    // the queue a forked child inherited kept by the one that replaced it,
    // so that the child still holds every byte it was left with and a leak
    // check at its exit finds nothing lost.
    std::string batch;
    Queue* inherited = nullptr;

    std::string droppedLine() const {
        return "[Klipo] " + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") + " dropped: " +
               streamName + " was not taking any\n";
    }

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                queuedMore.wait(lock, [this] { return stopping || !pending.empty(); });
                if (stopping) return;
                batch.swap(pending);
                inHand = true;
            }
            for (std::size_t at = 0; at < batch.size();) {
                const std::size_t end = pieceEnd(batch, at);
                std::size_t written = 0;
                bool wentOut = true;
                if (cut) {
                    std::size_t ended = 0;
                    wentOut = writeAll("\n", 1, ended);
                    cut = !wentOut;
                }
                if (wentOut) {
                    wentOut = writeAll(batch.data() + at, end - at, written);
                    if (written > 0) cut = batch[at + written - 1] != '\n';
                }
                {
                    std::lock_guard lock(mutex);
                    if (wentOut) {
                        add(done, end - at);
                        at = end;
                    } else {
                        // The stream failed (closed, its reader gone, its
                        // disk full): every line of the batch not written
                        // whole is lost, and said so.
                        dropped += linesIn(std::string_view(batch).substr(at + written));
                        add(done, batch.size() - at);
                        at = batch.size();
                    }
                    inHand = at < batch.size();
                }
                wroteMore.notify_all();
            }
            batch.clear();
        }
    }

    // At a crash, on the crashed thread: writes what is queued itself while
    // the writer holds no batch, so that the lines need no other thread to
    // run, and never waits for the stream past `deadline`. False when it
    // cannot now: the lock is held (by the crashed thread too: a try-lock,
    // the only kind a signal handler may take), the writer holds a batch or
    // the stream is of a kind it cannot write to without waiting; the writer
    // may still write them then.
    bool writeOutNow(std::int64_t deadline) {
        if (!mutex.try_lock()) return false;
        const std::lock_guard lock(mutex, std::adopt_lock);
        if (inHand || cut || pending.empty()) return false;
        const CrashWrites out(fd);
        if (!out.usable()) return false;
        std::size_t at = 0;
        bool failed = false;
        while (at < pending.size()) {
            const ssize_t n = out.write(pending.data() + at, pieceEnd(pending, at) - at);
            if (n > 0) {
                at += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            const std::int64_t left = deadline - monotonicNanoseconds();
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (left <= 0) break;
                pollfd room{out.fd(), POLLOUT, 0};
                ::poll(&room, 1, int(left / 1'000'000) + 1);
                continue;
            }
            failed = true;
            break;
        }
        // A stream that failed takes none of the rest. What is left at the
        // deadline the writer may still write, going on with the line it
        // ends in.
        if (failed) at = pending.size();
        add(done, at);
        pending.erase(0, at);
        return true;
    }

    // How many lines `text` (whole lines, the first maybe a part) stands
    // for: one each, and a count of dropped lines for those it counts.
    std::uint64_t linesIn(std::string_view text) const {
        const std::string said = " dropped: " + streamName + " was not taking any";
        std::uint64_t lines = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string_view line = text.substr(at, end - at);
            at = end + 1;
            std::uint64_t counted = 0;
            const bool isCount = line.starts_with("[Klipo] ") && line.ends_with(said) &&
                                 std::from_chars(line.data() + 8, line.data() + line.size(), counted).ec == std::errc();
            lines += isCount ? counted : 1;
        }
        return lines;
    }

    // Where the piece that starts at `at` ends: whole lines of at most
    // PIPE_BUF bytes together, which a pipe shared with other writers (the
    // children that inherit the stream) takes without mixing in theirs; a
    // longer line alone.
    static std::size_t pieceEnd(const std::string& batch, std::size_t at) {
        const std::size_t most = std::min(batch.size(), at + PIPE_BUF);
        if (most == batch.size()) return most;
        const std::size_t lastEnd = batch.rfind('\n', most - 1);
        if (lastEnd != std::string::npos && lastEnd >= at) return lastEnd + 1;
        return batch.find('\n', at) + 1;
    }

    // Blocks as the stream does: only this thread waits on it. `written`
    // says how far it got.
    bool writeAll(const char* bytes, std::size_t size, std::size_t& written) const {
        while (written < size) {
            const ssize_t n = ::write(fd, bytes + written, size - written);
            if (n > 0) {
                written += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Someone else made the shared descriptor non-blocking: wait
                // for room rather than spin.
                pollfd room{fd, POLLOUT, 0};
                if (::poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return false;
        }
        return true;
    }
};

LogLines::LogLines(int fd, std::string streamName, std::size_t queueBytes)
    : queue_(std::make_unique<Queue>(fd, std::move(streamName), queueBytes)) {}

LogLines::~LogLines() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->queuedMore.notify_all();
    if (queue_->writer.joinable()) queue_->writer.join();
}

void LogLines::write(std::string_view text) {
    Queue& q = *queue_;
    {
        std::lock_guard lock(q.mutex);
        if (!q.started) {
            try {
                q.writer = std::thread([&q] { q.run(); });
                q.started = true;
            } catch (const std::system_error&) {
                // No thread to write: the line cannot go without waiting.
                ++q.dropped;
                return;
            }
        }
        const std::string said = q.dropped > 0 ? q.droppedLine() : std::string();
        const std::size_t size = said.size() + text.size() + 1;
        if (q.pending.size() + size > q.bound) {
            ++q.dropped;
            return;
        }
        q.pending += said;
        q.pending += text;
        q.pending += '\n';
        q.dropped = 0;
        Queue::add(q.queued, size);
    }
    q.queuedMore.notify_one();
}

bool LogLines::flush(Clock::time_point deadline) {
    Queue& q = *queue_;
    std::unique_lock lock(q.mutex);
    const std::uint64_t target = q.queued;
    return q.wroteMore.wait_until(lock, deadline, [&] { return q.done >= target; });
}

namespace {

// The process's two, once made; a forked child replaces them.
std::atomic<LogLines*> standardStreams[2] = {nullptr, nullptr};

}  // namespace

void LogLines::startAfresh() {
    // The child has none of the parent's threads: a writer it inherited
    // would never write, and a lock it inherited may be held for ever. The
    // old queues are left as they are; the parent writes their lines.
    for (std::atomic<LogLines*>& stream : standardStreams)
        if (LogLines* lines = stream.load()) {
            Queue& old = *lines->queue_.release();
            lines->queue_ = std::make_unique<Queue>(old.fd, old.streamName, old.bound);
            lines->queue_->inherited = &old;
        }
}

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the standard library's terminate handler says, in its words.
std::string terminateWords() {
    static std::atomic<bool> terminating = false;
    if (terminating.exchange(true)) return "terminate called recursively";
    const std::type_info* const thrown = abi::__cxa_current_exception_type();
    if (thrown == nullptr) return "terminate called without an active exception";
    int status = -1;
    char* const demangled = abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status);
    std::string words = "terminate called after throwing an instance of '";
    words += status == 0 ? demangled : thrown->name();
    words += '\'';
    std::free(demangled);
    try {
        throw;
    } catch (const std::exception& exception) {
        words += "\n  what():  ";
        words += exception.what();
    } catch (...) {
    }
    return words;
}

}  // namespace

void LogLines::writeOutBeforeCrash() {
    // Async-signal-safe calls only, no allocation, and no lock it would wait
    // for: the crashed thread may hold the queue's or the allocator's. The
    // lines go one way at a time, so they keep their order and never meet a
    // second writer on the stream: the crashed thread writes what is queued
    // once the writer holds no batch, and until then the writer goes on.
    // One deadline serves the whole crash: std::terminate's abort, or a
    // handler that was there ending with a signal of its own, comes back
    // here and gets no more time.
    static std::atomic<std::int64_t> crashDeadline = 0;
    std::int64_t deadline = crashDeadline.load();
    if (deadline == 0) {
        const std::int64_t ours =
            monotonicNanoseconds() + std::chrono::duration_cast<std::chrono::nanoseconds>(kExitPatience).count();
        if (crashDeadline.compare_exchange_strong(deadline, ours)) deadline = ours;
    }
    for (std::atomic<LogLines*>& stream : standardStreams)
        if (LogLines* lines = stream.load()) {
            Queue& q = *lines->queue_;
            const std::uint64_t target = q.queued.load(std::memory_order_acquire);
            while (q.done.load(std::memory_order_acquire) < target && !q.writeOutNow(deadline) &&
                   monotonicNanoseconds() < deadline) {
                const timespec tick{0, 1'000'000};
                ::nanosleep(&tick, nullptr);
            }
        }
}

void LogLines::catchCrashes() {
    // What each fatal signal did before, which the crash goes on to: the
    // default, a sanitizer's report, a handler of the program's own.
    static struct sigaction before[std::size(kFatalSignals)];
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        struct sigaction crashed {};
        crashed.sa_sigaction = [](int signal, siginfo_t* info, void*) {
            const int error = errno;
            writeOutBeforeCrash();
            for (std::size_t j = 0; j < std::size(kFatalSignals); ++j)
                if (kFatalSignals[j] == signal) ::sigaction(signal, &before[j], nullptr);
            // A fault happens again as this returns, now with what it did
            // before; a signal that was sent (abort's, a kill) is sent again.
            if (info->si_code <= 0) ::raise(signal);
            errno = error;
        };
        crashed.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&crashed.sa_mask);
        if (::sigaction(kFatalSignals[i], nullptr, &before[i]) == 0) ::sigaction(kFatalSignals[i], &crashed, nullptr);
    }
    // The standard library's own handler says what was thrown with blocking
    // writes to standard error, so a stream that takes nothing would keep
    // the crash waiting for good: its words go after the lines, the same way,
    // and the crash then aborts as it would. A handler of the program's own
    // still runs, after the lines.
    static std::terminate_handler terminateBefore = nullptr;
    terminateBefore = std::set_terminate([] {
        if (terminateBefore == nullptr || terminateBefore == &__gnu_cxx::__verbose_terminate_handler) {
            try {
                standardError().write(terminateWords());
            } catch (...) {
                // No memory for them: the lines before still go.
            }
        }
        writeOutBeforeCrash();
        if (terminateBefore && terminateBefore != &__gnu_cxx::__verbose_terminate_handler) terminateBefore();
        std::abort();
    });
}

LogLines& LogLines::standardError() {
    static LogLines* const lines = [] {
        auto* made = new LogLines(STDERR_FILENO, "standard error");
        standardStreams[0] = made;
        return made;
    }();
    static const bool hooked = [] {
        ::pthread_atfork(nullptr, nullptr, &LogLines::startAfresh);
        std::atexit([] { flushStandard(Clock::now() + kExitPatience); });
        catchCrashes();
        return true;
    }();
    (void)hooked;
    return *lines;
}

LogLines& LogLines::standardOutput() {
    static LogLines* const lines = [] {
        // The hooks come with standard error's.
        standardError();
        auto* made = new LogLines(STDOUT_FILENO, "standard output");
        standardStreams[1] = made;
        return made;
    }();
    return *lines;
}

bool LogLines::flushStandard(Clock::time_point deadline) {
    bool flushed = true;
    for (std::atomic<LogLines*>& stream : standardStreams)
        if (LogLines* lines = stream.load()) flushed = lines->flush(deadline) && flushed;
    return flushed;
}

}  // namespace klipo
