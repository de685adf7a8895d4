#pragma once

#include <vector>

#include "core/camera/CameraFrameTransform.hpp"
#include "core/camera/CameraKeyframe.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// The keyframe-easing camera and the placement of the recording inside the
// output's content rectangle.
namespace CameraTransform {

struct Sample {
    double scale = 1;
    PixelPoint center;
    bool operator==(const Sample&) const = default;
};

// The track must be in time order. Between two keyframes the later one's
// easing shapes the move; scale is interpolated linearly, not in log space.
// Empty: scale 1 at (0, 0). A time that is not a number gives the first key.
Sample sample(const std::vector<CameraKeyframe>& track, double atSec);

// Scales the source to cover `contentRect` times the camera scale (never
// below cover), centres `focal` and keeps the rectangle covered.
CameraFrameTransform frameTransform(double sourceWidth, double sourceHeight, const PixelRect& contentRect,
                                    double cameraScale, const PixelPoint& focal);

}  // namespace CameraTransform

}  // namespace klipo
