#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/JsonEnum.hpp"

namespace klipo {

// The four classic easing curves of camera keyframes.
enum class Easing { linear, easeIn, easeOut, easeInOut };

template <>
struct JsonEnum<Easing> {
    static constexpr std::string_view typeName = "Easing";
    static constexpr std::pair<Easing, std::string_view> cases[] = {
        {Easing::linear, "linear"},
        {Easing::easeIn, "easeIn"},
        {Easing::easeOut, "easeOut"},
        {Easing::easeInOut, "easeInOut"},
    };
};

inline constexpr std::array<Easing, 4> allEasings = {Easing::linear, Easing::easeIn, Easing::easeOut,
                                                     Easing::easeInOut};

constexpr std::string_view rawValue(Easing e) { return enumName(e); }

// Exact, case-sensitive.
constexpr std::optional<Easing> easing(std::string_view rawValue) { return enumFromName<Easing>(rawValue); }

// Progress through the curve at `t`, which is first clamped into 0…1 (NaN
// counts as 0).
double apply(Easing easing, double t);

}  // namespace klipo
