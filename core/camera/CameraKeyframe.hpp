#pragma once

#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/Easing.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One keyframe of a reel's automatic camera: at `tSec` the camera zooms to
// `scale` (1 = no zoom) and looks at `centerPx`, a point of the recording in
// source pixels. `easing` shapes the move that arrives here from the previous
// keyframe; the spring model ignores it.
struct CameraKeyframe {
    double tSec = 0;
    double scale = 1;
    PixelPoint centerPx;
    Easing easing = Easing::linear;

    bool operator==(const CameraKeyframe&) const = default;
};

// Strict: all four keys are required and written.
void read(const JsonReader& r, CameraKeyframe& v);
void write(JsonWriter& w, const CameraKeyframe& v);

}  // namespace klipo
