#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "core/geometry/GeometryTypes.hpp"
#include "core/support/JsonEnum.hpp"
#include "core/theme/RGBAColor.hpp"
#include "core/typography/AnimationPrimitives.hpp"
#include "core/typography/TimingCurve.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One animated passage between rest and the state described by the fields
// from `opacity` on. An entering element starts in that state and arrives at
// rest; a leaving one starts at rest and ends there. The constructor and the
// decoder keep `durationSec` ≥ 0; nothing else is clamped.
struct KineticPhase {
    double durationSec = 0;
    TimingCurve curve = TimingCurve::linear();
    double opacity = 1;
    NormalizedVec2 offset;  // fractions of the canvas
    double scale = 1;
    Vector3 rotationDeg;  // about x, y and z, in degrees
    double skewXDeg = 0;
    double skewYDeg = 0;
    double trackingEm = 0;
    double blurRadiusFraction = 0;
    ClipMask clipToBounds = ClipMask::none;
    double motionBlur = 0;  // 0 = none
    std::optional<RGBAColor> color;  // absent: the element keeps its own colour

    KineticPhase() = default;
    KineticPhase(double durationSec, TimingCurve curve, double opacity, NormalizedVec2 offset, double scale,
                 Vector3 rotationDeg, double skewXDeg, double skewYDeg, double trackingEm,
                 double blurRadiusFraction, ClipMask clipToBounds, double motionBlur,
                 std::optional<RGBAColor> color);

    // The phase that changes nothing.
    static const KineticPhase& identity();

    bool operator==(const KineticPhase&) const = default;
};

// The small continuous wobble of an element at rest. The constructor and the
// decoder keep `amplitude` ≥ 0 and `frequencyHz` in 0.01…30.
struct IdlePhase {
    enum class Target { position, scale, rotation, opacity };

    Target target = Target::position;
    double amplitude = 0.003;  // factor on a noise value in −1…1
    double frequencyHz = 0.35;
    std::int64_t seed = 0;

    IdlePhase() = default;
    IdlePhase(Target target, double amplitude, double frequencyHz, std::int64_t seed);

    bool operator==(const IdlePhase&) const = default;
};

template <>
struct JsonEnum<IdlePhase::Target> {
    static constexpr std::string_view typeName = "Target";
    static constexpr std::pair<IdlePhase::Target, std::string_view> cases[] = {
        {IdlePhase::Target::position, "position"},
        {IdlePhase::Target::scale, "scale"},
        {IdlePhase::Target::rotation, "rotation"},
        {IdlePhase::Target::opacity, "opacity"},
    };
    static constexpr IdlePhase::Target fallback = IdlePhase::Target::position;
};

void read(const JsonReader& r, KineticPhase& v);
// Every key, except "color" when absent.
void write(JsonWriter& w, const KineticPhase& v);
void read(const JsonReader& r, IdlePhase& v);
void write(JsonWriter& w, const IdlePhase& v);

}  // namespace klipo
