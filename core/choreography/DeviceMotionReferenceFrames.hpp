#pragma once

#include <span>
#include <string_view>

namespace klipo {

// One key of a reference motion. Translation and blur are in reference units
// (172 make 1.0 of offset, in canvas heights, or of blur); z is depth in
// reference units towards the viewer (600 span half the depth range); angles
// are degrees. The defaults are the neutral frame.
struct DeviceMotionFrame {
    double t = 0;  // fraction of the motion's duration
    double x = 0, y = 0, z = 0;
    double rx = 0, ry = 0, rz = 0;  // pitch, yaw, roll
    double sx = 1, sy = 1;
    double skewX = 0, skewY = 0;
    double opacity = 1;
    double blur = 0;

    bool operator==(const DeviceMotionFrame&) const = default;
};

struct DeviceMotionReferenceFrames {
    // The frames of a catalog row, in increasing t from 0 to 1; empty for an id
    // without a row (the six originals and anything else).
    static std::span<const DeviceMotionFrame> frames(std::string_view presetID);
};

}  // namespace klipo
