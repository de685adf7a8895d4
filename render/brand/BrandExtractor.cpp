/*
 * Assembles a brand kit by asking the colour set, icon and font readers in turn and filling the
 * gaps. The accent is settled first, from the colour set, else the icon, else the neutral colour,
 * because the light or dark decision may fall back on it and the secondary colour is measured
 * against it. Notes are appended as the decisions are made, so their order follows the steps of
 * extract.
 */
#include "render/brand/BrandExtractor.hpp"

#include <cmath>

#include "core/support/Failure.hpp"
#include "core/support/NumberText.hpp"
#include "render/brand/BrandColorsetParser.hpp"
#include "render/brand/BrandFontResolver.hpp"
#include "render/brand/IconPaletteExtractor.hpp"
#include "render/image/ImageFile.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

constexpr int iconColors = 6;
// The comparison is strict, so 0.5, which dominantColors reports when it has sampled an icon but
// counted no pixel, reads as light.
constexpr double darkBelowLuminance = 0.5;
constexpr double secondaryDistance = 0.25;

double distance(const RGBAColor& a, const RGBAColor& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace

BrandExtractor::Report BrandExtractor::extract(const fs::path& bundle) {
    std::error_code ec;
    // A plain file passes as well: the path may itself be an image or a colour set.
    if (!fs::exists(bundle, ec)) throw Failure("Brand bundle not found: " + bundle.string());

    Report report;
    std::vector<std::string>& notes = report.notes;

    std::optional<RGBAColor> accent;
    if (std::optional<fs::path> contents = BrandColorsetParser::findAccentColorset(bundle)) {
        // A colour set that does not parse leaves the accent empty, and the icon gets its turn.
        accent = BrandColorsetParser::parseColorset(*contents);
        if (accent) notes.push_back("accent from AccentColor.colorset");
    }

    std::vector<RGBAColor> iconPalette;
    double modeLuminance = 0;
    std::optional<fs::path> icon = IconPaletteExtractor::findIconImage(bundle);
    // An icon that cannot be decoded is treated below as if none had been found.
    std::optional<Raster> iconImage = icon ? ImageFile::readRaster(*icon) : std::nullopt;
    if (iconImage) {
        // The icon is analysed even when the accent is known, since the palette and the luminance
        // come from it.
        IconPaletteExtractor::Palette palette = IconPaletteExtractor::dominantColors(*iconImage, iconColors);
        iconPalette = palette.colors;
        modeLuminance = palette.weightedLuminance;
        if (!accent) {
            if (std::optional<RGBAColor> picked = IconPaletteExtractor::pickAccent(iconPalette)) {
                accent = picked;
                notes.push_back("accent derived from app icon (" + icon->filename().string() + ")");
            } else {
                // Reached only with an empty palette, as from an icon without a sampled pixel more
                // than half opaque.
                accent = neutralAccent;
            }
        }
    } else {
        if (!accent) {
            accent = neutralAccent;
            notes.push_back("no AccentColor and no icon image found — using a neutral accent");
        }
        modeLuminance = luminance(*accent);
    }

    BrandKit& brand = report.brand;
    brand.accent = *accent;
    bool dark = modeLuminance < darkBelowLuminance;
    brand.appMode = dark ? BrandKit::AppMode::dark : BrandKit::AppMode::light;
    notes.push_back(std::string("app mode: ") + (dark ? "dark" : "light") + " (luminance " +
                    NumberText::fixed(modeLuminance, 2) + ")");

    brand.fonts = BrandFontResolver::allEmbeddedFonts(bundle);
    // The scan has to come first: its first font is the fallback when no declared font is usable.
    std::optional<BrandFontResolver::ResolvedFont> primary = BrandFontResolver::extractPrimaryFont(bundle, brand.fonts);
    if (!primary) {
        notes.push_back("no embedded font found — captions use the system font (or pick one via captionFont)");
    } else if (brand.fonts.size() <= 1) {
        // Zero scanned fonts belong here too: a declared file may have an extension the scan
        // ignores, and the subtraction in the other branch would wrap.
        notes.push_back("font: " + primary->postScriptName);
    } else {
        std::string names;
        for (const BrandKit::BrandFont& f : brand.fonts) names += (names.empty() ? "" : ", ") + f.name;
        notes.push_back("fonts: " + primary->postScriptName + " (primary) + " + std::to_string(brand.fonts.size() - 1) +
                        " more — " + names);
    }
    if (primary) {
        brand.primaryFontName = primary->postScriptName;
        brand.primaryFontPath = primary->path;
    }

    brand.secondary = secondaryColor(iconPalette, brand.accent);
    brand.palette = iconPalette.empty() ? std::vector<RGBAColor>{brand.accent} : iconPalette;
    brand.sourceBundlePath = bundle.string();
    return report;
}

std::optional<RGBAColor> BrandExtractor::secondaryColor(const std::vector<RGBAColor>& palette, const RGBAColor& accent) {
    // Against an accent of (0.2, 0.45, 0.95), the colour (0.3, 0.45, 0.75) is 0.1 + 0 + 0.2 = 0.3
    // away and is taken.
    for (std::size_t i = 1; i < palette.size(); ++i)
        if (distance(palette[i], accent) > secondaryDistance) return palette[i];
    return std::nullopt;
}

BrandExtractor::Report BrandExtractionServiceImpl::extract(const fs::path& bundle) const {
    return BrandExtractor::extract(bundle);
}

}  // namespace klipo
