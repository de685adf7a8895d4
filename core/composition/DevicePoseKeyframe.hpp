#pragma once

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One key of a device's tilt track: pitch, yaw and roll in degrees.
struct DevicePoseKeyframe {
    double tSec = 0;
    Vector3 tiltDegrees;

    bool operator==(const DevicePoseKeyframe&) const = default;
};

// Both keys required.
void read(const JsonReader& r, DevicePoseKeyframe& v);
void write(JsonWriter& w, const DevicePoseKeyframe& v);

}  // namespace klipo
