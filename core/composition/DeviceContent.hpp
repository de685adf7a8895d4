#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/choreography/DeviceChoreographyPreset.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/composition/DevicePlacementSpec.hpp"
#include "core/composition/DeviceScene3D.hpp"
#include "core/composition/PropertyTrack.hpp"
#include "core/composition/VideoClip.hpp"
#include "core/theme/DeviceMockup.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// What a device's screen shows. The screen object's "kind" decides: exactly
// "video" is a clip, anything else (missing, null, another type) a still.
struct ScreenSource {
    struct Still {
        std::string path;
        bool operator==(const Still&) const = default;
    };

    std::variant<Still, VideoClip> value = Still{};

    static ScreenSource still(std::string path) { return {Still{std::move(path)}}; }
    static ScreenSource video(VideoClip clip) { return {std::move(clip)}; }

    const VideoClip* asVideo() const { return std::get_if<VideoClip>(&value); }
    // The file of either case.
    const std::string& assetPath() const;

    bool operator==(const ScreenSource&) const = default;
};

// The payload of a device layer: a phone frame with its screen, padding,
// optional placement, screen fades, 3D scene and named presets. A document
// read from JSON holds no presets: reading expands them into layers and tracks.
struct DeviceContent {
    DeviceMockup mockup = DeviceMockup::iPhone16Pro();
    ScreenSource screen;
    double basePaddingPx = 82;  // output pixels
    std::optional<DevicePlacementSpec> placement;
    std::vector<CompositionKeyframe> screenOpacity;  // layer-local time
    std::optional<DeviceScene3D> scene3D;
    std::optional<DeviceMotionRef> motionPreset;
    std::optional<DeviceChoreographyRef> choreographyPreset;

    bool operator==(const DeviceContent&) const = default;
};

void read(const JsonReader& r, ScreenSource& v);
void write(JsonWriter& w, const ScreenSource& v);
// A preset reference that cannot be read is dropped; it never fails the payload.
void read(const JsonReader& r, DeviceContent& v);
void write(JsonWriter& w, const DeviceContent& v);

}  // namespace klipo
