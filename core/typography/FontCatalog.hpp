#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/theme/BrandKit.hpp"
#include "core/typography/FontWeight.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// One selectable font.
struct FontOption {
    std::string id;  // stable across sessions
    std::string displayName;
    std::optional<std::string> postScriptName;  // absent for the system font
    std::optional<std::string> fontPath;        // absent for fonts the platform has installed

    FontOption() = default;
    FontOption(std::string id, std::string displayName, std::optional<std::string> postScriptName,
               std::optional<std::string> fontPath)
        : id(std::move(id)),
          displayName(std::move(displayName)),
          postScriptName(std::move(postScriptName)),
          fontPath(std::move(fontPath)) {}

    bool operator==(const FontOption&) const = default;
};

// "id" and "displayName" required; the other two optional and written only
// when present.
void read(const JsonReader& r, FontOption& v);
void write(JsonWriter& w, const FontOption& v);

// The fonts pickers offer and the rules that turn a document's font name
// into one of them.
struct FontCatalog {
    // The platform's UI font.
    static const FontOption& system();
    // Ten fonts that ship with iOS, none with a file.
    static const std::vector<FontOption>& iosTop10();
    // `system` followed by `iosTop10`.
    static const std::vector<FontOption>& standardOptions();

    // The brand's primary font, when it has a non-empty name.
    static std::optional<FontOption> appFont(const std::optional<BrandKit>& brand);
    // The app font first, then the brand's listed fonts with non-empty
    // names; each PostScript name once.
    static std::vector<FontOption> brandFonts(const std::optional<BrandKit>& brand);

    // A font name written in a document: "system", "app" or an iOS font id
    // (any letter case, surrounding white space ignored); any other name is
    // a custom font of that name. None for an empty name.
    static std::optional<FontOption> resolve(std::string_view name,
                                             const std::optional<BrandKit>& brand = std::nullopt);

    // A style's `fontName` and `fontPath` (caption styles and card texts):
    // matched exactly, by PostScript name, against the app font, the brand's
    // fonts and the iOS fonts; otherwise a custom font with the style's path.
    // Never none; an absent or empty name is the system font.
    static FontOption option(const std::optional<std::string>& fontName, const std::optional<std::string>& fontPath,
                             const std::optional<BrandKit>& brand = std::nullopt);
};

}  // namespace klipo
