#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/choreography/DeviceChoreography.hpp"
#include "core/choreography/DeviceChoreographyPreset.hpp"
#include "core/choreography/DeviceMotionPreset.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// One card of the motion preset gallery: a device motion preset or a
// multi-device formation, with what the card shows and the composition that
// demonstrates it.
struct PresetGalleryItem {
    enum class Collection { entrance, exit, move, showcase, original, formation };
    enum class Family { motion, formation };
    enum class Dimension { flat, spatial };
    using Source = std::variant<DeviceMotionPreset, DeviceChoreographyPreset>;

    // An exit demonstration shows the phone at rest this long before it
    // leaves; every demonstration holds its final pose this long.
    static constexpr double previewExitLeadInSec = 0.6;
    static constexpr double previewEndHoldSec = 0.6;

    std::string id;  // "motion." + preset id, or "formation." + formation name
    std::string title;
    Family family = Family::motion;
    Collection collection = Collection::entrance;
    Dimension dimension = Dimension::flat;
    double durationSec = 0;  // at default parameters
    std::int64_t elementCount = 1;
    Source source;
    std::int64_t accentIndex = 0;  // the position in the catalog

    // What an author writes into a document to use the preset.
    std::string authoringName() const;
    // "preset-gallery-" + id with every "." replaced by "-".
    std::string thumbnailAssetName() const;
    // The demonstration: the image at `screenPath` (relative to the asset
    // root the caller uses) on the phone, in `output`'s size and rate.
    CompositionSpec previewSpec(const std::string& screenPath, const CompositionOutput& output) const;

    // The one scene of a formation's demonstration: the formation's layers,
    // or the source phone alone when the formation made nothing of it.
    static CompositionScene formationScene(DeviceChoreographyPreset formation, CompositionLayer source,
                                           std::optional<DeviceChoreography> expanded);
    // The background of every demonstration.
    static const LinearGradient& galleryGradient();

    bool operator==(const PresetGalleryItem&) const = default;
};

template <>
struct JsonEnum<PresetGalleryItem::Collection> {
    static constexpr std::string_view typeName = "Collection";
    static constexpr std::pair<PresetGalleryItem::Collection, std::string_view> cases[] = {
        {PresetGalleryItem::Collection::entrance, "Entrances"},
        {PresetGalleryItem::Collection::exit, "Exits"},
        {PresetGalleryItem::Collection::move, "In-Scene Moves"},
        {PresetGalleryItem::Collection::showcase, "Showcases"},
        {PresetGalleryItem::Collection::original, "Klipo Originals"},
        {PresetGalleryItem::Collection::formation, "Formations"},
    };
};

template <>
struct JsonEnum<PresetGalleryItem::Family> {
    static constexpr std::string_view typeName = "Family";
    static constexpr std::pair<PresetGalleryItem::Family, std::string_view> cases[] = {
        {PresetGalleryItem::Family::motion, "Single Device"},
        {PresetGalleryItem::Family::formation, "Formation"},
    };
};

template <>
struct JsonEnum<PresetGalleryItem::Dimension> {
    static constexpr std::string_view typeName = "Dimension";
    static constexpr std::pair<PresetGalleryItem::Dimension, std::string_view> cases[] = {
        {PresetGalleryItem::Dimension::flat, "2D"},
        {PresetGalleryItem::Dimension::spatial, "3D"},
    };
};

// Raw values; enumFromName gives none for any other text.
constexpr std::string_view rawValue(PresetGalleryItem::Collection c) { return enumName(c); }
constexpr std::string_view rawValue(PresetGalleryItem::Family f) { return enumName(f); }
constexpr std::string_view rawValue(PresetGalleryItem::Dimension d) { return enumName(d); }

}  // namespace klipo
