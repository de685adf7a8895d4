#pragma once

namespace klipo {

// The animation context in which an observed value changes; the views animate
// to the new value accordingly. `plain` is outside any animation.
struct Transaction {
    enum class Kind { plain, easeIn, easeOut, easeInOut, spring, platformDefault, animationsDisabled };

    Kind kind = Kind::plain;
    double durationSec = 0;      // the eased curves
    double response = 0;         // spring, seconds
    double dampingFraction = 0;  // spring
    double blendDuration = 0;    // spring, seconds

    static constexpr Transaction plain() { return {}; }
    static constexpr Transaction easeIn(double sec) { return {Kind::easeIn, sec, 0, 0, 0}; }
    static constexpr Transaction easeOut(double sec) { return {Kind::easeOut, sec, 0, 0, 0}; }
    static constexpr Transaction easeInOut(double sec) { return {Kind::easeInOut, sec, 0, 0, 0}; }
    static constexpr Transaction spring(double response, double dampingFraction, double blendDuration) {
        return {Kind::spring, 0, response, dampingFraction, blendDuration};
    }
    // The platform's default animation.
    static constexpr Transaction platformDefault() { return {Kind::platformDefault, 0, 0, 0, 0}; }
    static constexpr Transaction disabled() { return {Kind::animationsDisabled, 0, 0, 0, 0}; }

    bool operator==(const Transaction&) const = default;
};

}  // namespace klipo
