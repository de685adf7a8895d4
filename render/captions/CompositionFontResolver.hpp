#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace klipo {

// Turns a text layer's font name (an alias of the composition's `fonts`
// map, a font file path, or a catalog or installed font name) into the font
// name and file its layout uses.
struct CompositionFontResolver {
    struct ResolvedFont {
        // A PostScript name, or the name as written when nothing resolved
        // it; absent: the layout's default font.
        std::optional<std::string> fontName;
        // A font file to register.
        std::optional<std::string> fontPath;

        bool operator==(const ResolvedFont&) const = default;
    };

    // Never fails. The alias map is consulted once: an alias whose value is
    // another alias is not followed.
    static ResolvedFont resolve(const std::optional<std::string>& name,
                                const std::map<std::string, std::string, std::less<>>& fonts,
                                const std::optional<std::filesystem::path>& assetRoot);
};

}  // namespace klipo
