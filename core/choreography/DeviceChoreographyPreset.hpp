/*
 * Defines the vocabulary for asking for a formation: the cases, their JSON names, their tuning and
 * the reference that joins a case to its tuning. A reference is read from or written to JSON by
 * the overloads at the end, while the static lookups supply whatever the tuning leaves open. The
 * enum, the name table, the gallery list and the info table in the source file describe the same
 * cases and have to be changed together.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// Declarations are enough here because the JSON functions take these by reference.
class JsonReader;
class JsonWriter;

// A multi-device formation that one phone layer becomes when a document is read.
enum class DeviceChoreographyPreset {
    // The order matters: the numeric value, counted from zero, picks the row in the info table. A
    // case inserted in the middle needs its row inserted at the same place.
    fanDeck,
    uiBurst,
    orbitCarousel,
    colorwayDomino,
    ecosystemHandoff,
    infiniteTunnel,
    screenCascade,
    splitFocus,
    depthWave,
};

// These strings are the names used for the cases in JSON, so changing one would stop documents
// with the old name from matching.
template <>
struct JsonEnum<DeviceChoreographyPreset> {
    static constexpr std::string_view typeName = "DeviceChoreographyPreset";
    static constexpr std::pair<DeviceChoreographyPreset, std::string_view> cases[] = {
        {DeviceChoreographyPreset::fanDeck, "fanDeck"},
        {DeviceChoreographyPreset::uiBurst, "uiBurst"},
        {DeviceChoreographyPreset::orbitCarousel, "orbitCarousel"},
        {DeviceChoreographyPreset::colorwayDomino, "colorwayDomino"},
        {DeviceChoreographyPreset::ecosystemHandoff, "ecosystemHandoff"},
        {DeviceChoreographyPreset::infiniteTunnel, "infiniteTunnel"},
        {DeviceChoreographyPreset::screenCascade, "screenCascade"},
        {DeviceChoreographyPreset::splitFocus, "splitFocus"},
        {DeviceChoreographyPreset::depthWave, "depthWave"},
    };
};

// The array size is written by hand. Raising it without listing the new case would fill the last
// slot with the zero value, a second fanDeck.
struct DeviceChoreographyPresets {
    // The gallery's order.
    static constexpr std::array<DeviceChoreographyPreset, 9> allCases = {
        DeviceChoreographyPreset::fanDeck,          DeviceChoreographyPreset::uiBurst,
        DeviceChoreographyPreset::orbitCarousel,    DeviceChoreographyPreset::colorwayDomino,
        DeviceChoreographyPreset::ecosystemHandoff, DeviceChoreographyPreset::infiniteTunnel,
        DeviceChoreographyPreset::screenCascade,    DeviceChoreographyPreset::splitFocus,
        DeviceChoreographyPreset::depthWave,
    };

    static constexpr std::string_view rawValue(DeviceChoreographyPreset p) { return enumName(p); }
    // Exact, case-sensitive.
    static constexpr std::optional<DeviceChoreographyPreset> fromRawValue(std::string_view s) {
        return enumFromName<DeviceChoreographyPreset>(s);
    }
    static std::string_view label(DeviceChoreographyPreset p);
    static double naturalDurationSec(DeviceChoreographyPreset p);
    static std::int64_t naturalCount(DeviceChoreographyPreset p);
    // False only for the two flat formations.
    static bool uses3DDevices(DeviceChoreographyPreset p);
};

// Tuning of a choreography. Every value is clamped into its range when a
// record is made (constructor or reading); NaN becomes the lower bound.
struct DeviceChoreographyParams {
    // The members are public, and assigning to one directly bypasses the clamping; build a new
    // record through the full constructor to change values.
    std::optional<double> durationSec;  // 1 … 12; none = the preset's natural duration
    double intensity = 1.0;             // 0.3 … 1.6
    DeviceMotionDirection direction = DeviceMotionDirection::forward;
    std::optional<std::int64_t> count;  // 2 … 8; none = the preset's natural count
    double spread = 1.0;                // 0.3 … 1.6
    double staggerSec = 0.14;           // 0 … 0.5

    // Clamps nothing, which is fine as long as the defaults above lie within their ranges.
    DeviceChoreographyParams() = default;
    DeviceChoreographyParams(std::optional<double> durationSec, double intensity,
                             DeviceMotionDirection direction, std::optional<std::int64_t> count,
                             double spread, double staggerSec);

    // Compares what was asked for, not the result: an empty duration and an explicit 2.8 differ
    // for fanDeck although both mean 2.8 seconds.
    bool operator==(const DeviceChoreographyParams&) const = default;
};

// The default case only fills the field until a value is set; reading requires the preset key,
// while params may be absent.
struct DeviceChoreographyRef {
    DeviceChoreographyPreset preset = DeviceChoreographyPreset::fanDeck;
    DeviceChoreographyParams params;

    bool operator==(const DeviceChoreographyRef&) const = default;
};

void read(const JsonReader& r, DeviceChoreographyParams& v);
void write(JsonWriter& w, const DeviceChoreographyParams& v);
void read(const JsonReader& r, DeviceChoreographyRef& v);
void write(JsonWriter& w, const DeviceChoreographyRef& v);

}  // namespace klipo
