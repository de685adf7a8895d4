/*
 * Computes the rotation and rectangle geometry for placing a phone on the canvas. A drag in the
 * view becomes two points on a unit ball, then a quaternion that is multiplied onto the base
 * orientation and read back as tilt angles. Separately, a placement becomes a normalized canvas
 * rectangle, which can be merged over a time window, or a scale and translation for a flat frame.
 * Nothing here keeps state between calls.
 */
#include "core/choreography/DeviceGizmoMath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klipo {

namespace DeviceGizmoMath {

namespace {

constexpr double degrees = 0.017453292519943295;  // π / 180

// The axis must have unit length, or the result is not a unit quaternion.
Quaternion rotation(double ax, double ay, double az, double angle) {
    double half = angle * 0.5;
    double s = std::sin(half);
    return {ax * s, ay * s, az * s, std::cos(half)};
}

struct Ball {
    double x, y, z;
};

// Inside the radius the point is lifted onto the front half of the ball; outside it is pulled to
// the rim, where z is 0. With radius 50, a point 30 to the right of the centre gives (0.6, 0,
// 0.8).
Ball ballPoint(const ViewPoint& p, const ViewPoint& center, double radius) {
    double px = (p.x - center.x) / radius;
    double py = -(p.y - center.y) / radius;
    double lengthSquared = px * px + py * py;
    if (lengthSquared <= 1) return {px, py, std::sqrt(1 - lengthSquared)};
    double length = std::sqrt(lengthSquared);
    return {px / length, py / length, 0};
}

}  // namespace

// Order matters: the product applies `b` first, then `a`.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,  //
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,  //
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,  //
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Pitch and roll are negated here, so `tilt` has to divide by `-degrees` for those two.
Quaternion orientation(const Vector3& tilt) {
    Quaternion qx = rotation(1, 0, 0, -tilt.x * degrees);
    Quaternion qy = rotation(0, 1, 0, tilt.y * degrees);
    Quaternion qz = rotation(0, 0, 1, -tilt.z * degrees);
    return multiply(multiply(qz, qy), qx);
}

Vector3 tilt(const Quaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    double m00 = 1 - 2 * (y * y + z * z);
    double m10 = 2 * (x * y + z * w);
    double m20 = 2 * (x * z - y * w);
    double m21 = 2 * (y * z + x * w);
    double m22 = 1 - 2 * (x * x + y * y);
    // The square root is never negative, which keeps yaw within ±90°. A pure yaw of 30° gives m20
    // = -0.5 and m00 = 0.866, and atan2(0.5, 0.866) is 30° again.
    return {std::atan2(m21, m22) / -degrees, std::atan2(-m20, std::sqrt(m00 * m00 + m10 * m10)) / degrees,
            std::atan2(m10, m00) / -degrees};
}

Vector3 arcballTilt(const Vector3& base, const ViewPoint& start, const ViewPoint& current, const ViewPoint& center,
                    double radius) {
    // Without a usable radius the ball points are NaN, and a NaN tilt could
    // no longer be saved; the drag leaves the tilt as it was.
    if (!(radius > 0) || !std::isfinite(radius)) return base;
    Ball a = ballPoint(start, center, radius);
    Ball b = ballPoint(current, center, radius);
    double c = a.x * b.x + a.y * b.y + a.z * b.z;
    Quaternion drag;
    // Nearly opposite points lie at the rim, where both the cross product and 1 + c vanish and
    // leave no usable axis.
    if (c < -0.9999) {
        drag = {0, 0, 1, 6.123233995736766e-17};  // a half turn about the view axis
    } else {
        // Normalizing (a × b, 1 + a · b) yields the half-angle quaternion without trigonometry.
        // From the centre to half a radius right, (0, 0.5, 0, 1.866) becomes a 30° yaw.
        Quaternion raw{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1 + c};
        double length = std::sqrt(raw.x * raw.x + raw.y * raw.y + raw.z * raw.z + raw.w * raw.w);
        drag = length == 0 ? Quaternion{} : Quaternion{raw.x / length, raw.y / length, raw.z / length, raw.w / length};
    }
    return tilt(multiply(drag, orientation(base)));
}

}  // namespace DeviceGizmoMath

namespace DeviceSceneProjection {

namespace {

// Starts inverted, so the first rectangle sets every limit and minX > maxX marks an empty box.
struct Box {
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    double maxX = -std::numeric_limits<double>::max();
    double maxY = -std::numeric_limits<double>::max();

    void add(const NormalizedRect& r) {
        minX = std::min(minX, r.x);
        minY = std::min(minY, r.y);
        maxX = std::max(maxX, r.x + r.width);
        maxY = std::max(maxY, r.y + r.height);
    }
};

NormalizedRect rectAt(double t, const DevicePlacementTrajectory& trajectory, double w, double h) {
    DevicePlacementTrajectory::Placement p = trajectory.sample(t);
    return deviceRect(p.offset, p.scale, w, h);
}

}  // namespace

NormalizedRect deviceRect(const NormalizedVec2& offset, double scale, double outputWidthPx, double outputHeightPx) {
    double r = outputHeightPx / std::max(outputWidthPx, 1.0);
    // Below 0.05 the height stays at 0.05 * 0.83 * 1.04 = 0.04316, so it does not jump at the
    // threshold.
    double h = scale < 0.05 ? 0.04316 : scale * baseHeightFraction * marginInflation;
    double w = h * phoneAspect * r;
    return {r * offset.x + 0.5 - w / 2, offset.y + 0.5 - h / 2, w, h};
}

NormalizedRect deviceRectUnion(const TimeRangeSec& window, const DevicePlacementTrajectory& trajectory, double fps,
                               double outputWidthPx, double outputHeightPx) {
    const double start = window.startSec, end = window.endSec;
    NormalizedRect atStart = rectAt(start, trajectory, outputWidthPx, outputHeightPx);
    if (std::isnan(start) || std::isnan(end) || start > end) return atStart;

    const double step = 1 / std::max(fps, 1.0);
    Box box;
    std::size_t samples = 0;
    // The sample cap also ends the loop when `step` is too small to change `t`.
    for (double t = start; t <= end && samples < maxUnionSamples; t += step, ++samples)
        box.add(rectAt(t, trajectory, outputWidthPx, outputHeightPx));
    if (!(box.minX <= box.maxX)) return atStart;
    return {box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY};
}

}  // namespace DeviceSceneProjection

namespace PlacementProjection2D {

CameraFrameTransform transform(const PixelRect& frame, const DevicePlacementTrajectory::Placement& placement,
                               double outputHeightPx) {
    double s = std::max(placement.scale, 0.05);
    // The (1 - s) term keeps the frame's centre fixed: with centre 200 and s = 0.5, 200 * 0.5 +
    // 100 is 200.
    return {s, placement.offset.x * outputHeightPx + (frame.x + frame.width * 0.5) * (1 - s),
            placement.offset.y * outputHeightPx + (frame.y + frame.height * 0.5) * (1 - s)};
}

PixelRect placedRect(const PixelRect& r, const CameraFrameTransform& t) {
    return {r.x * t.scale + t.translateX, r.y * t.scale + t.translateY, r.width * t.scale, r.height * t.scale};
}

bool isIdentity(const DevicePlacementTrajectory::Placement& p, double epsilon) {
    return std::abs(p.offset.x) <= epsilon && std::abs(p.offset.y) <= epsilon && std::abs(p.scale - 1) <= epsilon;
}

}  // namespace PlacementProjection2D

}  // namespace klipo
