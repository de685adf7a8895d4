#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/timeline/TimeRanges.hpp"

namespace klipo {

// Stacks caption windows that overlap in time into rows, as a timeline
// shows them, and counts how many are ever on screen at once.
struct CaptionLaneLayout {
    struct Window {
        std::int64_t index = 0;  // the caller's identifier, usually the caption's position
        TimeRangeSec range;
        bool operator==(const Window&) const = default;
    };

    // Windows that touch share a row.
    static constexpr double touchToleranceSec = 1e-9;

    // Window index → row (0 = top). Windows go in start order (ties by index)
    // to the first row free at their start, or a new row below. A pinned
    // window takes its row whatever lies there, and rows above it that did not
    // exist yet stand empty for later windows. A negative pin is not a row: the
    // window is placed as if unpinned. For repeated indices the last wins.
    static std::map<std::int64_t, std::int64_t> rowAssignment(const std::vector<Window>& windows,
                                                              const std::map<std::int64_t, std::int64_t>& pinnedRow);

    // The most ranges covering one instant. Empty and reversed ranges count
    // for nothing, and ranges that only touch are not concurrent.
    static std::int64_t maxConcurrent(const std::vector<TimeRangeSec>& ranges);
};

}  // namespace klipo
