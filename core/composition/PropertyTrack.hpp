#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/composition/MarkRef.hpp"
#include "core/support/JsonEnum.hpp"
#include "core/typography/TimingCurve.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The animatable properties of a layer. Offsets (x, y) and blur are in units
// of the output height; angles in degrees.
enum class AnimProperty { opacity, x, y, scale, scaleX, scaleY, rotationDeg, skewXDeg, skewYDeg, blur };

template <>
struct JsonEnum<AnimProperty> {
    static constexpr std::string_view typeName = "AnimProperty";
    static constexpr std::pair<AnimProperty, std::string_view> cases[] = {
        {AnimProperty::opacity, "opacity"},         {AnimProperty::x, "x"},
        {AnimProperty::y, "y"},                     {AnimProperty::scale, "scale"},
        {AnimProperty::scaleX, "scaleX"},           {AnimProperty::scaleY, "scaleY"},
        {AnimProperty::rotationDeg, "rotationDeg"}, {AnimProperty::skewXDeg, "skewXDeg"},
        {AnimProperty::skewYDeg, "skewYDeg"},       {AnimProperty::blur, "blur"},
    };
};

struct AnimProperties {
    static constexpr std::array<AnimProperty, 10> allCases = {
        AnimProperty::opacity,     AnimProperty::x,        AnimProperty::y,        AnimProperty::scale,
        AnimProperty::scaleX,      AnimProperty::scaleY,   AnimProperty::rotationDeg,
        AnimProperty::skewXDeg,    AnimProperty::skewYDeg, AnimProperty::blur,
    };

    static constexpr std::string_view rawValue(AnimProperty p) { return enumName(p); }
    // Exact, case-sensitive.
    static constexpr std::optional<AnimProperty> fromRawValue(std::string_view s) {
        return enumFromName<AnimProperty>(s);
    }
    // The value that leaves a layer unchanged: 1 for opacity and scales, else 0.
    static constexpr double restValue(AnimProperty p) {
        switch (p) {
            case AnimProperty::opacity:
            case AnimProperty::scale:
            case AnimProperty::scaleX:
            case AnimProperty::scaleY: return 1;
            default: return 0;
        }
    }
    // Scales blend in log space so equal progress multiplies by equal ratios.
    static constexpr bool blendsInLogSpace(AnimProperty p) {
        return p == AnimProperty::scale || p == AnimProperty::scaleX || p == AnimProperty::scaleY;
    }
};

// A value at a time, or pinned to a recording mark or a beat that the mark
// and beat passes turn into `t` before anything samples it.
struct CompositionKeyframe {
    double t = 0;  // seconds from the layer's start
    double value = 0;
    // Shapes the segment that ends at this keyframe; the first one's is unused.
    TimingCurve ease = TimingCurve::linear();
    std::optional<MarkRef> atMark;
    std::optional<double> atBeat;

    bool operator==(const CompositionKeyframe&) const = default;
};

// Keyframes are expected in ascending `t`; neither reading nor sampling sorts.
struct PropertyTrack {
    AnimProperty property = AnimProperty::opacity;
    std::vector<CompositionKeyframe> keyframes;

    bool operator==(const PropertyTrack&) const = default;
};

// An unknown name fails with "Unknown track property "…" — must be one of …".
void read(const JsonReader& r, AnimProperty& v);
void read(const JsonReader& r, CompositionKeyframe& v);
void write(JsonWriter& w, const CompositionKeyframe& v);
void read(const JsonReader& r, PropertyTrack& v);
void write(JsonWriter& w, const PropertyTrack& v);

}  // namespace klipo
