#pragma once

#include <limits>
#include <vector>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// A placement track baked once into one placement per output frame; frame i
// is the placement at i / fps seconds of the layer's time line. Keys must
// already be resolved (moves and marks are ignored here). Every bake holds at
// least one frame and at most 2^18; keys whose time is not a finite number are
// left out. `horizonSec`, when given, is the last second anyone samples (the
// layer's length): no frames are baked beyond it.
class DevicePlacementTrajectory {
public:
    struct Placement {
        NormalizedVec2 offset;  // canvas heights on both axes, y down
        double scale = 1;
        bool operator==(const Placement&) const = default;
    };

    // Cubic Hermite through the keys in time order, 0.4 s past the last key;
    // the scale is interpolated in log space.
    static DevicePlacementTrajectory smooth(const std::vector<DevicePlacementKeyframe>& track, double fps,
                                            double horizonSec = std::numeric_limits<double>::infinity());
    // A damped spring (period `responseSec`, damping ratio `damping`) that
    // starts at the first key as passed and chases the keys as targets.
    static DevicePlacementTrajectory spring(const std::vector<DevicePlacementKeyframe>& track, double fps,
                                            double responseSec, double damping,
                                            double horizonSec = std::numeric_limits<double>::infinity());

    // No frames: samples as the identity until a bake replaces it.
    DevicePlacementTrajectory() = default;

    // The stored frame nearest t × fps (halves away from zero), held to the
    // baked range; no interpolation between frames.
    Placement sample(double atSec) const;

    const std::vector<Placement>& frames() const { return frames_; }
    double fps() const { return fps_; }

    bool operator==(const DevicePlacementTrajectory&) const = default;

private:
    DevicePlacementTrajectory(std::vector<Placement> frames, double fps)
        : frames_(std::move(frames)), fps_(fps) {}

    std::vector<Placement> frames_;
    double fps_ = 0;
};

}  // namespace klipo
