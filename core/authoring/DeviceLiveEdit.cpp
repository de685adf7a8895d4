/*
 * Does the arithmetic for dragging, zooming and turning a device in the preview. The drag
 * functions take the values at the drag's start and the whole pointer travel since then, so
 * rounding and clamping do not build up from step to step. The tilt functions work on the last
 * pose key, or on the base tilt when there is none.
 */
#include "core/authoring/DeviceLiveEdit.hpp"

#include <algorithm>
#include <cmath>

namespace klipo::DeviceLiveEdit {

std::optional<NormalizedVec2> movedOffset(const DeviceDragStart& start, double dxPoints, double dyPoints,
                                          double fittedHeight, double overscan, DeviceMoveAxis axis) {
    // Written as a negation so that a NaN height is refused as well.
    if (!(fittedHeight > 0)) return std::nullopt;
    // At depth 0.5, overscan 1 and height 500, k is 1 / 500, so 100 points move the offset by 0.2.
    const double k = std::max(1.5 - start.depth, 0.2) / (std::max(overscan, 0.05) * fittedHeight);
    const double dx = axis == DeviceMoveAxis::y ? 0.0 : k * dxPoints;
    const double dy = axis == DeviceMoveAxis::x ? 0.0 : k * dyPoints;
    return NormalizedVec2{start.offset.x + dx, start.offset.y + dy};
}

double draggedScale(double startScale, double dyPoints) {
    return std::min(std::max(startScale * std::exp(-0.006 * dyPoints), minDragScale), maxDragScale);
}

double clampedOverscan(double overscan) {
    // A NaN would reach every placement of the preview.
    if (std::isnan(overscan)) return maxOverscan;
    return std::clamp(overscan, minOverscan, maxOverscan);
}

std::optional<double> zoomedOverscan(double overscan, double factor) {
    const double zoomed = clampedOverscan(overscan * factor);
    if (std::abs(zoomed - overscan) <= leastZoomChange) return std::nullopt;
    return zoomed;
}

Vector3 restTilt(const DeviceScene3D& scene) {
    return scene.poseTrack.empty() ? scene.tiltDegrees : scene.poseTrack.back().tiltDegrees;
}

void setRestTilt(DeviceScene3D& scene, double Vector3::*axis, double value) {
    if (scene.poseTrack.empty()) {
        scene.tiltDegrees.*axis = value;
        return;
    }
    // One shift for all keys keeps the differences between them: 10 and 30 set to rest at 40
    // become 20 and 40.
    const double shift = value - scene.poseTrack.back().tiltDegrees.*axis;
    for (DevicePoseKeyframe& key : scene.poseTrack) key.tiltDegrees.*axis += shift;
}

}  // namespace klipo::DeviceLiveEdit
