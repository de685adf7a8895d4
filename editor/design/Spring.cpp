/*
 * Integrates a damped spring toward its target in small time steps and snaps it to rest once it is
 * close and slow.
 */
#include "editor/design/Spring.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

void Spring::reset(double value) {
    value_ = target_ = value;
    velocity_ = 0;
}

void Spring::advance(double seconds) {
    const double omega = 2 * 3.141592653589793 / std::max(response_, 1e-3);
    const double stiffness = omega * omega;
    const double friction = 2 * damping_ * omega;
    while (seconds > 0) {
        const double dt = std::min(seconds, 0.001);
        velocity_ += (stiffness * (target_ - value_) - friction * velocity_) * dt;
        value_ += velocity_ * dt;
        seconds -= dt;
    }
    // Snapping to the exact target clears the leftover offset and velocity, so later calls stay at
    // rest.
    if (isSettled()) reset(target_);
}

bool Spring::isSettled() const { return std::abs(target_ - value_) < 1e-3 && std::abs(velocity_) < 1e-2; }

}  // namespace klipo
