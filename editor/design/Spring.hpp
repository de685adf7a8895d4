#pragma once

namespace klipo {

// A critically or under-damped spring of unit mass, described as the
// desktop describes animations: `response` is the period of the undamped
// oscillation in seconds, `dampingFraction` the ratio to critical damping.
// It moves a value toward a target; a new target keeps the current velocity.
class Spring {
public:
    Spring(double response, double dampingFraction) : response_(response), damping_(dampingFraction) {}

    double value() const { return value_; }
    double target() const { return target_; }
    void setTarget(double target) { target_ = target; }
    // Jumps to `value` at rest.
    void reset(double value);
    // Advances by `seconds`; semi-implicit Euler in steps of at most 1 ms.
    void advance(double seconds);
    // Close enough to the target, and slow enough, to stop animating.
    bool isSettled() const;

private:
    double response_;
    double damping_;
    double value_ = 0;
    double velocity_ = 0;
    double target_ = 0;
};

}  // namespace klipo
