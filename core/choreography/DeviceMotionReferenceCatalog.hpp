#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

struct DeviceMotion;

enum class DeviceMotionCategory { entrance, exit, move, showcase };

template <>
struct JsonEnum<DeviceMotionCategory> {
    static constexpr std::string_view typeName = "DeviceMotionCategory";
    static constexpr std::pair<DeviceMotionCategory, std::string_view> cases[] = {
        {DeviceMotionCategory::entrance, "entrance"},
        {DeviceMotionCategory::exit, "exit"},
        {DeviceMotionCategory::move, "move"},
        {DeviceMotionCategory::showcase, "showcase"},
    };
};

enum class DeviceMotionOrigin { deviceMotionLab, klipoOriginal };

template <>
struct JsonEnum<DeviceMotionOrigin> {
    static constexpr std::string_view typeName = "DeviceMotionOrigin";
    static constexpr std::pair<DeviceMotionOrigin, std::string_view> cases[] = {
        {DeviceMotionOrigin::deviceMotionLab, "deviceMotionLab"},
        {DeviceMotionOrigin::klipoOriginal, "klipoOriginal"},
    };
};

// What the motion gallery lists for a preset.
struct DeviceMotionMetadata {
    std::string referenceID;
    std::string title;
    DeviceMotionCategory category = DeviceMotionCategory::entrance;
    DeviceMotionOrigin origin = DeviceMotionOrigin::deviceMotionLab;
    double naturalDurationSec = 0;
    bool uses3D = false;

    bool operator==(const DeviceMotionMetadata&) const = default;
};

// The reference motion library: the ids and listing data of its 105 rows and
// of the six motions without a row. Tables are built once, on first use.
struct DeviceMotionReferenceCatalog {
    // Catalog rows in catalog order (entrance, exit, move, showcase).
    static const std::vector<DeviceMotionPreset>& referenceCases();
    static const std::vector<DeviceMotionPreset>& originalCases();
    // referenceCases followed by originalCases.
    static const std::vector<DeviceMotionPreset>& allPresets();
    static const std::unordered_set<std::string>& knownRawValues();

    // The catalog row's metadata; for any id without a row, the original of
    // that id, and "edgeReveal"'s for every other.
    static const DeviceMotionMetadata& metadata(const DeviceMotionPreset& preset);

    // The explicit tracks of a catalog row's frames (DeviceMotionReferenceFrames)
    // for the duration, intensity and direction of `params`. An id without a
    // row has no frames and gives a motion without keys.
    static DeviceMotion expand(const DeviceMotionPreset& preset, const DeviceMotionParams& params);
};

}  // namespace klipo
