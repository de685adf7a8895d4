/*
 * Tests the list of selectable fonts and the two ways of finding one in it. resolve() takes a
 * loosely typed name from a document, while option() takes a stored PostScript name and path and
 * compares exactly. Both can draw on a brand kit, whose primary font appears under the id "app".
 * When nothing matches, a custom option is built from the given name, so an unknown font is
 * carried along instead of lost.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/typography/FontCatalog.hpp"

namespace klipo {
namespace {

// Fills only the font fields that the catalog tests use; the rest of the kit keeps its defaults.
BrandKit brandWith(std::optional<std::string> primaryName, std::optional<std::string> primaryPath,
                   std::vector<BrandKit::BrandFont> fonts) {
    BrandKit brand;
    brand.primaryFontName = std::move(primaryName);
    brand.primaryFontPath = std::move(primaryPath);
    brand.fonts = std::move(fonts);
    return brand;
}

// Index 2 here is index 3 in standardOptions(), where the system font comes first. Returning a
// reference requires iosTop10() to hand out a list that outlives the call.
const FontOption& futura() { return FontCatalog::iosTop10()[2]; }

TEST(FontCatalog, StandardOptionsAreSystemThenTheTenIOSFonts) {
    const auto& options = FontCatalog::standardOptions();
    ASSERT_EQ(options.size(), 11u);
    EXPECT_EQ(options[0], FontOption("system", "System (SF Pro)", std::nullopt, std::nullopt));
    EXPECT_EQ(options[1], FontOption("helvetica-neue", "Helvetica Neue", "HelveticaNeue-Medium", std::nullopt));
    EXPECT_EQ(options[10], FontOption("menlo", "Menlo", "Menlo-Regular", std::nullopt));
    EXPECT_EQ(futura(), FontOption("futura", "Futura", "Futura-Medium", std::nullopt));
    // Starts at 1 to skip the system entry; from there the two lists must agree with an offset of
    // one. These fonts carry no file path.
    for (std::size_t i = 1; i < options.size(); ++i) {
        EXPECT_EQ(options[i], FontCatalog::iosTop10()[i - 1]);
        EXPECT_EQ(options[i].fontPath, std::nullopt);
    }
}

TEST(FontCatalog, ResolvesDocumentFontNames) {
    const BrandKit noPrimary = brandWith(std::nullopt, std::nullopt, {});
    const BrandKit withPrimary = brandWith("Acme-Bold", "fonts/Acme-Bold.otf", {});
    const FontOption app("app", "App Font (Acme-Bold)", "Acme-Bold", "fonts/Acme-Bold.otf");
    // For an unmatched name, id, display name and PostScript name are all the name as typed.
    // option() differs here: it shows such a font as "Custom (...)".
    const FontOption custom("Futura-Medium", "Futura-Medium", "Futura-Medium", std::nullopt);
    struct Case {
        const char* name;
        std::optional<BrandKit> brand;
        std::optional<FontOption> expected;
    };
    // Names are trimmed and compared without regard to case, against ids and not display names.
    // That is why "FUTURA" finds "futura", but "Helvetica Neue" misses the id "helvetica-neue" and
    // becomes a custom font. A blank name gives no option at all, whereas "app" without a primary
    // font gives the system font.
    const Case cases[] = {
        {"  Futura\n", std::nullopt, futura()},
        {"FUTURA", std::nullopt, futura()},
        {"Futura-Medium", std::nullopt, custom},  // PostScript names are not matched here
        {"Helvetica Neue", std::nullopt, FontOption("Helvetica Neue", "Helvetica Neue", "Helvetica Neue", std::nullopt)},
        {"   ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"System", std::nullopt, FontCatalog::system()},
        {"APP", noPrimary, FontCatalog::system()},
        {"app", std::nullopt, FontCatalog::system()},
        {" App ", withPrimary, app},
    };
    for (const auto& c : cases) EXPECT_EQ(FontCatalog::resolve(c.name, c.brand), c.expected) << '"' << c.name << '"';
}

// An empty primary name counts as none, even with a path beside it. The reverse is fine: a name
// without a path still gives an app font.
TEST(FontCatalog, AppFontNeedsANonEmptyPrimaryName) {
    EXPECT_EQ(FontCatalog::appFont(std::nullopt), std::nullopt);
    EXPECT_EQ(FontCatalog::appFont(brandWith(std::nullopt, "x.ttf", {})), std::nullopt);
    EXPECT_EQ(FontCatalog::appFont(brandWith("", "x.ttf", {})), std::nullopt);
    EXPECT_EQ(FontCatalog::appFont(brandWith("Acme", std::nullopt, {})),
              FontOption("app", "App Font (Acme)", "Acme", std::nullopt));
}

TEST(FontCatalog, BrandFontsListEachNameOnceWithTheAppFontFirst) {
    const BrandKit brand = brandWith("Acme-Bold", "a/Acme-Bold.otf",
                                     {{"Acme-Regular", "a/Acme-Regular.otf"},
                                      {"Acme-Bold", "b/Acme-Bold.otf"},
                                      {"", "a/Nameless.otf"},
                                      {"Acme-Regular", "c/Acme-Regular.otf"},
                                      {"Acme-Light", "a/Acme-Light.otf"}});
    // The primary font claims "Acme-Bold" first, so the listed entry with the path under "b/" is
    // dropped. The nameless entry is skipped, and of the two "Acme-Regular" entries the earlier
    // one wins with its path. The remaining fonts keep the kit's order.
    const std::vector<FontOption> expected = {
        {"app", "App Font (Acme-Bold)", "Acme-Bold", "a/Acme-Bold.otf"},
        {"Acme-Regular", "App Font (Acme-Regular)", "Acme-Regular", "a/Acme-Regular.otf"},
        {"Acme-Light", "App Font (Acme-Light)", "Acme-Light", "a/Acme-Light.otf"},
    };
    EXPECT_EQ(FontCatalog::brandFonts(brand), expected);
    EXPECT_TRUE(FontCatalog::brandFonts(std::nullopt).empty());
    // Without a primary font the listed fonts still come through.
    EXPECT_EQ(FontCatalog::brandFonts(brandWith(std::nullopt, std::nullopt, {{"X", "x.ttf"}})),
              (std::vector<FontOption>{{"X", "App Font (X)", "X", "x.ttf"}}));
}

TEST(FontCatalog, StyleRuleMatchesPostScriptNamesExactly) {
    const BrandKit brand = brandWith("Acme-Bold", "a/Acme-Bold.otf",
                                     {{"Acme-Regular", "a/Acme-Regular.otf"}, {"Futura-Medium", "b/Futura.ttc"}});
    using Name = std::optional<std::string>;
    struct Case {
        const char* what;
        Name fontName, fontPath;
        std::optional<BrandKit> brand;
        FontOption expected;
    };
    // The order of precedence is the system font for an empty or absent name, then the brand's
    // fonts, then the iOS fonts, then a custom option. The caller's path is used only in the
    // custom case; a brand font's own path replaces it. "Futura-Medium" shows the precedence,
    // giving the iOS option without a brand and the brand's file with one.
    const Case cases[] = {
        {"iOS font by PostScript name", "Futura-Medium", std::nullopt, std::nullopt, futura()},
        {"an id is not a PostScript name", "futura", "f.ttf", std::nullopt,
         FontOption("futura", "Custom (futura)", "futura", "f.ttf")},
        {"empty name ignores the path", "", "some.ttf", brand, FontCatalog::system()},
        {"absent name", std::nullopt, std::nullopt, brand, FontCatalog::system()},
        {"app font", "Acme-Bold", "elsewhere.otf", brand,
         FontOption("app", "App Font (Acme-Bold)", "Acme-Bold", "a/Acme-Bold.otf")},
        {"brand font keeps its own path", "Acme-Regular", "elsewhere.otf", brand,
         FontOption("Acme-Regular", "App Font (Acme-Regular)", "Acme-Regular", "a/Acme-Regular.otf")},
        {"brand font wins over an iOS font", "Futura-Medium", std::nullopt, brand,
         FontOption("Futura-Medium", "App Font (Futura-Medium)", "Futura-Medium", "b/Futura.ttc")},
        {"case matters", "acme-bold", std::nullopt, brand,
         FontOption("acme-bold", "Custom (acme-bold)", "acme-bold", std::nullopt)},
    };
    for (const auto& c : cases) EXPECT_EQ(FontCatalog::option(c.fontName, c.fontPath, c.brand), c.expected) << c.what;
}

TEST(FontOption, JsonNeedsIdAndNameAndOmitsAbsentFields) {
    EXPECT_THROW(decode<FontOption>(R"({"id": "x"})"), DecodingError);
    EXPECT_THROW(decode<FontOption>(R"({"displayName": "X"})"), DecodingError);
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one early.
    const auto minimal = decode<FontOption>(R"json({"id": "system", "displayName": "System (SF Pro)"})json");
    EXPECT_EQ(minimal, FontCatalog::system());
    EXPECT_EQ(encodedJSON(minimal), "{\n  \"displayName\": \"System (SF Pro)\",\n  \"id\": \"system\"\n}");
    const FontOption full("app", "App Font (A)", "A", "/fonts/A.otf");
    EXPECT_EQ(decode<FontOption>(encodedJSON(full)), full);
}

}  // namespace
}  // namespace klipo
