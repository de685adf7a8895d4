#pragma once

#include <optional>

namespace klipo {

class JsonReader;
class JsonWriter;

// The two springs that bake a reel's camera path; responses in seconds.
struct MotionSpring {
    double zoomResponse = 0.45;
    double panResponse = 0.62;
    double damping = 1.0;  // shared by both springs; 1 = critically damped

    static constexpr MotionSpring standard() { return {}; }

    bool operator==(const MotionSpring&) const = default;
};

// How the camera follows its keyframes: baked through springs, or sampled
// through each keyframe's own easing.
struct MotionModel {
    // Absent: keyframe easing. A document without a motion block uses the
    // standard spring, so that is the default.
    std::optional<MotionSpring> springValue = MotionSpring::standard();

    static MotionModel spring(MotionSpring s) { return {s}; }
    static MotionModel keyframeEasing() { return {std::nullopt}; }

    bool isSpring() const { return springValue.has_value(); }

    bool operator==(const MotionModel&) const = default;
};

// Missing keys take the standard spring's values.
void read(const JsonReader& r, MotionSpring& v);
void write(JsonWriter& w, const MotionSpring& v);
// "kind" is required: "spring" or "keyframeEasing".
void read(const JsonReader& r, MotionModel& v);
void write(JsonWriter& w, const MotionModel& v);

}  // namespace klipo
