/*
 * Decides which preset items a gallery row lets through, and which of those a search query keeps.
 * A row is tied to a collection only by text: its label must equal the raw value of the item's
 * collection. The list and the count both go through the same test, so they agree whenever the
 * query is blank.
 */
#include "editor/app/galleryrules/PresetGalleryFilter.hpp"

#include <algorithm>
#include <string>

#include "core/support/Collation.hpp"
#include "core/support/Text.hpp"

namespace klipo {

// Each text is a key as well as a label, since admits compares it with the collection's raw value.
// Rewording one here alone stops that row from matching its collection.
std::string_view PresetGalleryFilters::rawValue(PresetGalleryFilter filter) {
    switch (filter) {
        case PresetGalleryFilter::all: return "All Presets";
        case PresetGalleryFilter::entrance: return "Entrances";
        case PresetGalleryFilter::exit: return "Exits";
        case PresetGalleryFilter::move: return "In-Scene Moves";
        case PresetGalleryFilter::showcase: return "Showcases";
        case PresetGalleryFilter::original: return "Klipo Originals";
        case PresetGalleryFilter::formation: return "Formations";
    }
    return "";
}

std::string_view PresetGalleryFilters::symbol(PresetGalleryFilter filter) {
    switch (filter) {
        case PresetGalleryFilter::all: return "square.grid.2x2";
        case PresetGalleryFilter::entrance: return "arrow.down.to.line.compact";
        case PresetGalleryFilter::exit: return "arrow.up.right";
        case PresetGalleryFilter::move: return "move.3d";
        case PresetGalleryFilter::showcase: return "sparkles";
        case PresetGalleryFilter::original: return "wand.and.stars";
        case PresetGalleryFilter::formation: return "rectangle.3.group";
    }
    return "";
}

bool PresetGalleryFilters::admits(PresetGalleryFilter filter, const PresetGalleryItem& item) {
    // The klipo:: prefix is needed: inside this struct the bare name finds the static member,
    // which hides the namespace function that takes a collection.
    return filter == PresetGalleryFilter::all || klipo::rawValue(item.collection) == rawValue(filter);
}

std::vector<const PresetGalleryItem*> filteredItems(const std::vector<PresetGalleryItem>& items,
                                                    PresetGalleryFilter filter, std::string_view query) {
    // Trimming comes before the emptiness test, so a query of nothing but blanks keeps every
    // admitted item.
    const std::string needle = Text::trimmed(query);
    // The pointers lead into the caller's vector and hold only while it lives and does not
    // reallocate its items.
    std::vector<const PresetGalleryItem*> shown;
    for (const auto& item : items) {
        if (!PresetGalleryFilters::admits(filter, item)) continue;
        if (needle.empty() || localizedCaseInsensitiveContains(item.title, needle) ||
            localizedCaseInsensitiveContains(item.authoringName(), needle))
            shown.push_back(&item);
    }
    return shown;
}

std::int64_t count(const std::vector<PresetGalleryItem>& items, PresetGalleryFilter filter) {
    return std::count_if(items.begin(), items.end(),
                         [&](const PresetGalleryItem& item) { return PresetGalleryFilters::admits(filter, item); });
}

}  // namespace klipo
