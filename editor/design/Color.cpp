/*
 * Makes colours from hex codes or component values; the hex overloads of dynamic() end in the one
 * that stores both variants and marks the colour dynamic.
 */
#include "editor/design/Color.hpp"

namespace klipo {

namespace {

RGBAColor fromHex(std::uint32_t hex, double opacity) {
    // 0x0A84FF gives 10/255, 132/255 and 1.
    return RGBAColor(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, opacity);
}

}  // namespace

Color Color::hex(std::uint32_t hex) { return Color(fromHex(hex, 1)); }

Color Color::dynamic(std::uint32_t lightHex, std::uint32_t darkHex) { return dynamic(lightHex, 1, darkHex, 1); }

Color Color::dynamic(std::uint32_t lightHex, double lightOpacity, std::uint32_t darkHex, double darkOpacity) {
    return dynamic(fromHex(lightHex, lightOpacity), fromHex(darkHex, darkOpacity));
}

Color Color::dynamic(const RGBAColor& light, const RGBAColor& dark) {
    Color c;
    c.light_ = light;
    c.dark_ = dark;
    c.dynamic_ = true;
    return c;
}

Color Color::opacity(double factor) const {
    Color c = *this;
    // A plain colour holds the same value twice, so scaling both keeps them equal.
    c.light_.a *= factor;
    c.dark_.a *= factor;
    return c;
}

}  // namespace klipo
