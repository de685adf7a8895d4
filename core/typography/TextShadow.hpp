#pragma once

#include "core/geometry/GeometryTypes.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The drop shadow under rendered text. Radius and offset are fractions of
// the frame height, so a shadow looks the same at every output size; a
// positive offset `y` moves it down. Nothing is clamped.
struct TextShadow {
    RGBAColor color = RGBAColor::black;
    double opacity = 0.55;  // multiplies the colour's alpha
    double radiusFraction = 0.008;
    NormalizedVec2 offset{0, 0.004};

    TextShadow() = default;
    TextShadow(RGBAColor color, double opacity, double radiusFraction, NormalizedVec2 offset)
        : color(color), opacity(opacity), radiusFraction(radiusFraction), offset(offset) {}

    // The shadow the authoring passes give their text: the defaults above.
    static const TextShadow& standard();

    bool operator==(const TextShadow&) const = default;
};

// Every key optional, a missing one taking `standard`'s value; all four are
// written.
void read(const JsonReader& r, TextShadow& v);
void write(JsonWriter& w, const TextShadow& v);

}  // namespace klipo
