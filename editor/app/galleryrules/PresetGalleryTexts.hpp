#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/domain/gallery/PresetGalleryItem.hpp"

namespace klipo {

// What the gallery's cards and detail pane say about an item.
struct PresetGalleryTexts {
    struct RGB {
        int red, green, blue;
        bool operator==(const RGB&) const = default;
    };
    // The cards' accent colours; a card takes the one at its accent index
    // modulo their count.
    static constexpr std::array<RGB, 6> accents = {
        RGB{110, 92, 255}, RGB{8, 124, 250}, RGB{0, 166, 166}, RGB{228, 93, 138}, RGB{225, 118, 50}, RGB{106, 122, 150},
    };
    // Never negative, also for a negative index.
    static std::size_t accentPaletteIndex(std::int64_t accentIndex);

    // One decimal and "s": 2 → "2.0s".
    static std::string duration(double seconds);
    // "1 device", else "<n> elements".
    static std::string elements(std::int64_t count);
    // The collection's raw value in capitals.
    static std::string collectionLine(const PresetGalleryItem& item);
    // Duration, dimension and elements joined by two spaces, a bullet and two spaces.
    static std::string metaLine(const PresetGalleryItem& item);
    // The card's accessible name: "<title>, <duration>".
    static std::string accessibilityLabel(const PresetGalleryItem& item);
    static std::string tooltip(const PresetGalleryItem& item);

    // A fact chip of the detail pane.
    struct Pill {
        std::string text;
        std::string symbol;
        bool operator==(const Pill&) const = default;
    };
    static Pill familyPill(const PresetGalleryItem& item);
    static Pill dimensionPill(const PresetGalleryItem& item);
    static Pill elementsPill(const PresetGalleryItem& item);
};

}  // namespace klipo
