#pragma once

#include <vector>

namespace klipo {

// The cubic Hermite toolkit of the spline bakes.
struct SplineMath {
    // One slope (value units per second) per value: 0 at both ends and at a
    // key that repeats a neighbour's value exactly (so holds stay flat),
    // central differences elsewhere. A slope whose neighbour has no time
    // (fewer times than values) is 0.
    static std::vector<double> tangents(const std::vector<double>& times, const std::vector<double>& values);

    // Hermite interpolation from p0 to p1 over a segment `dt` seconds long
    // at fraction `u` (not clamped).
    static double hermite(double p0, double p1, double m0, double m1, double dt, double u);
};

}  // namespace klipo
