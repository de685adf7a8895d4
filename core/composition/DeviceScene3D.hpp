#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/composition/DevicePoseKeyframe.hpp"
#include "core/composition/DeviceScene.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/DeviceFinish.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One key of a scalar track such as depth: 0 … 1 with 0.5 at rest.
struct DeviceScalarKeyframe {
    double tSec = 0;
    double value = 0;

    bool operator==(const DeviceScalarKeyframe&) const = default;
};

// The look and motion of a device layer drawn as a lit 3D phone. Pose and
// depth tracks are expected in ascending time; nothing here sorts them.
struct DeviceScene3D {
    static constexpr double minSeconds = 0.001;

    DeviceFinish finish = DeviceFinish::silver;
    Vector3 tiltDegrees{8, -14, 0};
    std::vector<DevicePoseKeyframe> poseTrack;
    double poseResponseSec = 0.5;  // at least minSeconds when built or decoded
    double poseDamping = 0.7;      // not clamped
    double driftDegrees = 6.0;
    double driftPeriodSec = 7.0;  // at least minSeconds when built or decoded
    double cameraDistance = 3.2;  // scene units
    double fovDegrees = 22.0;
    double lightIntensity = 1.0;
    Vector3 keyLightDegrees{-35, 30, 0};
    double motionBlur = 0.35;  // 0 = none; never negative when built or decoded
    // The renderer puts the camera at (1.5 − depth) × cameraDistance, so 0.5
    // is the nominal distance and larger values bring the phone nearer.
    std::vector<DeviceScalarKeyframe> depthTrack;

    // Built from values, as the document's initializer builds it: the two
    // periods held to at least minSeconds and the blur to at least 0. A
    // field set directly is stored unchanged.
    static DeviceScene3D clamped(DeviceScene3D scene);

    // The same scene in the form the 3D renderer takes; motion blur and the
    // depth track travel beside it.
    DeviceScene asDeviceScene() const;

    bool operator==(const DeviceScene3D&) const = default;
};

// Samples a depth track every frame for every 3D layer: a linear scan, no
// allocation, no state.
struct DeviceDepthTrajectory {
    // Cubic Hermite through the keys, flat before the first and after the
    // last; zero slope at both ends and beside a repeated value, central
    // differences elsewhere. No value for an empty track.
    static std::optional<double> sample(std::span<const DeviceScalarKeyframe> keys, double atSec);
};

void read(const JsonReader& r, DeviceScalarKeyframe& v);
void write(JsonWriter& w, const DeviceScalarKeyframe& v);
void read(const JsonReader& r, DeviceScene3D& v);
void write(JsonWriter& w, const DeviceScene3D& v);

}  // namespace klipo
