/*
 * Builds the lists of fonts on offer and turns a font name into one option. The fixed lists are
 * made once, on first use, and shared by reference; options from a brand are built anew on each
 * call. resolve matches ids in any letter case, while option matches PostScript names exactly;
 * both turn an unknown name into a custom option.
 */
#include "core/typography/FontCatalog.hpp"

#include <set>

#include "core/support/JsonReader.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/support/Text.hpp"

namespace klipo {

void read(const JsonReader& r, FontOption& v) {
    r.required("id", v.id);
    r.required("displayName", v.displayName);
    r.optional("postScriptName", v.postScriptName);
    r.optional("fontPath", v.fontPath);
}

void write(JsonWriter& w, const FontOption& v) {
    w.field("id", v.id);
    w.field("displayName", v.displayName);
    w.field("postScriptName", v.postScriptName);
    w.field("fontPath", v.fontPath);
}

namespace {

// The font's name serves as both id and PostScript name, unlike appFont, whose id is always "app".
FontOption brandFontOption(const BrandKit::BrandFont& font) {
    return FontOption(font.name, "App Font (" + font.name + ")", font.name, font.path);
}

}  // namespace

const FontOption& FontCatalog::system() {
    static const FontOption option("system", "System (SF Pro)", std::nullopt, std::nullopt);
    return option;
}

const std::vector<FontOption>& FontCatalog::iosTop10() {
    static const std::vector<FontOption> options = [] {
        // Columns are id, display name and PostScript name; resolve compares the first and option
        // the third, so their order matters.
        const char* table[][3] = {
            {"helvetica-neue", "Helvetica Neue", "HelveticaNeue-Medium"},
            {"avenir-next", "Avenir Next", "AvenirNext-Medium"},
            {"futura", "Futura", "Futura-Medium"},
            {"gill-sans", "Gill Sans", "GillSans-SemiBold"},
            {"optima", "Optima", "Optima-Regular"},
            {"georgia", "Georgia", "Georgia"},
            {"palatino", "Palatino", "Palatino-Roman"},
            {"baskerville", "Baskerville", "Baskerville"},
            {"american-typewriter", "American Typewriter", "AmericanTypewriter"},
            {"menlo", "Menlo", "Menlo-Regular"},
        };
        std::vector<FontOption> out;
        for (const auto& row : table) out.emplace_back(row[0], row[1], row[2], std::nullopt);
        return out;
    }();
    return options;
}

const std::vector<FontOption>& FontCatalog::standardOptions() {
    static const std::vector<FontOption> options = [] {
        std::vector<FontOption> out{system()};
        out.insert(out.end(), iosTop10().begin(), iosTop10().end());
        return out;
    }();
    return options;
}

std::optional<FontOption> FontCatalog::appFont(const std::optional<BrandKit>& brand) {
    if (!brand || !brand->primaryFontName || brand->primaryFontName->empty()) return std::nullopt;
    const std::string& name = *brand->primaryFontName;
    return FontOption("app", "App Font (" + name + ")", name, brand->primaryFontPath);
}

std::vector<FontOption> FontCatalog::brandFonts(const std::optional<BrandKit>& brand) {
    std::vector<FontOption> out;
    if (!brand) return out;
    std::set<std::string> listed;
    if (auto app = appFont(brand)) {
        // appFont always fills postScriptName, so the dereference finds a value. The name must be
        // recorded before the option is moved away.
        listed.insert(*app->postScriptName);
        out.push_back(std::move(*app));
    }
    for (const auto& font : brand->fonts) {
        if (font.name.empty()) continue;
        // insert reports false for a name already listed: primary "A" with fonts A, B, B gives the
        // app option for A, then B once.
        if (listed.insert(font.name).second) out.push_back(brandFontOption(font));
    }
    return out;
}

std::optional<FontOption> FontCatalog::resolve(std::string_view name, const std::optional<BrandKit>& brand) {
    const std::string trimmedName = Text::trimmed(name);
    if (trimmedName.empty()) return std::nullopt;
    if (Text::caseInsensitiveEqual(trimmedName, "system")) return system();
    // Without a named primary font in the brand, "app" means the system font.
    if (Text::caseInsensitiveEqual(trimmedName, "app")) return appFont(brand).value_or(system());
    for (const auto& option : iosTop10())
        if (Text::caseInsensitiveEqual(trimmedName, option.id)) return option;
    // A PostScript name lands here too: "Futura-Medium" is not the id "futura", so it becomes a
    // custom option without a path.
    return FontOption(trimmedName, trimmedName, trimmedName, std::nullopt);
}

FontOption FontCatalog::option(const std::optional<std::string>& fontName, const std::optional<std::string>& fontPath,
                               const std::optional<BrandKit>& brand) {
    if (!fontName || fontName->empty()) return system();
    const std::string& name = *fontName;
    // The order of the checks decides ties: a name that is both the app font and a listed brand
    // font yields the app option. On a match the option's own path is used and the fontPath
    // argument is ignored.
    if (auto app = appFont(brand); app && app->postScriptName == name) return *app;
    if (brand)
        for (const auto& font : brand->fonts)
            if (font.name == name) return brandFontOption(font);
    for (const auto& option : iosTop10())
        if (option.postScriptName == name) return option;
    return FontOption(name, "Custom (" + name + ")", name, fontPath);
}

}  // namespace klipo
