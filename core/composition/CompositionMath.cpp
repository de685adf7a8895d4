#include "core/composition/CompositionMath.hpp"

#include <cmath>

#include "core/typography/KineticMath.hpp"

namespace klipo {

std::optional<double> CompositionMath::sample(std::span<const CompositionKeyframe> keyframes, double t,
                                              bool logSpace) {
    const std::size_t n = keyframes.size();
    if (n == 0) return std::nullopt;
    const CompositionKeyframe& first = keyframes.front();
    if (n == 1 || std::isnan(t) || first.t >= t) return first.value;
    const CompositionKeyframe& last = keyframes.back();
    if (t >= last.t) return last.value;

    // t < last.t, so the walk stops at the last keyframe at the latest, and
    // every keyframe before the stop lies strictly before t: the span is positive.
    std::size_t i = 1;
    while (i < n - 1 && keyframes[i].t < t) ++i;
    const CompositionKeyframe& a = keyframes[i - 1];
    const CompositionKeyframe& b = keyframes[i];
    const double p = KineticMath::evaluate(b.ease, t - a.t, b.t - a.t).value;

    if (logSpace && a.value > 0 && b.value > 0) {
        const double la = std::log(a.value);
        const double lb = std::log(b.value);
        return std::exp(la + (lb - la) * p);
    }
    return a.value + (b.value - a.value) * p;
}

std::optional<double> CompositionMath::sample(std::span<const PropertyTrack> tracks, AnimProperty property,
                                              double t) {
    for (const PropertyTrack& track : tracks)
        if (track.property == property)
            return sample(track.keyframes, t, AnimProperties::blendsInLogSpace(property));
    return std::nullopt;
}

}  // namespace klipo
