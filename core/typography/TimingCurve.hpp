#pragma once

#include <variant>

namespace klipo {

class JsonReader;
class JsonWriter;

// The easing of one animated change over a duration. The type stores its
// payload unchecked; the evaluator (KineticMath::evaluate) applies its own
// bounds. Equal when the case and every payload number are equal.
struct TimingCurve {
    // x is the fraction of the duration, y the progress; from (0, 0) to (1, 1).
    struct Bezier {
        double x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1;
        bool operator==(const Bezier&) const = default;
    };
    // `response` is the period in seconds, `damping` the damping ratio.
    struct Spring {
        double response = 0.35, damping = 0.8;
        bool operator==(const Spring&) const = default;
    };
    struct Linear {
        bool operator==(const Linear&) const = default;
    };

    enum class Kind { bezier, spring, linear };

    std::variant<Bezier, Spring, Linear> value = Linear{};

    static constexpr TimingCurve bezier(double x1, double y1, double x2, double y2) {
        return TimingCurve{Bezier{x1, y1, x2, y2}};
    }
    static constexpr TimingCurve spring(double response, double damping) {
        return TimingCurve{Spring{response, damping}};
    }
    static constexpr TimingCurve linear() { return TimingCurve{Linear{}}; }

    constexpr Kind kind() const { return static_cast<Kind>(value.index()); }
    constexpr const Bezier* asBezier() const { return std::get_if<Bezier>(&value); }
    constexpr const Spring* asSpring() const { return std::get_if<Spring>(&value); }
    constexpr bool isLinear() const { return kind() == Kind::linear; }

    bool operator==(const TimingCurve&) const = default;
};

// An object with "kind"; a missing or unknown kind reads as linear, and the
// payload keys of bezier and spring fall back to their defaults one by one.
void read(const JsonReader& r, TimingCurve& v);
// Writes "kind" and every payload key of the case, even at its default.
void write(JsonWriter& w, const TimingCurve& v);

}  // namespace klipo
