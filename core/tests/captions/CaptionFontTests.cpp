/*
 * Checks the two directions between a caption style's font fields and a font option: finding the
 * option that a style's name and path stand for, and writing an option back into a style. The name
 * drives the lookup, and the brand kit is an optional extra source of fonts. Applying an option
 * and matching again must give the same option.
 */
#include <gtest/gtest.h>

#include "core/captions/CaptionStyle.hpp"

namespace klipo {
namespace {

CaptionStyle styleWithFont(std::optional<std::string> name, std::optional<std::string> path) {
    CaptionStyle style = CaptionStyle::standard();
    style.fontName = std::move(name);
    style.fontPath = std::move(path);
    return style;
}

// Two entries share the name Acme-Regular with different files, so the tests can tell which one a
// lookup picks.
BrandKit brandKit() {
    BrandKit brand;
    brand.primaryFontName = "Acme-Bold";
    brand.primaryFontPath = "/brand/Acme-Bold.otf";
    brand.fonts = {{"Acme-Regular", "/brand/Acme-Regular.otf"}, {"Acme-Regular", "/brand/second.otf"}};
    return brand;
}

TEST(CaptionFont, StyleFontsMatchExactlyAgainstBrandAndIOSFonts) {
    struct Case {
        const char* what;
        CaptionStyle style;
        std::optional<BrandKit> brand;
        FontOption expected;
    };
    // A known font brings its own file, or none for the iOS font, and the style's path is dropped.
    // An unmatched name becomes a custom option that keeps the style's path and uses the name as
    // its id.
    const Case cases[] = {
        {"no name", styleWithFont(std::nullopt, std::nullopt), std::nullopt, FontCatalog::system()},
        {"empty name ignores the path", styleWithFont("", "/x.ttf"), std::nullopt, FontCatalog::system()},
        {"iOS PostScript name", styleWithFont("Futura-Medium", "/ignored.ttf"), std::nullopt,
         FontOption("futura", "Futura", "Futura-Medium", std::nullopt)},
        {"an id is not a PostScript name", styleWithFont("futura", "/f.ttf"), std::nullopt,
         FontOption("futura", "Custom (futura)", "futura", "/f.ttf")},
        {"app font", styleWithFont("Acme-Bold", "/elsewhere.otf"), brandKit(),
         FontOption("app", "App Font (Acme-Bold)", "Acme-Bold", "/brand/Acme-Bold.otf")},
        {"first brand font entry, with its own file", styleWithFont("Acme-Regular", "/elsewhere.otf"), brandKit(),
         FontOption("Acme-Regular", "App Font (Acme-Regular)", "Acme-Regular", "/brand/Acme-Regular.otf")},
        {"brand fonts need the brand", styleWithFont("Acme-Regular", std::nullopt), std::nullopt,
         FontOption("Acme-Regular", "Custom (Acme-Regular)", "Acme-Regular", std::nullopt)},
    };
    for (const auto& c : cases) EXPECT_EQ(fontOptionMatching(c.style, c.brand), c.expected) << c.what;
}

TEST(CaptionFont, ApplyingAnOptionSetsOnlyTheFontPair) {
    CaptionStyle style = styleWithFont("AvenirNext-Medium", "/fonts/AvenirNext.ttc");
    style.fadeSec = 0.7;
    // Copied after fadeSec is changed, so the comparisons below would notice an option that resets
    // other fields.
    CaptionStyle expected = style;

    // The system option has neither name nor file, so both fields must be cleared; a path left
    // behind would belong to no font.
    style.applyFont(FontCatalog::system());
    expected.fontName.reset();
    expected.fontPath.reset();
    EXPECT_EQ(style, expected);

    // The dereference relies on brandKit() setting a primary font, since appFont returns an
    // optional.
    const FontOption app = *FontCatalog::appFont(brandKit());
    style.applyFont(app);
    expected.fontName = "Acme-Bold";
    expected.fontPath = "/brand/Acme-Bold.otf";
    EXPECT_EQ(style, expected);
    EXPECT_EQ(fontOptionMatching(style, brandKit()), app);
}

}  // namespace
}  // namespace klipo
