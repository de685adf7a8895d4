#pragma once

#include <optional>
#include <span>

#include "core/composition/PropertyTrack.hpp"

namespace klipo {

// Keyframe sampling. Runs for every animated property of every layer on every
// frame: it allocates nothing and walks the list once.
struct CompositionMath {
    // Holds the first value before the first keyframe and the last value after
    // the last; between neighbours A and B eases with B's curve. A time that is
    // not a number counts as before the first keyframe. None for no keyframes.
    static std::optional<double> sample(std::span<const CompositionKeyframe> keyframes, double t,
                                        bool logSpace);

    // The first track of `property` decides; scales blend in log space.
    static std::optional<double> sample(std::span<const PropertyTrack> tracks, AnimProperty property,
                                        double t);
};

}  // namespace klipo
