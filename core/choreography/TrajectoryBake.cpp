/*
 * Does the numeric work of both bakes on three independent channels. A caller sorts its keys with
 * sortedFiniteKeys, gets a length from frameCount and passes both to a bake, which walks the keys
 * forward once while stepping through the frames; frameIndex later turns a time back into one of
 * those frames. The bakes do not check their input: fps must be positive, bakeSpline needs two
 * keys and bakeSpring one.
 */
#include "core/choreography/TrajectoryBake.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/choreography/SplineMath.hpp"

namespace klipo::trajectory {

namespace {

constexpr double passThroughSec = 0.7;
constexpr double minResponseSec = 0.001;

double clampedDamping(double damping) {
    if (!(damping >= 0.2)) return 0.2;  // also a non-number
    return std::min(damping, 1.0);
}

}  // namespace

std::vector<Key> sortedFiniteKeys(std::vector<Key> keys) {
    std::erase_if(keys, [](const Key& k) { return !std::isfinite(k.tSec); });
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.tSec < b.tSec; });
    return keys;
}

std::optional<std::size_t> frameCount(double endSec, double fps, double horizonSec) {
    double count = std::round(endSec * fps) + 1;
    // Tested before the horizon is applied, so an infinite end gives no count even under a finite
    // horizon.
    if (!std::isfinite(count)) return std::nullopt;
    if (!std::isnan(horizonSec)) count = std::min(count, std::round(std::max(horizonSec, 0.0) * fps) + 1);
    if (!(count >= 1)) return std::size_t{1};
    if (count >= static_cast<double>(maxFrameCount)) return maxFrameCount;
    return static_cast<std::size_t>(count);
}

std::vector<Channels> bakeSpline(const std::vector<Key>& keys, double fps, std::size_t count) {
    const std::size_t n = keys.size();
    std::vector<double> times(n);
    for (std::size_t k = 0; k < n; ++k) times[k] = keys[k].tSec;
    std::array<std::vector<double>, 3> slopes;
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<double> channel(n);
        for (std::size_t k = 0; k < n; ++k) channel[k] = keys[k].values[c];
        slopes[c] = SplineMath::tangents(times, channel);
    }

    std::vector<Channels> frames;
    frames.reserve(count);
    const double step = 1 / fps;
    // The segment start only moves forward, because t never falls, and it stops at n − 2 so that
    // key a + 1 exists.
    std::size_t a = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) * step;
        while (a + 2 < n && times[a + 1] <= t) ++a;
        double span = times[a + 1] - times[a];
        // The floor covers two keys at the same time, where the span would be 0.
        double u = (t - times[a]) / (span >= 0.000001 ? span : 0.000001);
        // Clamping holds the first key's value before its time and the last key's after it.
        u = u >= 0 ? std::min(u, 1.0) : 0;  // a non-number becomes 0
        Channels out;
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = SplineMath::hermite(keys[a].values[c], keys[a + 1].values[c], slopes[c][a], slopes[c][a + 1],
                                         span, u);
        frames.push_back(out);
    }
    return frames;
}

double springTail(double responseSec, double damping) {
    if (std::isnan(responseSec)) return 0;
    double zeta = clampedDamping(damping);
    // A less damped spring rings longer and gets more time: a response of 0.6 s with damping 0.8
    // gives 0.6 × 2.4 = 1.44 s.
    return zeta >= 0.999 ? responseSec * 2 : responseSec * (2 + 2 * (1 - zeta));
}

std::vector<Channels> bakeSpring(const std::vector<Key>& keys, const Channels& start, double fps,
                                 double responseSec, double damping, std::size_t count) {
    const double omega =
        2 * std::numbers::pi / (responseSec >= minResponseSec ? responseSec : minResponseSec);
    const double zeta = clampedDamping(damping);
    // Near damping 1 omegaD goes to 0 and the oscillating form would divide by it, so the critical
    // form takes over.
    const bool critical = zeta >= 0.999;
    const double dt = 1 / fps;
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double E = std::exp(-omega * dt);
    const double D = std::exp(-zeta * omega * dt);
    const double C = std::cos(omegaD * dt);
    const double S = std::sin(omegaD * dt);

    Channels position = start;
    Channels velocity{0, 0, 0};
    std::vector<Channels> frames;
    frames.reserve(count);
    const std::size_t n = keys.size();
    std::size_t a = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) * dt;
        while (a + 1 < n && keys[a + 1].tSec <= t) ++a;
        // With keys at 0, 0.5 and 2 s, the spring heads for the second from the start, since 0.5 ≤
        // 0.7, then stays on it until 2 s because the next gap of 1.5 s is too long.
        const Key& target = (a + 1 < n && keys[a + 1].tSec - keys[a].tSec <= passThroughSec) ? keys[a + 1] : keys[a];

        frames.push_back(position);  // the state before this frame's step

        for (std::size_t c = 0; c < 3; ++c) {
            // Each step applies the exact solution of the spring equation around the target, so a
            // stiff spring or a low frame rate does not make it diverge. Velocity carries over
            // when the target changes, which avoids a jolt.
            double x = position[c] - target.values[c];
            double v = velocity[c];
            double x1, v1;
            if (critical) {
                double k = v + omega * x;
                double moved = x + k * dt;
                x1 = moved * E;
                v1 = (k - omega * moved) * E;
            } else {
                double k = (v + zeta * omega * x) / omegaD;
                double A = x * C + k * S;
                x1 = A * D;
                v1 = (-zeta * omega * A + omegaD * (k * C - x * S)) * D;
            }
            position[c] = target.values[c] + x1;
            velocity[c] = v1;
        }
    }
    return frames;
}

std::size_t frameIndex(double tSec, double fps, std::size_t count) {
    // Returns early because count − 1 would wrap around.
    if (count == 0) return 0;
    double index = std::round(tSec * fps);
    if (!(index > 0)) return 0;  // also a non-number
    double last = static_cast<double>(count - 1);
    return index >= last ? count - 1 : static_cast<std::size_t>(index);
}

}  // namespace klipo::trajectory
