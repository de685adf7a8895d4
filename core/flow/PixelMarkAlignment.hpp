#pragma once

#include <cstdint>
#include <vector>

#include "core/timeline/Timeline.hpp"

namespace klipo {

// Moves a built timeline's action and end times onto the marker blips found
// in the recording, tolerating a bounded number of missed or extra blips.
struct PixelMarkAlignment {
    struct Result {
        Timeline timeline;
        // Pairs applied, less events the repair pass restored; can be negative.
        std::int64_t matched = 0;
        std::int64_t expected = 0;  // anchors (action and end times) in the input
        bool operator==(const Result&) const = default;
    };

    // `blipSeconds` in any order; `maxOffset` in seconds; `maxGaps` bounds the
    // difference between the numbers of anchors and blips. Memory stays linear
    // in the inputs whatever `maxGaps` allows.
    static Result align(const Timeline& timeline, const std::vector<double>& blipSeconds, double maxOffset,
                        std::int64_t maxGaps);
};

}  // namespace klipo
