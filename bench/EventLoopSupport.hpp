// Waiting on Qt's event loop in benches without taking a core from the work
// being timed.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "bench/BenchSupport.hpp"

namespace klipo::bench {

// Runs the event loop until `done` holds or `seconds` pass. The loop sleeps
// while it has nothing to do, as the program's own loop does, and wakes at
// least every `sliceMs` to look again: polling (the timed processEvents
// overload never sleeps) would take a core from the work being timed.
inline bool spinUntil(const std::function<bool()>& done, double seconds, int sliceMs = 5) {
    const auto start = Clock::now();
    QTimer wake;
    wake.start(sliceMs);
    while (!done()) {
        if (since(start) > seconds) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace klipo::bench
