/*
 * Works out where keyframe ticks and beat lines fall, from plain values and with nothing kept
 * between calls. KeyframeTicks::xs reduces all tracks to distinct times, then maps them into the
 * bar. BeatTicks::lines takes the whole range of beats from indexRange, narrows it to the
 * requested x interval and thins it when beats crowd.
 */
#include "editor/timeline/geometry/TimelineTicks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klipo {

namespace {

// Whole beat indices stay well inside int64 and exact as doubles.
constexpr double maxIndex = 9.0e15;

std::optional<std::int64_t> wholeIndex(double value) {
    // Checked before the cast, because converting a NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(value) || std::abs(value) > maxIndex) return std::nullopt;
    return std::int64_t(value);
}

}  // namespace

std::vector<double> KeyframeTicks::xs() const {
    std::vector<double> times;
    for (const PropertyTrack& track : tracks)
        for (const CompositionKeyframe& key : track.keyframes)
            if (key.t >= 0 && key.t <= windowLen) times.push_back(key.t);
    std::sort(times.begin(), times.end());
    // unique drops only adjacent equals, so it relies on the sort; keys of several properties at
    // one time then share a tick.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.empty() || width <= minBarWidth) return {};
    std::vector<double> out;
    out.reserve(times.size());
    for (double t : times) out.push_back(std::min(std::max(pps * t, 1.0), width - 1));
    return out;
}

double BeatTicks::secondsPerBeat() const { return 60 / (bpm >= 1 ? bpm : 1.0); }

std::optional<std::pair<std::int64_t, std::int64_t>> BeatTicks::indexRange() const {
    const double p = secondsPerBeat();
    const double b = pps * p;
    // Written as a negation so that a NaN width also yields no range.
    if (!(4 * b >= 6)) return std::nullopt;
    const auto first = wholeIndex(std::ceil((0 - offsetSec) / p));
    const auto last = wholeIndex(std::floor((total - offsetSec) / p));
    if (!first || !last || *last < *first) return std::nullopt;
    return std::pair{*first, *last};
}

std::vector<BeatTicks::Line> BeatTicks::lines(double x0, double x1) const {
    const auto range = indexRange();
    if (!range) return {};
    const double p = secondsPerBeat();
    // The indices under [x0, x1], held to the drawn range before converting.
    const double lo = std::max(std::ceil(((x0 - inset) / pps - offsetSec) / p), double(range->first));
    const double hi = std::min(std::floor(((x1 - inset) / pps - offsetSec) / p), double(range->second));
    if (!(lo <= hi)) return {};
    std::vector<Line> out;
    const bool allBeats = pointsPerBeat() >= 6;
    for (auto k = std::int64_t(lo); k <= std::int64_t(hi); ++k) {
        const bool bar = k % 4 == 0;
        // At 120 bpm and 10 points a second a beat is 5 points wide, so only every fourth line
        // stays, 20 points apart.
        if (!bar && !allBeats) continue;
        out.push_back({k, inset + (offsetSec + double(k) * p) * pps, bar});
    }
    return out;
}

std::vector<BeatTicks::Line> BeatTicks::lines() const {
    const double inf = std::numeric_limits<double>::infinity();
    return lines(-inf, inf);
}

}  // namespace klipo
