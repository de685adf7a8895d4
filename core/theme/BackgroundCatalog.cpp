/*
 * Holds the fixed table of built-in backgrounds and looks rows up by id with a linear scan.
 */
#include "core/theme/BackgroundCatalog.hpp"

namespace klipo {

const std::vector<BundledBackground>& BackgroundCatalog::all() {
    static const std::vector<BundledBackground> rows = {
        {"default", "Default", "default-background", "jpg"},
        {"aurora", "Aurora", "bg-aurora", "jpg"},
        {"ocean", "Ocean", "bg-ocean", "jpg"},
        {"graphite", "Graphite", "bg-graphite", "jpg"},
        {"sunset", "Sunset", "bg-sunset", "jpg"},
        {"coral", "Coral", "bg-coral", "jpg"},
        {"mint", "Mint", "bg-mint", "jpg"},
    };
    return rows;
}

// Relies on the table order: putting another row first would change the default.
const BundledBackground& BackgroundCatalog::defaultBackground() { return all().front(); }

std::optional<BundledBackground> BackgroundCatalog::background(std::string_view id) {
    // Returns a copy of the row, or nullopt for an unknown id.
    for (const auto& row : all())
        if (row.id == id) return row;
    return std::nullopt;
}

}  // namespace klipo
