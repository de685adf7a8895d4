#pragma once

#include <QObject>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace klipo {

// SIGTERM (log-out, a kill) arrives as a Qt signal on the thread that made
// this, so the program ends the way Quit ends it rather than in the middle
// of an export. That thread may be blocked for good (writing to a pipe
// nobody reads): the signal itself starts the end's deadline, kept by a
// thread of its own, and whatever still runs `grace` after it (or at a
// second SIGTERM) ends at once (ProcessEnd), with `forcedEndStatus`. One at
// a time; the default action returns with it. Once a SIGTERM has come, its
// deadline stands until the process ends, even should this go first.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // How long the orderly end may take from the signal on.
    static constexpr std::chrono::milliseconds endGrace{5000};
    // The status of an end the signal forces: what a shell reports for a
    // process SIGTERM itself ended, so a script tells it from a quit, which
    // ends with 0.
    static constexpr int forcedEndStatus = 128 + SIGTERM;

    explicit TerminationSignal(QObject* parent = nullptr, std::chrono::milliseconds grace = endGrace);
    ~TerminationSignal() override;

    // For main's teardown, once no event loop runs: received() is no longer
    // emitted, neither for a SIGTERM to come nor for one not yet delivered.
    void outlastEventLoop();
    // What ends the process at the deadline: ProcessEnd::now(forcedEndStatus)
    // unless a test puts a stand-in here. A stand-in returns, and the next
    // SIGTERM is a first one again, as is one now that came before.
    void setEndForTesting(std::function<void()> end);

signals:
    void received();

private:
    struct Watch;
    std::shared_ptr<Watch> watch_;
    std::thread watcher_;
    bool outlasting_ = false;
};

}  // namespace klipo
