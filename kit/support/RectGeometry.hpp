#pragma once

#include <cmath>

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// A rectangle read as the platform reads one: a negative width or height
// spans to the left of or above its origin, and sizes are magnitudes.
namespace RectGeometry {

inline double minX(const LogicalRect& r) { return r.width < 0 ? r.x + r.width : r.x; }
inline double minY(const LogicalRect& r) { return r.height < 0 ? r.y + r.height : r.y; }
inline double width(const LogicalRect& r) { return std::fabs(r.width); }
inline double height(const LogicalRect& r) { return std::fabs(r.height); }
inline double midX(const LogicalRect& r) { return minX(r) + width(r) * 0.5; }
inline double midY(const LogicalRect& r) { return minY(r) + height(r) * 0.5; }

}  // namespace RectGeometry
}  // namespace klipo
