/*
 * Maps a camera keyframe to and from JSON under the same four keys, so a key renamed in one
 * function must be renamed in the other.
 */
#include "core/camera/CameraKeyframe.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, CameraKeyframe& v) {
    r.required("tSec", v.tSec);
    r.required("scale", v.scale);
    r.required("centerPx", v.centerPx);
    r.required("easing", v.easing);
}

void write(JsonWriter& w, const CameraKeyframe& v) {
    w.field("tSec", v.tSec);
    w.field("scale", v.scale);
    w.field("centerPx", v.centerPx);
    w.field("easing", v.easing);
}

}  // namespace klipo
