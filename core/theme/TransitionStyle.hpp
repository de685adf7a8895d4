#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/JsonEnum.hpp"

namespace klipo {

// The visual styles of a transition between two screens or scenes. Read on
// its own an unknown name fails; a screen transition falls back to `flip`.
enum class TransitionStyle { flip, wipe, push, crossZoom, dreamyZoom, crosswarp, ripple, fade };

template <>
struct JsonEnum<TransitionStyle> {
    static constexpr std::string_view typeName = "TransitionStyle";
    static constexpr std::pair<TransitionStyle, std::string_view> cases[] = {
        {TransitionStyle::flip, "flip"},
        {TransitionStyle::wipe, "wipe"},
        {TransitionStyle::push, "push"},
        {TransitionStyle::crossZoom, "crossZoom"},
        {TransitionStyle::dreamyZoom, "dreamyZoom"},
        {TransitionStyle::crosswarp, "crosswarp"},
        {TransitionStyle::ripple, "ripple"},
        {TransitionStyle::fade, "fade"},
    };
};

inline constexpr std::array<TransitionStyle, 8> allTransitionStyles = {
    TransitionStyle::flip,       TransitionStyle::wipe,      TransitionStyle::push,   TransitionStyle::crossZoom,
    TransitionStyle::dreamyZoom, TransitionStyle::crosswarp, TransitionStyle::ripple, TransitionStyle::fade,
};

constexpr std::string_view rawValue(TransitionStyle s) { return enumName(s); }

// Exact, case-sensitive.
constexpr std::optional<TransitionStyle> transitionStyle(std::string_view rawValue) {
    return enumFromName<TransitionStyle>(rawValue);
}

// The three showy styles; `fade` is not one of them.
constexpr bool isAccent(TransitionStyle s) {
    return s == TransitionStyle::dreamyZoom || s == TransitionStyle::crosswarp || s == TransitionStyle::ripple;
}

}  // namespace klipo
