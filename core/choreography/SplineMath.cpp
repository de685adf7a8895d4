/*
 * Computes slopes at the keys and the cubic between two keys, which together give a curve passing
 * through the keys.
 */
#include "core/choreography/SplineMath.hpp"

#include <algorithm>

namespace klipo {

std::vector<double> SplineMath::tangents(const std::vector<double>& times, const std::vector<double>& values) {
    const std::size_t n = values.size();
    std::vector<double> slopes(n, 0.0);
    if (n < 3) return slopes;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (i + 1 >= times.size()) break;
        if (values[i - 1] == values[i] || values[i] == values[i + 1]) continue;
        // Values 0, 1, 4 at 0, 1, 2 s give the middle key (4 − 0) / 2 = 2; the floor avoids
        // dividing by zero when the times coincide.
        slopes[i] = (values[i + 1] - values[i - 1]) / std::max(times[i + 1] - times[i - 1], 0.000001);
    }
    return slopes;
}

double SplineMath::hermite(double p0, double p1, double m0, double m1, double dt, double u) {
    double u2 = u * u;
    double u3 = u2 * u;
    double h00 = 2 * u3 - 3 * u2 + 1;
    double h10 = u3 - 2 * u2 + u;
    double h01 = 3 * u2 - 2 * u3;
    double h11 = u3 - u2;
    // The slopes are per second while u runs from 0 to 1 over the segment, hence the factor dt.
    return h00 * p0 + h10 * dt * m0 + h01 * p1 + h11 * dt * m1;
}

}  // namespace klipo
