#pragma once

#include <optional>
#include <vector>

#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DevicePoseKeyframe.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceFinish.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One flip of the phone: when it turns and how long its reveal lasts (seconds).
struct CardFlip {
    double atSec = 0;
    double revealSec = 0;

    bool operator==(const CardFlip&) const = default;
};

// The complete description of the lit 3D phone as the 3D renderer takes it.
// Tilts are degrees about x (pitch), y (yaw) and z (roll). The defaults are
// the disabled scene and what a missing key decodes to.
struct DeviceScene {
    static constexpr double minSeconds = 0.001;

    bool enabled = false;
    DeviceFinish finish = DeviceFinish::silver;
    Vector3 tiltDegrees{8, -14, 0};
    double driftDegrees = 6.0;
    double driftPeriodSec = 7.0;  // at least minSeconds when built or decoded
    double cameraDistance = 3.2;  // scene units
    double fovDegrees = 22.0;
    double floorReflectivity = 0.0;
    double floorRoughness = 0.25;
    double lightIntensity = 1.0;
    Vector3 keyLightDegrees{-35, 30, 0};
    std::optional<BackgroundFill> backdrop;
    std::vector<DevicePoseKeyframe> poseTrack;
    double poseResponseSec = 0.5;  // at least minSeconds when built or decoded
    double poseDamping = 0.7;      // not clamped
    std::vector<CardFlip> flips;
    std::vector<DevicePlacementKeyframe> placementTrack;
    double placementResponseSec = 0.9;  // at least minSeconds when built or decoded
    double placementDamping = 0.85;     // not clamped

    DeviceScene() = default;
    DeviceScene(bool enabled, DeviceFinish finish, Vector3 tiltDegrees, double driftDegrees, double driftPeriodSec,
                double cameraDistance, double fovDegrees, double floorReflectivity, double floorRoughness,
                double lightIntensity, Vector3 keyLightDegrees, std::optional<BackgroundFill> backdrop,
                std::vector<DevicePoseKeyframe> poseTrack, double poseResponseSec, double poseDamping,
                std::vector<CardFlip> flips, std::vector<DevicePlacementKeyframe> placementTrack,
                double placementResponseSec, double placementDamping);

    static const DeviceScene& disabled();

    // The rest tilt with the idle drift: a sway about y at full amplitude and
    // about x at half amplitude, in phase, with period driftPeriodSec. The
    // pose track and flips play no part here.
    Vector3 pose(double atSeconds) const;

    // Sets the rest tilt; with flips, the pose track is rebuilt from them.
    void setBaseTilt(const Vector3& tilt);

    bool operator==(const DeviceScene&) const = default;
};

void read(const JsonReader& r, CardFlip& v);
void write(JsonWriter& w, const CardFlip& v);
void read(const JsonReader& r, DeviceScene& v);
void write(JsonWriter& w, const DeviceScene& v);

// Reads a lenient "finish": missing or unknown text is silver; a value that is
// not text fails with the reader's type error.
void readLenientFinish(const JsonReader& r, DeviceFinish& finish);

}  // namespace klipo
