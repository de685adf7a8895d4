#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/support/JsonEnum.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The look of the app being promoted. Nothing is tested or clamped.
struct BrandKit {
    enum class AppMode { light, dark };

    // Identified by `name` in lists.
    struct BrandFont {
        std::string name;  // PostScript name
        std::string path;

        bool operator==(const BrandFont&) const = default;
    };

    RGBAColor accent;
    std::optional<RGBAColor> secondary;
    std::vector<RGBAColor> palette;
    std::optional<std::string> primaryFontName;  // PostScript name
    std::optional<std::string> primaryFontPath;
    std::vector<BrandFont> fonts;
    AppMode appMode = AppMode::light;
    std::optional<std::string> sourceBundlePath;

    bool operator==(const BrandKit&) const = default;
};

// An unknown "appMode" fails: the kit's appearance is never guessed.
template <>
struct JsonEnum<BrandKit::AppMode> {
    static constexpr std::string_view typeName = "AppMode";
    static constexpr std::pair<BrandKit::AppMode, std::string_view> cases[] = {
        {BrandKit::AppMode::light, "light"},
        {BrandKit::AppMode::dark, "dark"},
    };
};

// Exact, case-sensitive.
constexpr std::optional<BrandKit::AppMode> appMode(std::string_view rawValue) {
    return enumFromName<BrandKit::AppMode>(rawValue);
}

// Colour arithmetic of the brand passes, on components as stored (no gamma).

// 0.2126·r + 0.7152·g + 0.0722·b; alpha takes no part.
double luminance(const RGBAColor& c);
// (max − min) / max of r, g, b; 0 when max ≤ 0.
double saturation(const RGBAColor& c);
// Each of r, g, b, a moved from `c` towards `other` by t, clamped to 0…1
// (NaN counts as 0).
RGBAColor mixed(const RGBAColor& c, const RGBAColor& other, double t);
// r, g, b moved towards the luminance grey by `amount` (clamped as t above);
// alpha kept.
RGBAColor desaturated(const RGBAColor& c, double amount);

void read(const JsonReader& r, BrandKit::BrandFont& v);
void write(JsonWriter& w, const BrandKit::BrandFont& v);
void read(const JsonReader& r, BrandKit& v);
void write(JsonWriter& w, const BrandKit& v);

}  // namespace klipo
