#pragma once

#include <chrono>

namespace klipo {

// Wall-clock time for durations and playback: steady, never set back.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;

    // The system's steady clock.
    static const MonotonicClock& steady();
};

// Whole milliseconds between two readings, truncated toward zero.
inline long long wholeMilliseconds(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace klipo
