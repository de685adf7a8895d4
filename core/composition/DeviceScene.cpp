/*
 * Builds the lit phone scene, computes its idle sway and maps it to and from JSON. The constructor
 * and the reader put the same floor under the three durations, and pose relies on it when it
 * divides by the drift period. The base tilt and the pose track are linked once the scene has
 * flips, so the tilt should then be changed through setBaseTilt rather than on the field.
 */
#include "core/composition/DeviceScene.hpp"

#include <cmath>
#include <numbers>

#include "core/choreography/ChoreographyAuthor.hpp"
#include "core/support/TimeOrder.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

using timeorder::atLeast;

// Used for the drift period and both spring responses. A field assigned directly bypasses it, and
// a drift period of 0 would make pose divide by zero.
double floorSeconds(double s) { return atLeast(s, DeviceScene::minSeconds); }

}  // namespace

// Parameters follow the order of the fields. Many neighbours are plain doubles, so two swapped
// arguments still compile. Only the three durations are adjusted; angles, damping and the other
// numbers are stored as given.
DeviceScene::DeviceScene(bool enabled, DeviceFinish finish, Vector3 tiltDegrees, double driftDegrees,
                         double driftPeriodSec, double cameraDistance, double fovDegrees, double floorReflectivity,
                         double floorRoughness, double lightIntensity, Vector3 keyLightDegrees,
                         std::optional<BackgroundFill> backdrop, std::vector<DevicePoseKeyframe> poseTrack,
                         double poseResponseSec, double poseDamping, std::vector<CardFlip> flips,
                         std::vector<DevicePlacementKeyframe> placementTrack, double placementResponseSec,
                         double placementDamping)
    : enabled(enabled),
      finish(finish),
      tiltDegrees(tiltDegrees),
      driftDegrees(driftDegrees),
      driftPeriodSec(floorSeconds(driftPeriodSec)),
      cameraDistance(cameraDistance),
      fovDegrees(fovDegrees),
      floorReflectivity(floorReflectivity),
      floorRoughness(floorRoughness),
      lightIntensity(lightIntensity),
      keyLightDegrees(keyLightDegrees),
      backdrop(std::move(backdrop)),
      poseTrack(std::move(poseTrack)),
      poseResponseSec(floorSeconds(poseResponseSec)),
      poseDamping(poseDamping),
      flips(std::move(flips)),
      placementTrack(std::move(placementTrack)),
      placementResponseSec(floorSeconds(placementResponseSec)),
      placementDamping(placementDamping) {}

// One shared constant, built on the first call. Copy it to get a scene that can be changed, as
// DeviceScene3D::asDeviceScene does.
const DeviceScene& DeviceScene::disabled() {
    static const DeviceScene scene;
    return scene;
}

Vector3 DeviceScene::pose(double atSeconds) const {
    // One full sine per period. With the defaults (tilt 8, -14, 0, drift 6, period 7) the sine is
    // 1 at 1.75 s, giving 11, -8, 0; at 3.5 s the phone is back at its rest tilt, and at 5.25 s it
    // reaches 5, -20, 0.
    double w = std::sin(2 * std::numbers::pi * atSeconds / driftPeriodSec);
    return {tiltDegrees.x + 0.5 * driftDegrees * w, tiltDegrees.y + driftDegrees * w, tiltDegrees.z};
}

void DeviceScene::setBaseTilt(const Vector3& tilt) {
    tiltDegrees = tilt;
    // Without flips the pose track is left alone, so keys authored by hand survive a change of
    // tilt.
    if (flips.empty()) return;
    std::vector<double> times;
    times.reserve(flips.size());
    for (const auto& flip : flips) times.push_back(flip.atSec);
    // Replaces the whole track, including keys that did not come from flips. Only the flip times
    // go in; revealSec has no part in the result.
    poseTrack = ChoreographyAuthor::flipTrack(times, tilt);
}

void readLenientFinish(const JsonReader& r, DeviceFinish& finish) {
    std::optional<std::string> name;
    r.optional("finish", name);
    // Always assigns, so a finish already held by the caller is overwritten with silver when the
    // key is missing. The reader of DeviceScene3D shares this rule.
    finish = name ? deviceFinish(*name).value_or(DeviceFinish::silver) : DeviceFinish::silver;
}

void read(const JsonReader& r, CardFlip& v) {
    r.required("atSec", v.atSec);
    r.required("revealSec", v.revealSec);
}

void write(JsonWriter& w, const CardFlip& v) {
    w.field("atSec", v.atSec);
    w.field("revealSec", v.revealSec);
}

// Apart from the finish, a missing key leaves its field as it came in, so the defaults apply only
// when v starts out default-constructed.
void read(const JsonReader& r, DeviceScene& v) {
    r.optional("enabled", v.enabled);
    readLenientFinish(r, v.finish);
    r.optional("tiltDegrees", v.tiltDegrees);
    r.optional("driftDegrees", v.driftDegrees);
    r.optional("driftPeriodSec", v.driftPeriodSec, floorSeconds);
    r.optional("cameraDistance", v.cameraDistance);
    r.optional("fovDegrees", v.fovDegrees);
    r.optional("floorReflectivity", v.floorReflectivity);
    r.optional("floorRoughness", v.floorRoughness);
    r.optional("lightIntensity", v.lightIntensity);
    r.optional("keyLightDegrees", v.keyLightDegrees);
    r.optional("backdrop", v.backdrop);
    r.optional("poseTrack", v.poseTrack);
    r.optional("poseResponseSec", v.poseResponseSec, floorSeconds);
    r.optional("poseDamping", v.poseDamping);
    r.optional("flips", v.flips);
    r.optional("placementTrack", v.placementTrack);
    r.optional("placementResponseSec", v.placementResponseSec, floorSeconds);
    r.optional("placementDamping", v.placementDamping);
}

// Writes each field, defaults included, under the names the reader uses. A new field has to be
// added to the constructor, the reader and this list, or it is lost on a round trip.
void write(JsonWriter& w, const DeviceScene& v) {
    w.field("enabled", v.enabled);
    w.field("finish", v.finish);
    w.field("tiltDegrees", v.tiltDegrees);
    w.field("driftDegrees", v.driftDegrees);
    w.field("driftPeriodSec", v.driftPeriodSec);
    w.field("cameraDistance", v.cameraDistance);
    w.field("fovDegrees", v.fovDegrees);
    w.field("floorReflectivity", v.floorReflectivity);
    w.field("floorRoughness", v.floorRoughness);
    w.field("lightIntensity", v.lightIntensity);
    w.field("keyLightDegrees", v.keyLightDegrees);
    w.field("backdrop", v.backdrop);
    w.field("poseTrack", v.poseTrack);
    w.field("poseResponseSec", v.poseResponseSec);
    w.field("poseDamping", v.poseDamping);
    w.field("flips", v.flips);
    w.field("placementTrack", v.placementTrack);
    w.field("placementResponseSec", v.placementResponseSec);
    w.field("placementDamping", v.placementDamping);
}

}  // namespace klipo
