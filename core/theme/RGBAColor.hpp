#pragma once

#include <optional>
#include <string_view>

namespace klipo {

class JsonReader;
class JsonWriter;

// An sRGB colour. Components are 0…1 by convention only: nothing here clamps.
struct RGBAColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    RGBAColor() = default;
    constexpr RGBAColor(double r, double g, double b, double a) : r(r), g(g), b(b), a(a) {}

    // 3, 4, 6 or 8 hex digits, with or without one leading "#"; surrounding
    // white space is ignored. No colour for anything else.
    static std::optional<RGBAColor> fromHex(std::string_view hex);

    static const RGBAColor white;
    static const RGBAColor black;

    bool operator==(const RGBAColor&) const = default;
};

inline constexpr RGBAColor RGBAColor::white{1, 1, 1, 1};
inline constexpr RGBAColor RGBAColor::black{0, 0, 0, 1};

void read(const JsonReader& r, RGBAColor& v);
void write(JsonWriter& w, const RGBAColor& v);

}  // namespace klipo
