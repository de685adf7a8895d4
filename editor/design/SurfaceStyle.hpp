#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "editor/design/Color.hpp"

namespace klipo {

// Thickness of a translucent surface. Qt Widgets cannot blur what lies behind
// a widget, so each kind stands for one translucent fill (materialFill).
enum class MaterialKind { ultraThin, thin, regular, thick, ultraThick, bar };

// The fill that stands in for a material: the surface colour at an opacity
// that grows with the thickness, light and dark variants in one colour.
Color materialFill(MaterialKind kind);

// How a surface is filled.
struct SurfaceStyle {
    struct Material {
        MaterialKind kind = MaterialKind::regular;
        Color tint;
        double tintOpacity = 0;
        bool operator==(const Material&) const = default;
    };
    struct Solid {
        Color color;
        bool operator==(const Solid&) const = default;
    };
    // Colours evenly spaced along `angle` degrees (see themeUnitPoints).
    struct Gradient {
        std::vector<Color> colors;
        double angle = 0;
        bool operator==(const Gradient&) const = default;
    };
    struct Clear {
        bool operator==(const Clear&) const = default;
    };

    std::variant<Material, Solid, Gradient, Clear> value = Clear{};

    static SurfaceStyle material(MaterialKind kind, Color tint, double tintOpacity) {
        return {Material{kind, tint, tintOpacity}};
    }
    // The one spelling of a material surface; the material is the blur, there
    // is no radius of its own.
    static SurfaceStyle blur(MaterialKind kind, Color tint, double opacity) { return material(kind, tint, opacity); }
    static SurfaceStyle solid(Color color) { return {Solid{color}}; }
    static SurfaceStyle gradient(std::vector<Color> colors, double angle) { return {Gradient{std::move(colors), angle}}; }
    static SurfaceStyle clear() { return {Clear{}}; }

    // The colour of a solid surface; none for the other cases.
    std::optional<Color> solidColor() const;

    bool operator==(const SurfaceStyle&) const = default;
};

// Start and end of a linear gradient in the unit square, (0, 0) top-left and
// y down: the angle turns clockwise from left-to-right at 0°. Both points lie
// on the circle of radius 0.5, so a diagonal starts inside the corners.
struct UnitPoints {
    double startX = 0, startY = 0, endX = 0, endY = 0;
};
UnitPoints themeUnitPoints(double angleDegrees);

// Corner radius of a bar card: 0.32 × height, at most the card radius.
double barCornerRadius(double height, double cardCornerRadius);

}  // namespace klipo
