/*
 * Turns a preset item into the short texts and symbol names shown for it. The functions keep no
 * state and work only from their argument. The duration format is shared by the meta line and the
 * accessible label, so changing it changes both.
 */
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"

#include <fmt/format.h>

#include "core/support/Text.hpp"

namespace klipo {

std::size_t PresetGalleryTexts::accentPaletteIndex(std::int64_t accentIndex) {
    // Signed on purpose: with an unsigned 64-bit count, a negative index would turn into a huge
    // positive one before the remainder is taken.
    const auto n = static_cast<std::int64_t>(accents.size());
    // The remainder in C++ takes the sign of the index, so the count is added and reduced once
    // more: -1 gives -1, then 5, and 7 gives 1, then 7, then 1.
    return static_cast<std::size_t>(((accentIndex % n) + n) % n);
}

std::string PresetGalleryTexts::duration(double seconds) { return fmt::format("{:.1f}s", seconds); }

std::string PresetGalleryTexts::elements(std::int64_t count) {
    // Zero takes the plural form, "0 elements".
    return count == 1 ? std::string("1 device") : fmt::format("{} elements", count);
}

std::string PresetGalleryTexts::collectionLine(const PresetGalleryItem& item) {
    return Text::uppercased(rawValue(item.collection));
}

std::string PresetGalleryTexts::metaLine(const PresetGalleryItem& item) {
    return fmt::format("{}  \u2022  {}  \u2022  {}", duration(item.durationSec), rawValue(item.dimension),
                       elements(item.elementCount));
}

std::string PresetGalleryTexts::accessibilityLabel(const PresetGalleryItem& item) {
    return item.title + ", " + duration(item.durationSec);
}

std::string PresetGalleryTexts::tooltip(const PresetGalleryItem& item) { return "Preview " + item.title; }

PresetGalleryTexts::Pill PresetGalleryTexts::familyPill(const PresetGalleryItem& item) {
    // Every family other than formation falls through to the second pill, so a newly added family
    // would show as a single device until it gets its own case.
    if (item.family == PresetGalleryItem::Family::formation) return {"Formation", "rectangle.3.group"};
    return {"Single Device", "iphone"};
}

PresetGalleryTexts::Pill PresetGalleryTexts::dimensionPill(const PresetGalleryItem& item) {
    if (item.dimension == PresetGalleryItem::Dimension::spatial) return {"3D", "rotate.3d"};
    return {"2D", "square.on.square"};
}

PresetGalleryTexts::Pill PresetGalleryTexts::elementsPill(const PresetGalleryItem& item) {
    return {std::to_string(item.elementCount), "square.stack.3d.up"};
}

}  // namespace klipo
