#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DevicePoseKeyframe.hpp"

namespace klipo {

// Ready-made device motions for teaser openings and endings: a pose track
// and a placement track starting at 0 s. The first placement key of each
// clip carries the clip's name as a label (not a phone move), so resolving
// the track leaves its offset and scale as written.
struct TeaserChoreography {
    struct Clip {
        double durationSec = 0;
        std::vector<DevicePoseKeyframe> pose;
        std::vector<DevicePlacementKeyframe> placement;

        // Every key `dt` seconds later (earlier when negative, not clamped);
        // placement scales floored at 0.05 and marks dropped.
        Clip shifted(double dt) const;

        bool operator==(const Clip&) const = default;
    };

    static constexpr double poseResponseSec = 0.6;
    static constexpr double poseDamping = 0.8;
    static constexpr double placementResponseSec = 0.65;
    static constexpr double placementDamping = 0.8;

    static const Clip& heroRise();
    static const Clip& scrollLean();
    static const Clip& exitUp();
    static const Clip& growFromDepth();
    static const Clip& tiltAwayExit();
    static const Clip& presentPairLeft();

    // The six clips under their labels ("hero-rise", …, "tilt-away", "present-pair").
    static const std::map<std::string, Clip>& all();
};

}  // namespace klipo
