#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/timeline/TimeRanges.hpp"
#include "core/titlecards/TitleCardAnchor.hpp"

namespace klipo {

// Picks the second of a recording (before cuts) at which a title card goes,
// so that it lands on a seam: after a step's dwell, on a nearby cut edge, at
// the edge of a retimed stretch and outside captions.
struct TitleCardResolver {
    struct StepTime {
        double tSec = 0;  // seconds into the recording
        std::int64_t dwellBeforeMs = 0;
        std::int64_t dwellAfterMs = 0;

        bool operator==(const StepTime&) const = default;
    };

    // A cut edge within this distance pulls the card onto it.
    static constexpr double cutSnapSec = 0.35;
    // A retime whose speed is this close to 1 plays at normal speed.
    static constexpr double unitSpeedTolerance = 1e-9;

    // Each list is passed once, in order; equally near cut edges go to the
    // first met. The result lies in [0, max(outputDurationSec, 0)]; a NaN
    // time or duration counts as 0.
    static double insertionSec(const TitleCardAnchor& anchor, const std::map<std::int64_t, StepTime>& stepTimes,
                               const std::vector<Cut>& cuts, const std::vector<RetimeSegment>& retime,
                               const std::vector<TimeRangeSec>& captionWindows, double outputDurationSec);
};

}  // namespace klipo
