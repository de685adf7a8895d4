#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "core/composition/DeviceContent.hpp"
#include "core/composition/ImageVideoShapeContent.hpp"
#include "core/composition/TextContent.hpp"
#include "core/theme/BackgroundFill.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// What a layer shows. In JSON it has no object of its own: the layer object
// holds "kind" and a payload key spelled like the kind.
struct LayerContent {
    std::variant<TextContent, DeviceContent, ImageContent, VideoContent, ShapeContent, BackgroundFill> value;

    // In case order.
    static constexpr std::array<std::string_view, 6> kinds = {"text", "device", "image", "video", "shape", "fill"};

    std::string_view kindName() const { return kinds[value.index()]; }

    TextContent* asText() { return std::get_if<TextContent>(&value); }
    const TextContent* asText() const { return std::get_if<TextContent>(&value); }
    DeviceContent* asDevice() { return std::get_if<DeviceContent>(&value); }
    const DeviceContent* asDevice() const { return std::get_if<DeviceContent>(&value); }
    ImageContent* asImage() { return std::get_if<ImageContent>(&value); }
    const ImageContent* asImage() const { return std::get_if<ImageContent>(&value); }
    VideoContent* asVideo() { return std::get_if<VideoContent>(&value); }
    const VideoContent* asVideo() const { return std::get_if<VideoContent>(&value); }
    ShapeContent* asShape() { return std::get_if<ShapeContent>(&value); }
    const ShapeContent* asShape() const { return std::get_if<ShapeContent>(&value); }
    BackgroundFill* asFill() { return std::get_if<BackgroundFill>(&value); }
    const BackgroundFill* asFill() const { return std::get_if<BackgroundFill>(&value); }

    bool operator==(const LayerContent&) const = default;
};

// Reads "kind" and its payload from the layer object `r`. Text, device and
// shape payloads default when missing or null; image, video and fill are
// required. Any other kind fails at "kind" with
// `Unknown layer kind "…" — must be one of text, device, image, video, shape, fill.`
void read(const JsonReader& r, LayerContent& v);
// Writes "kind" and the payload into the layer object.
void write(JsonWriter& w, const LayerContent& v);

}  // namespace klipo
