#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/theme/BrandKit.hpp"

namespace klipo {

// The fonts an app ships, and the one its captions should use. Every font
// file examined is registered for the process, so later text finds it by
// its PostScript name.
struct BrandFontResolver {
    struct ResolvedFont {
        std::string postScriptName;
        std::string path;
        bool operator==(const ResolvedFont&) const = default;
    };

    // Info.plist is read only up to this size.
    static constexpr std::size_t maxInfoPlistBytes = 8 << 20;
    // An app's Info.plist nests a few levels and holds some hundred values
    // in dictionaries of tens of keys, and at times an about box or a
    // licence of a few hundred KB of escaped HTML; one past these is taken
    // to declare no fonts (see PlistBounds). Read, it may take what some
    // 130,000 values do, or one value as long as the file, and its
    // dictionaries' keys and its texts' references the steps of one
    // dictionary of some 5,800 keys of one hash, or of some 320 KB of
    // escaped HTML: the plist library then takes some 0.2 to 0.3 s of a core
    // of a current server under load (bench/plist_bench.cpp), about a second
    // on a machine four times slower, and a few tens of MB.
    static constexpr std::size_t maxInfoPlistNesting = 256;
    static constexpr std::size_t maxInfoPlistReadBytes = 16 << 20;
    static constexpr std::uint64_t maxInfoPlistSteps = 25'000'000;
    // An app lists a file for each face it ships: a family has up to some
    // eighteen (nine weights, upright and italic), an app a few families.
    // Only this many distinct entries are looked up, each at most reading
    // and registering one file.
    static constexpr std::size_t maxDeclaredFonts = 64;

    // Every ttf, otf and ttc file below the folder, medium weights first,
    // then regular and book, semibold, the rest; then by file name. A
    // PostScript name is taken by its first file only.
    static std::vector<BrandKit::BrandFont> allEmbeddedFonts(const std::filesystem::path& under);

    // The first usable font that the folder's own Info.plist lists under
    // "UIAppFonts", else the first scanned font.
    static std::optional<ResolvedFont> extractPrimaryFont(const std::filesystem::path& appBundle,
                                                          const std::vector<BrandKit::BrandFont>& scanned);

    // 0 for "medium", 1 for "regular" or "-book", 2 for "semibold", else 3,
    // on the lower-cased file name.
    static int weightScore(const std::filesystem::path& file);

    // The first usable font among the first maxDeclaredFonts distinct entries
    // Info.plist declares. An entry is looked up at its path inside the
    // folder (never when absolute or climbing with "..", nor through a link),
    // else by its file name anywhere below the folder, walked once for all.
    static std::optional<ResolvedFont> declaredFont(const std::filesystem::path& appBundle);
};

}  // namespace klipo
