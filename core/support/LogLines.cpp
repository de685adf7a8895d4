#include "core/support/LogLines.hpp"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace klipo {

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
    // the second to reach what the first was.
    std::uint64_t queued = 0;
    std::uint64_t done = 0;
    bool stopping = false;
    bool started = false;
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
        bool cut = false;  // the stream ends inside a line
        for (;;) {
            {
                std::unique_lock lock(mutex);
                queuedMore.wait(lock, [this] { return stopping || !pending.empty(); });
                if (stopping) return;
                batch.swap(pending);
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
                        done += end - at;
                        at = end;
                    } else {
                        // The stream failed (closed, its reader gone, its
                        // disk full): every line of the batch not written
                        // whole is lost, and said so.
                        dropped += linesIn(std::string_view(batch).substr(at + written));
                        done += batch.size() - at;
                        at = batch.size();
                    }
                }
                wroteMore.notify_all();
            }
            batch.clear();
        }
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
        q.queued += size;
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

LogLines& LogLines::standardError() {
    static LogLines* const lines = [] {
        auto* made = new LogLines(STDERR_FILENO, "standard error");
        standardStreams[0] = made;
        return made;
    }();
    static const bool hooked = [] {
        ::pthread_atfork(nullptr, nullptr, &LogLines::startAfresh);
        std::atexit([] { flushStandard(Clock::now() + kExitPatience); });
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
