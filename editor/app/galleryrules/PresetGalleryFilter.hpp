#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/domain/gallery/PresetGalleryItem.hpp"

namespace klipo {

// The gallery's library rows, in row order. Each row after `all` admits the
// collection whose raw value is its own raw value.
enum class PresetGalleryFilter { all, entrance, exit, move, showcase, original, formation };

struct PresetGalleryFilters {
    static constexpr std::array<PresetGalleryFilter, 7> allCases = {
        PresetGalleryFilter::all,      PresetGalleryFilter::entrance, PresetGalleryFilter::exit,
        PresetGalleryFilter::move,     PresetGalleryFilter::showcase, PresetGalleryFilter::original,
        PresetGalleryFilter::formation,
    };
    // The row's label.
    static std::string_view rawValue(PresetGalleryFilter filter);
    static std::string_view symbol(PresetGalleryFilter filter);
    // Compares raw values as text, as the rows do.
    static bool admits(PresetGalleryFilter filter, const PresetGalleryItem& item);
};

// What the grid shows: the items `filter` admits whose title, or failing
// that authoring name, contains the query trimmed of white space, ignoring
// case in the user's language. Catalog order; an empty query admits all.
std::vector<const PresetGalleryItem*> filteredItems(const std::vector<PresetGalleryItem>& items,
                                                    PresetGalleryFilter filter, std::string_view query);
// How many of `items` the row admits; the query plays no part.
std::int64_t count(const std::vector<PresetGalleryItem>& items, PresetGalleryFilter filter);

}  // namespace klipo
