#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace klipo::testing {

// Runs the event loop until `done` holds; false after `limitMs`. Sleeps
// until an event comes (the timed processEvents overload never sleeps: it
// spun a core); the heartbeat bounds a sleep, as `done` may turn true on
// another thread.
template <class Done>
bool processUntil(Done done, qint64 limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    QTimer heartbeat;
    heartbeat.start(5);
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace klipo::testing
