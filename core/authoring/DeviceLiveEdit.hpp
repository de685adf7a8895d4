#pragma once

#include <cstdint>
#include <optional>

#include "core/composition/DeviceScene3D.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// The device state when a drag on the phone began; every step of the drag is
// computed from it and keyed at `atSec` (on the layer's own time).
struct DeviceDragStart {
    std::int64_t scene = 0;
    std::int64_t layer = 0;
    double atSec = 0;
    Vector3 tilt;
    double depth = 0;
    NormalizedVec2 offset;
    double scale = 0;

    bool operator==(const DeviceDragStart&) const = default;
};

// Which components of the offset a move drag changes.
enum class DeviceMoveAxis { x, y, free };

// The arithmetic of dragging, turning and zooming a phone in the preview.
namespace DeviceLiveEdit {

inline constexpr double minOverscan = 0.1;
inline constexpr double maxOverscan = 1.0;
// A zoom step that changes the overscan by no more than this does nothing.
inline constexpr double leastZoomChange = 0.0001;
inline constexpr double minDragScale = 0.05;
inline constexpr double maxDragScale = 5.0;

// The offset after moving the pointer by (dx, dy) points since the start, in
// a preview `fittedHeight` points high; none for a height that is not
// positive. A deeper phone moves less per point, and both axes go by the
// height since offsets are canvas heights.
std::optional<NormalizedVec2> movedOffset(const DeviceDragStart& start, double dxPoints, double dyPoints,
                                          double fittedHeight, double overscan, DeviceMoveAxis axis);
// Dragging up (negative dy) enlarges.
double draggedScale(double startScale, double dyPoints);

// Held to minOverscan … maxOverscan; NaN is no overscan.
double clampedOverscan(double overscan);
// None when the product changes the overscan too little to matter.
std::optional<double> zoomedOverscan(double overscan, double factor);

// The tilt the phone comes to rest at: the last pose key's, else the base.
Vector3 restTilt(const DeviceScene3D& scene);
// Sets one component of the rest tilt: the base tilt without pose keys,
// else the whole pose track shifted on that axis so it ends at `value`.
void setRestTilt(DeviceScene3D& scene, double Vector3::*axis, double value);

}  // namespace DeviceLiveEdit

}  // namespace klipo
