#include "editor/design/SurfaceStyle.hpp"

#include <algorithm>
#include <cmath>

namespace klipo {

Color materialFill(MaterialKind kind) {
    // Opacity of the surface colour per kind, thinnest first. Light surfaces
    // are a cool near-white; dark ones a grey a little lighter than the dark
    // workspace, as dark materials lift what they cover.
    static constexpr double opacity[] = {0.35, 0.5, 0.65, 0.78, 0.9, 0.82};
    double a = opacity[static_cast<int>(kind)];
    return Color::dynamic(0xF7F7F9, a, 0x3A3C41, a);
}

std::optional<Color> SurfaceStyle::solidColor() const {
    if (const auto* solid = std::get_if<Solid>(&value)) return solid->color;
    return std::nullopt;
}

UnitPoints themeUnitPoints(double angleDegrees) {
    const double theta = angleDegrees * 3.141592653589793 / 180;
    const double c = 0.5 * std::cos(theta);
    const double s = 0.5 * std::sin(theta);
    return {0.5 - c, 0.5 - s, 0.5 + c, 0.5 + s};
}

double barCornerRadius(double height, double cardCornerRadius) { return std::min(0.32 * height, cardCornerRadius); }

}  // namespace klipo
