#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/composition/MarkRef.hpp"
#include "core/geometry/GeometryTypes.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One key of a device's 2D placement. Offsets are measured in canvas heights
// on both axes, y positive downwards; scale 1 is the device's base size.
struct DevicePlacementKeyframe {
    static constexpr double minScale = 0.05;

    double tSec = 0;
    NormalizedVec2 offset;
    double scale = 1.0;  // at least minScale when built or decoded
    // A phone move's raw value ("park-left") or a free label ("hero-rise").
    std::optional<std::string> move;
    std::optional<MarkRef> atMark;

    DevicePlacementKeyframe() = default;
    DevicePlacementKeyframe(double tSec, NormalizedVec2 offset, double scale,
                            std::optional<std::string> move = std::nullopt,
                            std::optional<MarkRef> atMark = std::nullopt);

    bool operator==(const DevicePlacementKeyframe&) const = default;
};

// The placement track of a device and the spring that follows it. Keys are
// expected in ascending time; nothing here sorts them.
struct DevicePlacementSpec {
    static constexpr double minResponseSec = 0.001;

    std::vector<DevicePlacementKeyframe> track;
    double responseSec = 0.9;  // at least minResponseSec when built or decoded
    double damping = 0.85;     // not clamped

    DevicePlacementSpec() = default;
    DevicePlacementSpec(std::vector<DevicePlacementKeyframe> track, double responseSec, double damping);

    // The keys ready for baking at one output size: named phone moves take
    // their offset and scale, a hero rise that runs into an opening park is
    // moved onto the park, times go through `timeRemap` (identity when empty)
    // and marks are dropped.
    std::vector<DevicePlacementKeyframe> resolvedTrack(
        double outputWidthPx, double outputHeightPx,
        const std::function<double(double)>& timeRemap = {}) const;

    bool operator==(const DevicePlacementSpec&) const = default;
};

void read(const JsonReader& r, DevicePlacementKeyframe& v);
void write(JsonWriter& w, const DevicePlacementKeyframe& v);
void read(const JsonReader& r, DevicePlacementSpec& v);
void write(JsonWriter& w, const DevicePlacementSpec& v);

}  // namespace klipo
