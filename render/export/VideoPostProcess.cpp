/*
 * Turns a list of cuts into the stretches that remain, by sorting the drop ranges and walking a
 * cursor over the gaps.
 */
#include "render/export/VideoPostProcess.hpp"

#include <algorithm>

namespace klipo {

std::vector<TimeRangeSec> VideoPostProcess::keptRanges(double outputDuration, const std::vector<Cut>& cuts) {
    std::vector<TimeRangeSec> drops;
    drops.reserve(cuts.size());
    for (const Cut& cut : cuts) {
        TimeRangeSec r = cut.dropRange;
        // The negated tests also replace NaN bounds.
        if (!(r.startSec >= 0)) r.startSec = 0;
        if (!(r.endSec < outputDuration)) r.endSec = outputDuration;
        if (r.startSec < r.endSec) drops.push_back(r);
    }
    std::stable_sort(drops.begin(), drops.end(),
                     [](const TimeRangeSec& a, const TimeRangeSec& b) { return a.startSec < b.startSec; });

    std::vector<TimeRangeSec> kept;
    double cursor = 0;
    for (const TimeRangeSec& r : drops) {
        if (r.startSec > cursor) kept.emplace_back(cursor, r.startSec);
        // The cursor only moves forward. With a duration of 10, drops 2–5, 4–6 and 8–12 leave 0–2
        // and 6–8.
        if (r.endSec > cursor) cursor = r.endSec;
    }
    if (cursor < outputDuration) kept.emplace_back(cursor, outputDuration);
    return kept;
}

}  // namespace klipo
