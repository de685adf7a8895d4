#include "editor/app/shell/TerminationSignal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace klipo {
namespace {

// The handler's one way out: a byte into a pipe the event loop watches
// (write is safe in a signal handler; nothing else here is). Made once and
// never closed: a handler already running on another thread when its
// TerminationSignal goes still writes this number, which, closed, could by
// then name another file (and a closed read end would end the process on
// SIGPIPE).
int pipeEnds[2] = {-1, -1};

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
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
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
    delete notifier_;
}

}  // namespace klipo
