#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/composition/VideoClip.hpp"
#include "core/support/JsonEnum.hpp"
#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "core/theme/RGBAColor.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// A picture file on a layer. Fractions are of the canvas height.
struct ImageContent {
    std::string path;
    std::optional<double> heightFraction;  // none: the renderer sizes it
    double cornerRadiusFraction = 0;
    std::optional<NormalizedRect> sourceRect;  // crop in fractions of the source

    bool operator==(const ImageContent&) const = default;
};

enum class VideoFit { cover, contain };

template <>
struct JsonEnum<VideoFit> {
    static constexpr std::string_view typeName = "VideoFit";
    static constexpr std::pair<VideoFit, std::string_view> cases[] = {
        {VideoFit::cover, "cover"},
        {VideoFit::contain, "contain"},
    };
    static constexpr VideoFit fallback = VideoFit::cover;
};

// A video clip on a layer. The clip's keys sit flat in the payload object;
// its start mark has no key there and is lost on writing.
struct VideoContent {
    VideoClip clip;
    VideoFit fit = VideoFit::cover;
    std::optional<NormalizedRect> rect;  // in canvas fractions; none fills the canvas
    double cornerRadiusFraction = 0;
    std::optional<NormalizedRect> sourceRect;
    bool holdLastFrame = true;

    bool operator==(const VideoContent&) const = default;
};

enum class ShapeKind { rect, ellipse };

template <>
struct JsonEnum<ShapeKind> {
    static constexpr std::string_view typeName = "ShapeKind";
    static constexpr std::pair<ShapeKind, std::string_view> cases[] = {
        {ShapeKind::rect, "rect"},
        {ShapeKind::ellipse, "ellipse"},
    };
    static constexpr ShapeKind fallback = ShapeKind::rect;
};

// "kind" "solid" with "color", or "gradient" with "gradient". Any other
// discriminator reads as solid.
struct ShapeFill {
    std::variant<RGBAColor, LinearGradient> value = RGBAColor::white;

    static ShapeFill solid(RGBAColor color) { return {color}; }
    static ShapeFill gradient(LinearGradient gradient) { return {std::move(gradient)}; }

    bool operator==(const ShapeFill&) const = default;
};

struct ShapeContent {
    ShapeKind shape = ShapeKind::rect;
    ShapeFill fill;
    double widthFraction = 0.3;   // of the canvas width
    double heightFraction = 0.3;  // of the canvas height
    double cornerRadiusFraction = 0;
    double blurRadiusFraction = 0;

    bool operator==(const ShapeContent&) const = default;
};

void read(const JsonReader& r, ImageContent& v);
void write(JsonWriter& w, const ImageContent& v);
void read(const JsonReader& r, VideoContent& v);
void write(JsonWriter& w, const VideoContent& v);
void read(const JsonReader& r, ShapeFill& v);
void write(JsonWriter& w, const ShapeFill& v);
void read(const JsonReader& r, ShapeContent& v);
void write(JsonWriter& w, const ShapeContent& v);

}  // namespace klipo
