#pragma once

#include <cstddef>

#include "core/camera/CameraFrameTransform.hpp"
#include "core/choreography/DevicePlacementTrajectory.hpp"
#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "core/timeline/TimeRanges.hpp"

namespace klipo {

// Tilts are degrees: x pitch, y yaw, z roll.
namespace DeviceGizmoMath {

// A unit quaternion: vector part (x, y, z), scalar part w.
struct Quaternion {
    double x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quaternion&) const = default;
};

// A point of the editor view, y down.
struct ViewPoint {
    double x = 0, y = 0;
    bool operator==(const ViewPoint&) const = default;
};

// Hamilton product a ⊗ b.
Quaternion multiply(const Quaternion& a, const Quaternion& b);

// Pitch first, then yaw, then roll, all about the fixed axes.
Quaternion orientation(const Vector3& tilt);
// Inverts `orientation` for yaw strictly inside ±90° and pitch and roll inside
// ±180°; other tilts come back as an equivalent triple in those ranges.
Vector3 tilt(const Quaternion& orientation);

// The tilt after dragging the gizmo from `start` to `current`, starting from
// `base`; the drag turns the device about the viewer's axes. Points beyond
// `radius` act as points on the rim. A radius that is not a positive number
// keeps `base`.
Vector3 arcballTilt(const Vector3& base, const ViewPoint& start, const ViewPoint& current, const ViewPoint& center,
                    double radius);

}  // namespace DeviceGizmoMath

// A fixed-proportion estimate of the canvas area the 3D phone covers, not a
// render. Offsets: y in canvas heights, x in canvas heights too.
namespace DeviceSceneProjection {

inline constexpr double baseHeightFraction = 0.83;
inline constexpr double marginInflation = 1.04;
inline constexpr double phoneAspect = 0.46;
// A union never samples more often than this, however long the window.
inline constexpr std::size_t maxUnionSamples = std::size_t{1} << 20;

NormalizedRect deviceRect(const NormalizedVec2& offset, double scale, double outputWidthPx, double outputHeightPx);

// The bounding box of the rectangles sampled every 1 / max(fps, 1) seconds
// over the window; the rectangle at the start for a reversed window.
NormalizedRect deviceRectUnion(const TimeRangeSec& window, const DevicePlacementTrajectory& trajectory, double fps,
                               double outputWidthPx, double outputHeightPx);

}  // namespace DeviceSceneProjection

// How a 2D placement moves a flat device frame.
namespace PlacementProjection2D {

// The frame scaled about its centre, then moved by the offset in canvas
// heights; scale floored at 0.05.
CameraFrameTransform transform(const PixelRect& identityFrameRect, const DevicePlacementTrajectory::Placement& placement,
                               double outputHeightPx);

PixelRect placedRect(const PixelRect& rect, const CameraFrameTransform& transform);

bool isIdentity(const DevicePlacementTrajectory::Placement& placement, double epsilon);

}  // namespace PlacementProjection2D

}  // namespace klipo
