#pragma once

#include <vector>

#include "core/timeline/TimeRanges.hpp"

namespace klipo {

// One footage piece of a reel: a stretch of the recording (pre-cut seconds)
// played at one constant speed.
struct RetimedSegment {
    TimeRangeSec range;
    double speed = 1;

    RetimedSegment() = default;
    constexpr RetimedSegment(TimeRangeSec range, double speed) : range(range), speed(speed) {}

    // Output seconds the piece lasts.
    double compositionDurationSec() const;

    bool operator==(const RetimedSegment&) const = default;
};

// Merges the kept ranges of a recording with its retime track into the
// ordered pieces the reel plays. All times are pre-cut seconds.
struct RetimePlan {
    // The slowest speed a piece plays at; also guards the duration division.
    static constexpr double minimumSpeed = 0.01;

    // Kept ranges play in the order given (neither sorted nor merged); the
    // retime track may be in any order.
    static std::vector<RetimedSegment> segments(const std::vector<TimeRangeSec>& keptRanges,
                                                const std::vector<RetimeSegment>& retime);
};

}  // namespace klipo
