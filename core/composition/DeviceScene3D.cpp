/*
 * Converts a device layer's 3D settings into the renderer's scene, samples the depth track and
 * maps both to and from JSON. Depth sampling finds the segment around a time and passes its end
 * values and slopes to a cubic Hermite. Clamping happens in clamped and in the reader, while the
 * conversion copies values as they stand.
 */
#include "core/composition/DeviceScene3D.hpp"

#include <algorithm>
#include <cmath>

#include "core/choreography/SplineMath.hpp"
#include "core/support/TimeOrder.hpp"
#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"

namespace klipo {

namespace {

using timeorder::atLeast;

double floorSeconds(double s) { return atLeast(s, DeviceScene3D::minSeconds); }

double nonNegative(double x) { return atLeast(x, 0); }

// Slope of key k in value per second.
double depthTangent(std::span<const DeviceScalarKeyframe> keys, std::size_t k) {
    // End keys have no neighbour on one side and get slope 0. Comparing k + 1 with the size avoids
    // subtracting from an unsigned size.
    if (k == 0 || k + 1 >= keys.size()) return 0;
    const double before = keys[k - 1].value, here = keys[k].value, after = keys[k + 1].value;
    if (before == here || here == after) return 0;  // a key beside a flat run stays flat
    // For keys 0.5 at 0 s, 0.7 at 1 s and 0.9 at 3 s the middle slope is 0.4 / 3, about 0.133 per
    // second. The lower bound on the time span prevents division by zero when the neighbours share
    // a time.
    return (after - before) / std::max(keys[k + 1].tSec - keys[k - 1].tSec, 0.000001);
}

}  // namespace

// Takes the scene by value, so the caller's own copy is not changed.
DeviceScene3D DeviceScene3D::clamped(DeviceScene3D scene) {
    scene.poseResponseSec = floorSeconds(scene.poseResponseSec);
    scene.driftPeriodSec = floorSeconds(scene.driftPeriodSec);
    scene.motionBlur = nonNegative(scene.motionBlur);
    return scene;
}

DeviceScene DeviceScene3D::asDeviceScene() const {
    // Starting from the disabled scene gives the fields without a counterpart here their defaults:
    // no floor reflection, backdrop, flips or placement track.
    DeviceScene scene = DeviceScene::disabled();
    // The starting scene is disabled, so this has to be switched on explicitly.
    scene.enabled = true;
    scene.finish = finish;
    scene.tiltDegrees = tiltDegrees;
    scene.driftDegrees = driftDegrees;
    scene.driftPeriodSec = driftPeriodSec;
    scene.cameraDistance = cameraDistance;
    scene.fovDegrees = fovDegrees;
    scene.lightIntensity = lightIntensity;
    scene.keyLightDegrees = keyLightDegrees;
    scene.poseTrack = poseTrack;
    scene.poseResponseSec = poseResponseSec;
    scene.poseDamping = poseDamping;
    return scene;
}

std::optional<double> DeviceDepthTrajectory::sample(std::span<const DeviceScalarKeyframe> keys, double atSec) {
    const std::size_t n = keys.size();
    if (n == 0) return std::nullopt;
    // A time that is not a number also gets the first value, since it would fail every comparison
    // below.
    if (keys[0].tSec >= atSec || std::isnan(atSec)) return keys[0].value;
    if (keys[n - 1].tSec <= atSec) return keys[n - 1].value;
    // Finds the first key later than atSec. When two keys share a time, the later one in the track
    // starts the segment, so at exactly that time the value jumps to it.
    std::size_t j = 1;
    while (j < n && !(keys[j].tSec > atSec)) ++j;
    if (j == n) return keys[n - 1].value;  // only when key times are not numbers
    const double h = keys[j].tSec - keys[j - 1].tSec;
    // Position within the segment: between keys at 1 s and 3 s, a time of 1.5 s gives 0.25.
    const double s = (atSec - keys[j - 1].tSec) / std::max(h, 0.000001);
    return SplineMath::hermite(keys[j - 1].value, keys[j].value, depthTangent(keys, j - 1), depthTangent(keys, j), h,
                               s);
}

void read(const JsonReader& r, DeviceScalarKeyframe& v) {
    r.required("tSec", v.tSec);
    r.required("value", v.value);
}

void write(JsonWriter& w, const DeviceScalarKeyframe& v) {
    w.field("tSec", v.tSec);
    w.field("value", v.value);
}

void read(const JsonReader& r, DeviceScene3D& v) {
    readLenientFinish(r, v.finish);
    r.optional("tiltDegrees", v.tiltDegrees);
    r.optional("poseTrack", v.poseTrack);
    r.optional("poseResponseSec", v.poseResponseSec, floorSeconds);
    r.optional("poseDamping", v.poseDamping);
    r.optional("driftDegrees", v.driftDegrees);
    r.optional("driftPeriodSec", v.driftPeriodSec, floorSeconds);
    r.optional("cameraDistance", v.cameraDistance);
    r.optional("fovDegrees", v.fovDegrees);
    r.optional("lightIntensity", v.lightIntensity);
    r.optional("keyLightDegrees", v.keyLightDegrees);
    // A negative blur in the document reads as 0, meaning none.
    r.optional("motionBlur", v.motionBlur, nonNegative);
    r.optional("depthTrack", v.depthTrack);
}

// Values go out as stored. A period set directly below the floor is written that way and raised
// only when read back.
void write(JsonWriter& w, const DeviceScene3D& v) {
    w.field("finish", v.finish);
    w.field("tiltDegrees", v.tiltDegrees);
    w.field("poseTrack", v.poseTrack);
    w.field("poseResponseSec", v.poseResponseSec);
    w.field("poseDamping", v.poseDamping);
    w.field("driftDegrees", v.driftDegrees);
    w.field("driftPeriodSec", v.driftPeriodSec);
    w.field("cameraDistance", v.cameraDistance);
    w.field("fovDegrees", v.fovDegrees);
    w.field("lightIntensity", v.lightIntensity);
    w.field("keyLightDegrees", v.keyLightDegrees);
    w.field("motionBlur", v.motionBlur);
    w.field("depthTrack", v.depthTrack);
}

}  // namespace klipo
