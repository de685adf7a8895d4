/*
 * Maps one tilt key to and from a JSON object holding its time and its three angles, with no
 * clamping here.
 */
#include "core/composition/DevicePoseKeyframe.hpp"

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

void read(const JsonReader& r, DevicePoseKeyframe& v) {
    r.required("tSec", v.tSec);
    r.required("tiltDegrees", v.tiltDegrees);
}

void write(JsonWriter& w, const DevicePoseKeyframe& v) {
    w.field("tSec", v.tSec);
    w.field("tiltDegrees", v.tiltDegrees);
}

}  // namespace klipo
