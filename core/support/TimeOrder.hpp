#pragma once

#include <cmath>

namespace klipo::timeorder {

// A strict weak order on seconds that puts NaN after every number, so that
// sorting keys read from outside documents is always well defined.
inline bool earlier(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// max(x, floor) where a NaN counts as `floor`, so a floor holds for every value built.
inline double atLeast(double x, double floor) { return x >= floor ? x : floor; }

}  // namespace klipo::timeorder
