#include "editor/app/shell/TerminationSignal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include "editor/app/shell/ProcessEnd.hpp"

namespace klipo {
namespace {

// The handler's one way out: a byte into a pipe a thread of its own watches
// (write is safe in a signal handler; nothing else here is). Made once and
// never closed: a handler already running on another thread when its
// TerminationSignal goes still writes this number, which, closed, could by
// then name another file (and a closed read end would end the process on
// SIGPIPE).
int pipeEnds[2] = {-1, -1};

// What the handler writes; the watcher is told to stop with the other.
constexpr char signalByte = 1;
constexpr char stopByte = 0;

bool pipeMade() {
    static const bool made = ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0;
    return made;
}

void drain() {
    char bytes[16];
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
}

void onTerminate(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &signalByte, 1);
    errno = saved;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// What the watcher thread shares with its TerminationSignal, and keeps
// should a deadline outlast it.
struct TerminationSignal::Watch {
    std::mutex mutex;
    std::condition_variable stopped;
    std::function<void()> end;
    std::chrono::milliseconds grace{0};
    std::optional<Clock::time_point> deadline;
    TerminationSignal* owner = nullptr;  // null once it goes
    bool stoppedReading = false;
    bool lingering = false;

    void run() {
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard lock(mutex);
                if (deadline) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                    timeout = int(std::max<std::int64_t>(left.count(), 0));
                }
            }
            pollfd wanted{pipeEnds[0], POLLIN, 0};
            const int ready = ::poll(&wanted, 1, timeout);
            if (ready == 0) endIfDue();
            if (ready <= 0) continue;
            char bytes[16];
            for (ssize_t n; (n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;)
                for (ssize_t i = 0; i < n; ++i) {
                    if (bytes[i] == stopByte) return outlastOwner();
                    onSignal();
                }
        }
    }

    // The first signal starts the deadline and asks the event loop for the
    // orderly end; a second one ends at once.
    void onSignal() {
        std::function<void()> endNow;
        {
            std::lock_guard lock(mutex);
            if (deadline) {
                deadline.reset();
                endNow = end;
            } else {
                deadline = Clock::now() + grace;
                if (TerminationSignal* signal = owner)
                    QMetaObject::invokeMethod(
                        signal, [signal] { if (!signal->outlasting_) emit signal->received(); }, Qt::QueuedConnection);
            }
        }
        if (endNow) endNow();
    }

    void endIfDue() {
        std::function<void()> endNow;
        {
            std::lock_guard lock(mutex);
            if (deadline && Clock::now() >= *deadline) {
                deadline.reset();
                endNow = end;
            }
        }
        if (endNow) endNow();
    }

    // The pipe is the next TerminationSignal's from now on; a deadline that
    // runs is still kept.
    void outlastOwner() {
        std::unique_lock lock(mutex);
        stoppedReading = true;
        lingering = deadline.has_value();
        stopped.notify_all();
        if (!lingering) return;
        const Clock::time_point due = *deadline;
        const std::function<void()> endNow = end;
        lock.unlock();
        std::this_thread::sleep_until(due);
        endNow();
    }
};

TerminationSignal::TerminationSignal(QObject* parent, std::chrono::milliseconds grace)
    : QObject(parent), watch_(std::make_shared<Watch>()) {
    watch_->end = [] { ProcessEnd::now(forcedEndStatus); };
    watch_->grace = grace;
    watch_->owner = this;
    if (!pipeMade()) return;
    // What a handler wrote for an earlier one is not this one's signal.
    drain();
    try {
        watcher_ = std::thread([watch = watch_] { watch->run(); });
    } catch (const std::system_error&) {
        // Nobody to keep the deadline: the signal's default action ends the
        // program instead.
        return;
    }
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
    if (!watcher_.joinable()) return;
    ::signal(SIGTERM, SIG_DFL);
    {
        std::lock_guard lock(watch_->mutex);
        watch_->owner = nullptr;
    }
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &stopByte, 1);
    std::unique_lock lock(watch_->mutex);
    watch_->stopped.wait(lock, [this] { return watch_->stoppedReading; });
    const bool lingering = watch_->lingering;
    lock.unlock();
    if (lingering)
        watcher_.detach();
    else
        watcher_.join();
}

void TerminationSignal::outlastEventLoop() { outlasting_ = true; }

void TerminationSignal::setEndForTesting(std::function<void()> end) {
    std::lock_guard lock(watch_->mutex);
    watch_->end = std::move(end);
    watch_->deadline.reset();
}

}  // namespace klipo
