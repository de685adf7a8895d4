/*
 * Tests two lookups over an effects document: collecting the custom font files it uses, and
 * finding the frame proportions of its device. The font test spreads names and paths over the
 * brand, narration and title cards to check filtering, duplicates and order. The geometry test
 * changes one device step by step, so its later checks build on the earlier assignments.
 */
#include <gtest/gtest.h>

#include "core/effects/EffectsCanvasGeometry.hpp"
#include "core/effects/EmbeddedFonts.hpp"
#include "core/theme/DeviceCatalog.hpp"

namespace klipo {
namespace {

Caption captionWithFont(std::optional<std::string> name, std::optional<std::string> path) {
    Caption caption;
    CaptionStyleOverride style;
    style.fontName = std::move(name);
    style.fontPath = std::move(path);
    caption.style = style;
    return caption;
}

TitleCard cardWithFonts(std::optional<std::string> headline, std::optional<std::string> subline) {
    TitleCard card;
    card.headline.fontName = std::move(headline);
    // The path is built from the name, so "Card-Sub" gets "/fonts/Card-Sub.ttf". The headline has
    // a name but no path, and cannot introduce a font file by itself.
    if (subline) {
        card.subline = CardText("More");
        card.subline->fontName = subline;
        card.subline->fontPath = "/fonts/" + *subline + ".ttf";
    }
    return card;
}

std::vector<std::string> names(const std::vector<FontOption>& options) {
    std::vector<std::string> out;
    // A missing name becomes "?", so an unnamed font would show up in the comparison.
    for (const FontOption& o : options) out.push_back(o.postScriptName.value_or("?"));
    return out;
}

TEST(EmbeddedFonts, ListsEachFontFileOnceInFirstUseOrder) {
    EffectsSpec spec;
    BrandKit brand;
    brand.fonts = {{"BrandSans-Bold", "/fonts/BrandSans-Bold.otf"}};
    spec.brand = brand;

    Narration narration;
    narration.style.fontName = "BrandSans-Bold";
    // "system" is skipped although it has a path, and a path without a name is skipped too. Later
    // repeats of a listed name add nothing.
    narration.captions = {captionWithFont("system", "/fonts/ignored.ttf"),
                          captionWithFont("Custom-Regular", "/fonts/Custom-Regular.ttf"),
                          captionWithFont(std::nullopt, "/fonts/Nameless.ttf"), Caption()};
    spec.narration = narration;
    spec.titleCards = {cardWithFonts("BrandSans-Bold", std::nullopt), cardWithFonts("Avenir Next", "Card-Sub"),
                       cardWithFonts("Custom-Regular", "Card-Sub")};

    std::vector<FontOption> fonts = embeddedFonts(spec);
    EXPECT_EQ(names(fonts), (std::vector<std::string>{"BrandSans-Bold", "Custom-Regular", "Card-Sub"}));
    EXPECT_EQ(fonts[0].fontPath, "/fonts/BrandSans-Bold.otf");
    EXPECT_EQ(fonts[2].fontPath, "/fonts/Card-Sub.ttf");

    EXPECT_TRUE(embeddedFonts(EffectsSpec()).empty());
}

TEST(EffectsCanvasGeometry, FrameAspectComesFromTheDocumentsDevice) {
    EffectsSpec spec;
    spec.output = {1920, 1080, 30, OutputConfig::Aspect::landscape};
    spec.background.padding = 60;
    const PixelRect expected = CanvasGeometry::deviceFrameRect(1920, 1080, 60, 0.4982);
    EXPECT_EQ(CanvasGeometry::deviceFrameRect(spec), expected);

    DeviceMockup& device = spec.background.device;
    // An unknown id falls back to the iPhone 16 Pro proportions.
    device.bundledID = "no-such-phone";
    EXPECT_EQ(CanvasGeometry::deviceFrameAspect(device), DeviceCatalog::iPhone16Pro().frameAspect);
    device.bundledID = DeviceCatalog::all().back().id;
    EXPECT_EQ(CanvasGeometry::deviceFrameAspect(device), DeviceCatalog::all().back().frameAspect);
    // A custom frame path takes precedence over the catalog id, which is still set here, and gives
    // the fixed 0.4982.
    device.framePath = "/frames/custom.png";
    EXPECT_EQ(CanvasGeometry::deviceFrameAspect(device), 0.4982);
}

}  // namespace
}  // namespace klipo
