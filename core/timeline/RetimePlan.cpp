/*
 * Cuts the kept footage wherever the speed changes, so that each piece has one constant speed, and
 * works out how long a piece lasts in the output. `ReelTimeline::segments` starts from these
 * pieces and puts the cards between them.
 */
#include "core/timeline/RetimePlan.hpp"

#include <algorithm>

namespace klipo {

double RetimedSegment::compositionDurationSec() const {
    double length = range.endSec - range.startSec;
    if (!(length > 0)) length = 0;
    return length / std::max(speed, RetimePlan::minimumSpeed);
}

std::vector<RetimedSegment> RetimePlan::segments(const std::vector<TimeRangeSec>& keptRanges,
                                                 const std::vector<RetimeSegment>& retime) {
    std::vector<RetimeSegment> usable;
    // Entries without a positive speed and length are ignored, not treated as a freeze.
    for (const auto& r : retime)
        if (r.speedFactor > 0 && r.range.endSec > r.range.startSec) usable.push_back(r);
    // Stable, so of two entries with the same start the one listed first comes first and wins
    // below.
    std::stable_sort(usable.begin(), usable.end(), [](const RetimeSegment& a, const RetimeSegment& b) {
        return a.range.startSec < b.range.startSec;
    });

    std::vector<RetimedSegment> pieces;
    for (const auto& kept : keptRanges) {
        double s = kept.startSec, e = kept.endSec;
        if (!(e > s)) continue;

        // Kept 0–10 with 4–6 at speed 2 gives bounds 0, 4, 6, 10, and so pieces at speeds 1, 2 and
        // 1.
        std::vector<double> bounds{s, e};
        for (const auto& r : usable)
            for (double x : {r.range.startSec, r.range.endSec})
                if (s < x && x < e) bounds.push_back(x);
        std::sort(bounds.begin(), bounds.end());
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            double a = bounds[k], b = bounds[k + 1];
            if (!(a < b)) continue;
            // No usable range starts or ends inside a piece, so its midpoint decides for the whole
            // of it. Where ranges overlap, the earliest start wins.
            double m = (a + b) * 0.5;
            double speed = 1.0;
            for (const auto& r : usable) {
                if (r.range.startSec <= m && m < r.range.endSec) {
                    speed = r.speedFactor;
                    break;
                }
            }
            pieces.emplace_back(TimeRangeSec(a, b), std::max(speed, minimumSpeed));
        }
    }
    return pieces;
}

}  // namespace klipo
