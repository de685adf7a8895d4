#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/support/JsonEnum.hpp"

namespace klipo {

// The weights a text, caption or card may ask for. Read leniently: any
// string that is not one of the raw values (say "Bold") reads as `regular`.
enum class FontWeight { light, regular, medium, semibold, bold, heavy, black };

template <>
struct JsonEnum<FontWeight> {
    static constexpr std::string_view typeName = "FontWeight";
    static constexpr std::pair<FontWeight, std::string_view> cases[] = {
        {FontWeight::light, "light"}, {FontWeight::regular, "regular"}, {FontWeight::medium, "medium"},
        {FontWeight::semibold, "semibold"}, {FontWeight::bold, "bold"}, {FontWeight::heavy, "heavy"},
        {FontWeight::black, "black"},
    };
    static constexpr FontWeight fallback = FontWeight::regular;
};

// Lightest first.
inline constexpr std::array<FontWeight, 7> allFontWeights = {
    FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
    FontWeight::bold,  FontWeight::heavy,   FontWeight::black,
};

constexpr std::string_view rawValue(FontWeight w) { return enumName(w); }

// Exact, case-sensitive.
constexpr std::optional<FontWeight> fontWeight(std::string_view rawValue) {
    return enumFromName<FontWeight>(rawValue);
}

// The text engine's weight scale, -1 (thinnest) to 1 (heaviest).
constexpr double coreTextWeight(FontWeight w) {
    switch (w) {
        case FontWeight::light: return -0.4;
        case FontWeight::regular: return 0.0;
        case FontWeight::medium: return 0.23;
        case FontWeight::semibold: return 0.3;
        case FontWeight::bold: return 0.4;
        case FontWeight::heavy: return 0.56;
        case FontWeight::black: return 0.62;
    }
    return 0.0;
}

// The next weight up; `black` stays `black`.
constexpr FontWeight oneStepHeavier(FontWeight w) {
    return w == FontWeight::black ? w : static_cast<FontWeight>(static_cast<int>(w) + 1);
}

}  // namespace klipo
