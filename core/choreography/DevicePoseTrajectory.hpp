#pragma once

#include <limits>
#include <vector>

#include "core/composition/DevicePoseKeyframe.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// A tilt track (degrees) baked once into one tilt per output frame; frame i
// is the tilt at i / fps seconds. Same limits as DevicePlacementTrajectory:
// at least one frame, at most 2^18, keys at non-finite times left out, and
// nothing baked past `horizonSec`.
class DevicePoseTrajectory {
public:
    // Cubic Hermite through the keys in time order, up to the last key.
    static DevicePoseTrajectory smooth(const std::vector<DevicePoseKeyframe>& track, double fps,
                                       double horizonSec = std::numeric_limits<double>::infinity());
    // A damped spring that starts at the first key as passed.
    static DevicePoseTrajectory spring(const std::vector<DevicePoseKeyframe>& track, double fps,
                                       double responseSec, double damping,
                                       double horizonSec = std::numeric_limits<double>::infinity());

    // No frames: samples as the identity until a bake replaces it.
    DevicePoseTrajectory() = default;

    Vector3 sample(double atSec) const;

    const std::vector<Vector3>& frames() const { return frames_; }
    double fps() const { return fps_; }

    bool operator==(const DevicePoseTrajectory&) const = default;

private:
    DevicePoseTrajectory(std::vector<Vector3> frames, double fps) : frames_(std::move(frames)), fps_(fps) {}

    std::vector<Vector3> frames_;
    double fps_ = 0;
};

}  // namespace klipo
