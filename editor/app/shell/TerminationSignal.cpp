#include "editor/app/shell/TerminationSignal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "editor/app/shell/ProcessEnd.hpp"

namespace klipo {
namespace {

// The handler's one way out: a byte into a pipe the event loop watches
// (write is safe in a signal handler; nothing else here is). Made once and
// never closed: a handler already running on another thread when its
// TerminationSignal goes still writes this number, which, closed, could by
// then name another file (and a closed read end would end the process on
// SIGPIPE).
int pipeEnds[2] = {-1, -1};

// What the handler writes; the teardown's watcher is told to stop with the other.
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

// Reads the pipe in the event loop's stead until told to stop; once a
// signal has come, the teardown has `grace` left before `end` runs.
void watchTeardown(std::chrono::milliseconds grace, const std::function<void()>& end) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = int(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd wanted{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&wanted, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0) {
            end();
            return;
        }
        char bytes[16];
        for (ssize_t n; (n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == stopByte) return;
                if (!deadline) deadline = Clock::now() + grace;
            }
    }
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent)
    : QObject(parent), teardownEnd_([] { ProcessEnd::now(0); }) {
    if (!pipeMade()) return;
    // What a handler wrote for an earlier one is not this one's signal.
    drain();
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        drain();
        emit received();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() {
    if (!notifier_) return;
    ::signal(SIGTERM, SIG_DFL);
    if (watcher_.joinable()) {
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &stopByte, 1);
        watcher_.join();
    }
    delete notifier_;
}

void TerminationSignal::outlastEventLoop(std::chrono::milliseconds grace) {
    if (!notifier_ || watcher_.joinable()) return;
    notifier_->setEnabled(false);
    watcher_ = std::thread(watchTeardown, grace, teardownEnd_);
}

void TerminationSignal::setTeardownEndForTesting(std::function<void()> end) { teardownEnd_ = std::move(end); }

}  // namespace klipo
