/*
 * Finds a caption colour by name, trying the two brand roles before the fixed table. The brand
 * therefore affects only those roles, and the table is built once, on the first call that needs
 * it.
 */
#include "core/captions/NamedCaptionPalette.hpp"

#include "core/support/Text.hpp"

namespace klipo {

const std::map<std::string, RGBAColor, std::less<>>& NamedCaptionPalette::colors() {
    static const std::map<std::string, RGBAColor, std::less<>> table{
        {"white", {1.0, 1.0, 1.0, 1}},     {"black", {0.0, 0.0, 0.0, 1}},    {"gray", {0.56, 0.56, 0.58, 1}},
        {"silver", {0.78, 0.78, 0.8, 1}},  {"red", {1.0, 0.23, 0.19, 1}},    {"orange", {1.0, 0.58, 0.0, 1}},
        {"yellow", {1.0, 0.84, 0.04, 1}},  {"green", {0.2, 0.78, 0.35, 1}},  {"mint", {0.0, 0.78, 0.75, 1}},
        {"teal", {0.19, 0.69, 0.78, 1}},   {"cyan", {0.33, 0.75, 0.94, 1}},  {"blue", {0.0, 0.48, 1.0, 1}},
        {"indigo", {0.35, 0.34, 0.84, 1}}, {"purple", {0.69, 0.32, 0.87, 1}}, {"pink", {1.0, 0.18, 0.33, 1}},
        {"brown", {0.64, 0.52, 0.37, 1}},
    };
    return table;
}

std::optional<RGBAColor> NamedCaptionPalette::resolve(std::string_view name, const std::optional<BrandKit>& brand) {
    const std::string trimmed = Text::trimmed(name);
    if (Text::caseInsensitiveEqual(trimmed, "brandPrimary")) {
        // A role without a brand ends here and gives none; no palette colour stands in for it.
        if (!brand) return std::nullopt;
        return brand->accent;
    }
    if (Text::caseInsensitiveEqual(trimmed, "brandAccent")) {
        if (!brand) return std::nullopt;
        return brand->secondary.value_or(brand->accent);
    }
    const auto& table = colors();
    // The find is an exact match on lower-case keys, so " Red " has to become "red" first. A key
    // added with a capital would be out of reach.
    auto found = table.find(Text::lowercased(trimmed));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace klipo
