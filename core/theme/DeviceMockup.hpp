#pragma once

#include <optional>
#include <string>

#include "core/theme/DeviceFinish.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;
struct BundledDevice;

// A rectangle in fractions of a reference rectangle R, mapped as
// (R.x + x·R.width, R.y + y·R.height, width·R.width, height·R.height).
// No range is enforced: values outside 0…1 are kept.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The screen of the built-in phone frame. The side margins differ
    // (0.072546 near the origin, 0.069702 on the far side).
    static const NormalizedRect iPhone16ProScreen;

    bool operator==(const NormalizedRect&) const = default;
};

inline constexpr NormalizedRect NormalizedRect::iPhone16ProScreen{0.072546, 0.035436, 0.857752, 0.929128};

// The flat phone frame drawn around an app's screen. The renderer uses the
// image at `framePath` when it loads, else the catalog frame `bundledID`,
// else the catalog's default device.
struct DeviceMockup {
    std::optional<std::string> framePath;
    NormalizedRect screen = NormalizedRect::iPhone16ProScreen;
    // Times the shorter side of the screen rectangle in pixels; not clamped.
    double screenCornerRadiusFraction = 0.16;
    std::optional<std::string> bundledID;

    static const DeviceMockup& iPhone16Pro();

    // Copies the catalog row's screen and corner rounding; the row's name,
    // image and aspect stay in the catalog.
    static DeviceMockup bundled(const BundledDevice& device);

    bool operator==(const DeviceMockup&) const = default;
};

void read(const JsonReader& r, NormalizedRect& v);
void write(JsonWriter& w, const NormalizedRect& v);
void read(const JsonReader& r, DeviceMockup& v);
void write(JsonWriter& w, const DeviceMockup& v);

}  // namespace klipo
