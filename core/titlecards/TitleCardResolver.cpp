/*
 * Turns an anchor into an insertion second in fixed stages: a raw time, a snap to the nearest cut
 * edge, a move out of retimed segments, a move out of caption windows, and a final clamp. Each
 * stage works on the result of the one before, so a later one may move the card off a seam chosen
 * earlier.
 */
#include "core/titlecards/TitleCardResolver.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

namespace {

// A step at 4 s with dwells of 500 and 250 ms gives 4.75. A step missing from the map gives 0.
double rawTime(const TitleCardAnchor& anchor, const std::map<std::int64_t, TitleCardResolver::StepTime>& stepTimes,
               double outputDurationSec) {
    switch (anchor.kind()) {
        case TitleCardAnchor::Kind::afterStep: {
            // The dereference relies on an `afterStep` anchor always having an index.
            auto step = stepTimes.find(*anchor.stepIndex());
            if (step == stepTimes.end()) return 0;
            const auto& s = step->second;
            return s.tSec + static_cast<double>(s.dwellBeforeMs) / 1000 + static_cast<double>(s.dwellAfterMs) / 1000;
        }
        case TitleCardAnchor::Kind::atEnd: return outputDurationSec;
        case TitleCardAnchor::Kind::atStart:
        case TitleCardAnchor::Kind::custom: return 0;
    }
    return 0;
}

// The nearer end of `range`; halfway goes to the end.
double nearerEnd(double t, const TimeRangeSec& range) {
    // In a range from 2 to 6, a time of 3 goes to 2 and a time of 4 goes to 6.
    return t - range.startSec < range.endSec - t ? range.startSec : range.endSec;
}

}  // namespace

double TitleCardResolver::insertionSec(const TitleCardAnchor& anchor,
                                       const std::map<std::int64_t, StepTime>& stepTimes,
                                       const std::vector<Cut>& cuts, const std::vector<RetimeSegment>& retime,
                                       const std::vector<TimeRangeSec>& captionWindows, double outputDurationSec) {
    double t = rawTime(anchor, stepTimes, outputDurationSec);

    std::optional<double> snapped;
    double best = 0;
    // Distances are measured from the unmoved `t`, which changes only after the loop, so cuts
    // cannot pull the card along in a chain. With t = 5, edges at 4.8 and 5.3 are both in reach
    // and 4.8 wins.
    for (const Cut& cut : cuts) {
        for (double edge : {cut.dropRange.startSec, cut.dropRange.endSec}) {
            const double distance = std::abs(t - edge);
            // Written as a negation so that a NaN distance is skipped too.
            if (!(distance <= cutSnapSec)) continue;
            // Strictly nearer only, so a tie keeps the edge met first.
            if (!snapped || distance < best) {
                snapped = edge;
                best = distance;
            }
        }
    }
    if (snapped) t = *snapped;

    for (const RetimeSegment& segment : retime) {
        if (!(std::abs(segment.speedFactor - 1) > unitSpeedTolerance)) continue;
        // A moved `t` is what the following segments are tested against, so the order of the list
        // can matter.
        if (segment.range.startSec < t && t < segment.range.endSec) t = nearerEnd(t, segment.range);
    }

    for (const TimeRangeSec& window : captionWindows)
        if (window.startSec <= t && t <= window.endSec) t = nearerEnd(t, window);

    // NaN is tested first because std::max would return it when it is the first argument. With a
    // duration of 10, a time of 12 ends at 10.
    const double limit = std::isnan(outputDurationSec) ? 0 : std::max(outputDurationSec, 0.0);
    const double time = std::isnan(t) ? 0 : std::max(t, 0.0);
    return std::min(limit, time);
}

}  // namespace klipo
