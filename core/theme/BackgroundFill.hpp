#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;
struct BundledBackground;

// An image named by a file path, a built-in background, both or neither.
// The renderer tries the file ("~" expanded), then the catalog row, then the
// catalog's default, then a flat (0.1, 0.1, 0.12, 1).
struct BackgroundImage {
    std::optional<std::string> path;
    std::optional<std::string> bundledID;

    // Both fields absent: shows the catalog's default background.
    static BackgroundImage defaultImage() { return {}; }
    static BackgroundImage bundled(const BundledBackground& background);

    bool operator==(const BackgroundImage&) const = default;
};

struct GradientStop {
    RGBAColor color;
    // 0 is the start of the gradient, 1 the end.
    double location = 0;

    bool operator==(const GradientStop&) const = default;
};

struct LinearGradient {
    // Kept in the order given; the renderer orders them by location.
    std::vector<GradientStop> stops;
    double angleDegrees = 0;

    // Dark, two stops, angle 0.
    static const LinearGradient& standard();

    bool operator==(const LinearGradient&) const = default;
};

// The paint of an area: an image, a flat colour or a linear gradient.
// A default-constructed fill is the default image.
struct BackgroundFill {
    std::variant<BackgroundImage, RGBAColor, LinearGradient> value;

    static BackgroundFill image(BackgroundImage image) { return {std::move(image)}; }
    static BackgroundFill solid(RGBAColor color) { return {color}; }
    static BackgroundFill gradient(LinearGradient gradient) { return {std::move(gradient)}; }

    // The payload of that case, or null for the other cases.
    const BackgroundImage* asImage() const { return std::get_if<BackgroundImage>(&value); }
    const RGBAColor* asSolid() const { return std::get_if<RGBAColor>(&value); }
    const LinearGradient* asGradient() const { return std::get_if<LinearGradient>(&value); }

    bool operator==(const BackgroundFill&) const = default;
};

// The drop shadow cast under a device. No shadow is drawn unless both
// `radius` and `opacity` are above 0.
struct Shadow {
    double radius = 0;  // output pixels
    double opacity = 0;  // multiplies the alpha of `color`
    double offsetY = 0;  // output pixels, downwards
    RGBAColor color = RGBAColor::black;

    static const Shadow standard;

    bool operator==(const Shadow&) const = default;
};

inline constexpr Shadow Shadow::standard{40, 0.45, 24, RGBAColor::black};

void read(const JsonReader& r, BackgroundImage& v);
void write(JsonWriter& w, const BackgroundImage& v);
void read(const JsonReader& r, GradientStop& v);
void write(JsonWriter& w, const GradientStop& v);
void read(const JsonReader& r, LinearGradient& v);
void write(JsonWriter& w, const LinearGradient& v);
void read(const JsonReader& r, BackgroundFill& v);
void write(JsonWriter& w, const BackgroundFill& v);
void read(const JsonReader& r, Shadow& v);
void write(JsonWriter& w, const Shadow& v);

}  // namespace klipo
