/*
 * Keeps volume events sorted by start time; the latest one begun at a given moment alone decides
 * the level, so a new event cuts off a running ramp.
 */
#include "render/audio/VolumeCurve.hpp"

#include <algorithm>

namespace klipo {

void VolumeCurve::insert(Event e) {
    // Equal starts go behind existing ones, so the last call wins.
    auto at = std::upper_bound(events_.begin(), events_.end(), e.startSec,
                               [](double t, const Event& x) { return t < x.startSec; });
    events_.insert(at, e);
}

void VolumeCurve::setVolume(float level, MediaTime at) { insert({at.seconds(), 0, level, level}); }

void VolumeCurve::setVolumeRamp(float from, float to, MediaTime start, MediaTime duration) {
    insert({start.seconds(), std::max(0.0, duration.seconds()), from, to});
}

float VolumeCurve::level(double t) const {
    auto after = std::upper_bound(events_.begin(), events_.end(), t,
                                  [](double v, const Event& x) { return v < x.startSec; });
    if (after == events_.begin()) return 1.0f;
    const Event& e = *(after - 1);
    if (e.durationSec <= 0 || t >= e.startSec + e.durationSec) return e.to;
    // A ramp from 1 to 0 over 2 s has u = 0.25 after half a second, giving 0.75.
    double u = (t - e.startSec) / e.durationSec;
    return float(double(e.from) + (double(e.to) - double(e.from)) * u);
}

}  // namespace klipo
