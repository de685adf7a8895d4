#pragma once

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// A uniform scale followed by a translation: source pixels to output pixels.
// Header-only so that device projection can share it without linking the
// camera library.
struct CameraFrameTransform {
    double scale = 1;
    double translateX = 0;
    double translateY = 0;

    constexpr PixelPoint apply(const PixelPoint& p) const {
        return {p.x * scale + translateX, p.y * scale + translateY};
    }

    bool operator==(const CameraFrameTransform&) const = default;
};

}  // namespace klipo
