#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/camera/CameraKeyframe.hpp"
#include "core/camera/MotionModel.hpp"

namespace klipo {

// A camera track baked once into one sample per output frame by two analytic
// springs that chase the keyframes: the zoom (in log space, always critically
// damped) and the pan (x and y with their own velocities). Frame n is the
// camera at n / fps seconds. Keyframe easings play no part.
//
// Keyframe times come from effects.json, which outside tools write: keyframes
// with a non-finite time, scale or centre are left out, and a bake never holds
// more than `maxFrames` frames.
class CameraTrajectory {
public:
    struct Sample {
        double scale = 1;
        PixelPoint center;
        bool operator==(const Sample&) const = default;
    };

    // 2^18 frames: over an hour at 60 fps, about 6 MB of samples.
    static constexpr std::size_t maxFrames = std::size_t{1} << 18;

    CameraTrajectory() = default;
    CameraTrajectory(const std::vector<CameraKeyframe>& track, double fps, const MotionSpring& spring);

    // The frame nearest t · fps (halves away from zero), held to the baked
    // range; scale 1 at (0, 0) when nothing was baked.
    Sample sample(double atSec) const;

    const std::vector<Sample>& frames() const { return frames_; }
    double fps() const { return fps_; }

    // One spring coordinate advanced by dt: (position, velocity).
    static std::pair<double, double> criticalStep(double position, double velocity, double target, double omega,
                                                  double dt);
    static std::pair<double, double> dampedStep(double position, double velocity, double target, double omega,
                                                double zeta, double dt);

    bool operator==(const CameraTrajectory&) const = default;

private:
    std::vector<Sample> frames_;
    double fps_ = 0;
};

}  // namespace klipo
