#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <thread>

class QSocketNotifier;

namespace klipo {

// SIGTERM (log-out, a kill) arrives as a Qt signal on the thread that made
// this, so the program ends the way Quit ends it rather than in the middle
// of an export. One at a time; the default action returns with it.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // How long a teardown may still take once a SIGTERM has come.
    static constexpr std::chrono::milliseconds teardownGrace{3000};

    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    // For main's teardown, once no event loop runs to deliver received():
    // from now until this goes, a SIGTERM ends the process with status 0
    // should the teardown still run `grace` after it (a join that waits for
    // a long frame).
    void outlastEventLoop(std::chrono::milliseconds grace = teardownGrace);
    // What ends the process then: ProcessEnd::now(0) unless a test puts a
    // stand-in here.
    void setTeardownEndForTesting(std::function<void()> end);

signals:
    void received();

private:
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> teardownEnd_;
    std::thread watcher_;
};

}  // namespace klipo
