#pragma once

#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

// Mirrored and scaled zeros come out as −0. The writer prints it as 0, but in
// memory the sign survives into sign-sensitive maths (atan2, copysign), so a
// motion read back from disk could differ from the one just expanded.
// Adding +0 turns −0 into +0 and leaves every other value unchanged.
inline double unsignedZero(double v) { return v + 0.0; }

inline Vector3 unsignedZero(Vector3 v) { return {unsignedZero(v.x), unsignedZero(v.y), unsignedZero(v.z)}; }

inline NormalizedVec2 unsignedZero(NormalizedVec2 v) { return {unsignedZero(v.x), unsignedZero(v.y)}; }

}  // namespace klipo
