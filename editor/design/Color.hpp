#pragma once

#include <cstdint>

#include "core/theme/RGBAColor.hpp"

namespace klipo {

// The appearance a colour is drawn in.
enum class ColorScheme { light, dark };

// The appearance of the desktop right now (SystemAppearance owns it).
ColorScheme currentColorScheme();

// A view colour. Components are sRGB doubles kept exactly as given (never
// clamped or quantised here; painting clamps). A dynamic colour holds a light
// and a dark variant and resolves to one of them each time it is drawn, so one
// value serves both appearances and the theme is never rebuilt.
class Color {
public:
    // Transparent black.
    Color() = default;
    // The document colour as it stands, components passed through unchanged.
    explicit Color(const RGBAColor& rgba) : light_(rgba), dark_(rgba) {}

    // 0xRRGGBB at opacity 1; bits 24 to 31 are ignored, they are no alpha.
    static Color hex(std::uint32_t hex);
    static Color dynamic(std::uint32_t lightHex, std::uint32_t darkHex);
    static Color dynamic(std::uint32_t lightHex, double lightOpacity, std::uint32_t darkHex, double darkOpacity);
    static Color dynamic(const RGBAColor& light, const RGBAColor& dark);

    static Color clear() { return Color(RGBAColor(0, 0, 0, 0)); }
    static Color white() { return Color(RGBAColor::white); }
    static Color black() { return Color(RGBAColor::black); }

    // The same colour with both variants' alpha multiplied by `factor`.
    Color opacity(double factor) const;

    bool isDynamic() const { return dynamic_; }
    // The variant for `scheme`; a plain colour gives itself for both.
    const RGBAColor& resolved(ColorScheme scheme) const {
        return dynamic_ && scheme == ColorScheme::dark ? dark_ : light_;
    }
    // The sRGB components as drawn in the current appearance.
    RGBAColor rgba() const { return resolved(currentColorScheme()); }

    bool operator==(const Color&) const = default;

private:
    RGBAColor light_{0, 0, 0, 0};
    RGBAColor dark_{0, 0, 0, 0};
    bool dynamic_ = false;
};

}  // namespace klipo
