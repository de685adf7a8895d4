/*
 * Runs the brand extraction over small app folders built on disk and checks the resulting brand
 * kit together with the notes that tell where its parts came from. The tests mix colour sets,
 * icons, fonts and Info.plist files, then extract and compare. Notes come in a fixed order,
 * accent, mode, fonts, so several tests read them by position. Some expected icon colours are
 * computed with the palette extractor itself, so those tests cover how sources are chosen and
 * combined, not the colour analysis.
 */
#include "render/brand/BrandExtractor.hpp"

#include <gtest/gtest.h>

#include "core/support/Failure.hpp"
#include "core/support/NumberText.hpp"
#include "render/brand/IconPaletteExtractor.hpp"
#include "render/tests/brand/AppFolderBuilder.hpp"
#include "render/tests/support/MediaTestSupport.hpp"
#include "render/tests/support/PictureFixtures.hpp"

namespace klipo {
namespace {

using namespace testing;

// Expected accent when no source gives a colour. Its luminance of 0.43 is below 0.5, which is why
// a folder with nothing in it ends up in dark mode.
const RGBAColor neutral(0.2, 0.45, 0.95, 1.0);
const std::string neutralNote = "no AccentColor and no icon image found — using a neutral accent";
const std::string noFontNote = "no embedded font found — captions use the system font (or pick one via captionFont)";

// Orange over the left three quarters, navy over the rest: the edge falls
// between two cells of the 48-pixel sample for these sizes.
Raster twoToneIcon(int side) {
    Raster r(side, side);
    // Three quarters of 48 cells is 36, so a side divisible by 4 puts the edge exactly where cell
    // 36 starts: side 96 has two pixels to a cell and its edge at x = 72. A cell holding both
    // tones could add a third colour to the palette.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            r.pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)] = x < side * 3 / 4 ? pixel(230, 80, 40) : pixel(20, 30, 90);
    return r;
}

std::string modeNote(double luminance) {
    return std::string("app mode: ") + (luminance < 0.5 ? "dark" : "light") + " (luminance " + NumberText::fixed(luminance, 2) + ")";
}

using Brands = AppFolderTest;

TEST_F(Brands, AccentNoteAndLuminanceFollowTheSources) {
    const std::string greenColorset = colorset(variant(R"("red" : "0.100", "green" : "0.700", "blue" : "0.300", "alpha" : "1.000")"));
    const RGBAColor green(0.1, 0.7, 0.3, 1);
    const Raster icon = twoToneIcon(96);
    const auto iconPalette = IconPaletteExtractor::dominantColors(icon, 6);
    // Guards the reads of colours 0 and 1 in this test. Orange is expected first, as it covers
    // three quarters of the icon.
    ASSERT_EQ(iconPalette.colors.size(), 2u);
    const RGBAColor orange = iconPalette.colors[0];

    struct Case {
        const char* name;
        bool colourSet;
        std::optional<Raster> iconImage;
        RGBAColor accent;
        std::vector<std::string> notes;  // accent and mode notes
    };
    // The colour set beats the icon for the accent, but the mode follows the icon's luminance when
    // there is one. A fully transparent icon counts as found, so the neutral note is absent; it
    // has no visible pixels, so the accent is still neutral, with a luminance of 0.50 and not the
    // neutral colour's 0.43.
    const Case cases[] = {
        {"colour set and icon", true, icon, green,
         {"accent from AccentColor.colorset", modeNote(iconPalette.weightedLuminance)}},
        {"colour set only", true, std::nullopt, green, {"accent from AccentColor.colorset", modeNote(luminance(green))}},
        {"icon only", false, icon, orange,
         {"accent derived from app icon (AppIcon-1024.png)", modeNote(iconPalette.weightedLuminance)}},
        {"transparent icon", false, solidRaster(32, 32, 0), neutral, {"app mode: light (luminance 0.50)"}},
        {"nothing", false, std::nullopt, neutral, {neutralNote, "app mode: dark (luminance 0.43)"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the colour set or icon of an earlier one out of the
        // next.
        fs::path app = dir / ("app" + std::to_string(n++));
        fs::create_directories(app);
        if (c.colourSet) writeText(app / "Assets.xcassets/AccentColor.colorset/Contents.json", greenColorset);
        if (c.iconImage) writePNG(app / "Assets.xcassets/AppIcon.appiconset/AppIcon-1024.png", *c.iconImage);

        BrandExtractor::Report report = BrandExtractor::extract(app);
        EXPECT_EQ(report.brand.accent, c.accent);
        std::vector<std::string> notes = c.notes;
        notes.push_back(noFontNote);
        EXPECT_EQ(report.notes, notes);
        EXPECT_EQ(report.brand.sourceBundlePath, app.string());
        EXPECT_TRUE(report.brand.fonts.empty());
        EXPECT_FALSE(report.brand.primaryFontName || report.brand.primaryFontPath);
        // Width 96 singles out the two-tone icon. The transparent one is 32 wide and, like having
        // no icon, leaves a palette of the accent alone and no secondary colour.
        if (c.iconImage && !iconPalette.colors.empty() && c.iconImage->width == 96) {
            EXPECT_EQ(report.brand.palette, iconPalette.colors);
            EXPECT_EQ(report.brand.secondary, iconPalette.colors[1]);  // navy, far from either accent
        } else {
            EXPECT_EQ(report.brand.palette, std::vector<RGBAColor>{c.accent});
            EXPECT_FALSE(report.brand.secondary);
        }
    }
}

TEST_F(Brands, AnEmptyFolderGetsTheNeutralDarkBrand) {
    BrandExtractor::Report report = BrandExtractor::extract(dir);
    BrandKit expected;
    expected.accent = neutral;
    expected.palette = {neutral};
    expected.appMode = BrandKit::AppMode::dark;
    expected.sourceBundlePath = dir.string();
    // Compares the whole kit, so the fields not set above must keep their defaults.
    EXPECT_EQ(report.brand, expected);
    EXPECT_EQ(report.notes, (std::vector<std::string>{neutralNote, "app mode: dark (luminance 0.43)", noFontNote}));
}

TEST_F(Brands, AnImageFileIsItsOwnIcon) {
    writePNG(dir / "logo.png", twoToneIcon(40));
    BrandExtractor::Report report = BrandExtractor::extract(dir / "logo.png");
    ASSERT_FALSE(report.notes.empty());
    EXPECT_EQ(report.notes[0], "accent derived from app icon (logo.png)");
    EXPECT_EQ(report.notes.back(), noFontNote);
}

TEST_F(Brands, AHeicAppIconGivesTheAccent) {
    const Raster icon = twoToneIcon(64);
    std::vector<std::uint8_t> rgba;
    // Unpacks each pixel to four bytes, red, green, blue and an opaque alpha: 64 x 64 pixels make
    // 16,384 bytes.
    for (std::uint32_t p : icon.pixels) rgba.insert(rgba.end(), {std::uint8_t(redOf(p)), std::uint8_t(greenOf(p)), std::uint8_t(blueOf(p)), 255});
    const auto app = dir / "Demo.app";
    fs::create_directories(app);
    testing::writePicture(app / "AppIcon-1024.heic", testing::PictureFormat::heic, 64, 64, rgba);
    BrandExtractor::Report report = BrandExtractor::extract(app);
    ASSERT_FALSE(report.notes.empty());
    EXPECT_EQ(report.notes[0], "accent derived from app icon (AppIcon-1024.heic)");
    // The expectation comes from the raster before encoding; HEIC coding can shift colours
    // slightly, hence the tolerance of 2 steps in 255.
    const RGBAColor expected = IconPaletteExtractor::dominantColors(icon, 6).colors[0];
    EXPECT_NEAR(report.brand.accent.r, expected.r, 2 / 255.0);
    EXPECT_NEAR(report.brand.accent.g, expected.g, 2 / 255.0);
    EXPECT_NEAR(report.brand.accent.b, expected.b, 2 / 255.0);
}

TEST_F(Brands, AMissingFolderFails) {
    try {
        BrandExtractor::extract(dir / "Nope");
        FAIL() << "extracted from nothing";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), "Brand bundle not found: " + (dir / "Nope").string());
    }
}

TEST_F(Brands, FontNotes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // face, path below the app
        std::vector<std::string> declared;
        std::string note;
        std::size_t fonts;
    };
    // Notes use the name inside the font, not the file name: Brand-Medium.ttf holds Inter-Medium.
    // The count after the plus leaves out the primary, so three fonts read "+ 2 more". A declared
    // file whose extension the scan does not take can be primary while the font list stays empty,
    // and a declared primary keeps its place in the scanned order.
    const Case cases[] = {
        {"one font", {{"Medium", "Fonts/Brand-Medium.ttf"}}, {}, "font: Inter-Medium", 1},
        {"declared only, not scanned", {{"Bold", "Fonts/Brand.font"}}, {"Fonts/Brand.font"}, "font: Inter-Bold", 0},
        {"three fonts",
         {{"Bold", "Fonts/Inter-Bold.ttf"}, {"Regular", "Fonts/Inter-Regular.ttf"}, {"Medium", "Fonts/Inter-Medium.ttf"}},
         {},
         "fonts: Inter-Medium (primary) + 2 more — Inter-Medium, Inter-Regular, Inter-Bold",
         3},
        {"declared primary listed where scanned",
         {{"Bold", "Fonts/Inter-Bold.ttf"}, {"Medium", "Fonts/Inter-Medium.ttf"}},
         {"Fonts/Inter-Bold.ttf"},
         "fonts: Inter-Bold (primary) + 1 more — Inter-Medium, Inter-Bold",
         2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path app = dir / ("fonts" + std::to_string(n++));
        fs::create_directories(app);
        for (const auto& [face, path] : c.files) copyInter(face, app / path);
        if (!c.declared.empty()) writeText(app / "Info.plist", xmlPlist(c.declared));
        BrandExtractor::Report report = BrandExtractor::extract(app);
        EXPECT_EQ(report.notes.back(), c.note);
        EXPECT_EQ(report.brand.fonts.size(), c.fonts);
        EXPECT_TRUE(report.brand.primaryFontName && report.brand.primaryFontPath);
    }
}

TEST(BrandExtractor, SecondaryIsTheFirstColourFarFromTheAccent) {
    const RGBAColor black(0, 0, 0, 1);
    struct Case {
        std::vector<RGBAColor> palette;
        std::optional<RGBAColor> secondary;
    };
    // The distance is the sum of the red, green and blue differences and must exceed 0.25: 0.125 +
    // 0.125 is exactly 0.25 and is refused, 0.2 + 0.1 = 0.3 passes. In the last case the skipped
    // colour has alpha 0 against black's 1, so alpha does not count, and white, though farther
    // away, loses to the earlier match.
    const Case cases[] = {
        {{}, std::nullopt},
        {{RGBAColor(1, 0, 0, 1)}, std::nullopt},  // the first colour is never taken
        {{black, black, RGBAColor(0.125, 0.125, 0, 1)}, std::nullopt},  // equal, then exactly 0.25
        {{black, RGBAColor(0.125, 0.125, 0, 0), RGBAColor(0.2, 0.1, 0, 1), RGBAColor(1, 1, 1, 1)},
         RGBAColor(0.2, 0.1, 0, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(BrandExtractor::secondaryColor(c.palette, black), c.secondary);
}

TEST_F(Brands, SourceTreeOfAnApp) {
    fs::path app = dir / "Demo";
    // The dark variant comes first, so taking the first one blindly would give red 0.945 instead
    // of 0x20, which is 32/255.
    writeText(app / "Demo/Assets.xcassets/AccentColor.colorset/Contents.json",
              colorset(variant(R"("red" : "0.945", "green" : "0x80", "blue" : "0.200", "alpha" : "1.000")", true) + "," +
                       variant(R"("red" : "0x20", "green" : "0.400", "blue" : "0.900", "alpha" : "1.000")")));
    writePNG(app / "Demo/Assets.xcassets/AppIcon.appiconset/icon-1024.png", twoToneIcon(128));
    writePNG(app / "Demo/Assets.xcassets/AppIcon.appiconset/icon-120.png", twoToneIcon(24));
    copyInter("Regular", app / "Demo/Fonts/Brand-Regular.ttf");
    copyInter("Bold", app / "Demo/Fonts/Brand-Bold.ttf");
    writeText(app / "Info.plist", xmlPlist({"Brand-Bold.ttf"}));  // found by name under Demo/Fonts

    BrandExtractor::Report report = BrandExtractor::extract(app);
    const BrandKit& b = report.brand;
    EXPECT_EQ(b.accent, RGBAColor(32 / 255.0, 0.4, 0.9, 1));
    EXPECT_EQ(b.palette.size(), 2u);
    EXPECT_EQ(b.appMode, BrandKit::AppMode::dark);
    // From the second palette colour on: navy (the first, orange, is skipped).
    EXPECT_EQ(b.secondary, b.palette[1]);
    // Navy's red is 20/255, about 0.08, against about 0.90 for orange, so this tells the two
    // apart.
    EXPECT_LT(b.palette[1].r, 0.1);
    EXPECT_EQ(b.primaryFontName, "Inter-Bold");
    EXPECT_EQ(b.primaryFontPath, (app / "Demo/Fonts/Brand-Bold.ttf").string());
    // Regular stays ahead of Bold although Bold is declared: the declaration picks the primary and
    // leaves the scan order alone.
    EXPECT_EQ(b.fonts, (std::vector<BrandKit::BrandFont>{{"Inter-Regular", (app / "Demo/Fonts/Brand-Regular.ttf").string()},
                                                          {"Inter-Bold", (app / "Demo/Fonts/Brand-Bold.ttf").string()}}));
    ASSERT_EQ(report.notes.size(), 3u);
    EXPECT_EQ(report.notes[0], "accent from AccentColor.colorset");
    EXPECT_EQ(report.notes[2], "fonts: Inter-Bold (primary) + 1 more — Inter-Regular, Inter-Bold");

    // A second run, through the service interface, must give an equal report, notes included.
    std::unique_ptr<BrandExtractionService> service = std::make_unique<BrandExtractionServiceImpl>();
    EXPECT_EQ(service->extract(app), report);
}

TEST_F(Brands, BuiltAppBundle) {
    fs::path app = dir / "Demo.app";
    // CgBI is the PNG variant found in built iOS bundles, with blue stored before red. Taking its
    // channels in plain PNG order would give red 40 instead of 230 and fail the accent check.
    writeCgBI(app / "AppIcon60x60@2x.png", twoToneIcon(120), 4);
    writeCgBI(app / "Assets/Splash.png", solidRaster(20, 20, pixel(250, 250, 250)), 1);
    copyInter("Medium", app / "Brand-Medium.otf");
    copyInter("SemiBold", app / "Brand-SemiBold.otf");
    // Declares the heavier font, since Medium would be primary by scan order.
    writeBinaryPlist(app / "Info.plist", {"Brand-SemiBold.otf"});
    // Entries that lead out of the bundle are not used.
    copyInter("Black", dir / "Escape.ttf");
    fs::create_directories(dir / "elsewhere");
    copyInter("Thin", dir / "elsewhere/Linked.ttf");
    fs::create_directory_symlink(dir / "elsewhere", app / "Linked");

    BrandExtractor::Report report = BrandExtractor::extract(app);
    const BrandKit& b = report.brand;
    ASSERT_EQ(report.notes.size(), 3u);
    EXPECT_EQ(report.notes[0], "accent derived from app icon (AppIcon60x60@2x.png)");
    EXPECT_NEAR(b.accent.r, 230 / 255.0, 1.0 / 255);
    EXPECT_NEAR(b.accent.g, 80 / 255.0, 1.0 / 255);
    EXPECT_EQ(b.primaryFontName, "Inter-SemiBold");
    EXPECT_EQ(report.notes[2], "fonts: Inter-SemiBold (primary) + 1 more — Inter-Medium, Inter-SemiBold");

    // Three ways out of the bundle: climbing, an absolute path and a link. The faces outside,
    // Black and Thin, differ from the bundled ones, so following an entry would show in the
    // primary name.
    for (const std::string& entry : {std::string("../Escape.ttf"), (dir / "Escape.ttf").string(), std::string("Linked/Linked.ttf")}) {
        SCOPED_TRACE(entry);
        writeBinaryPlist(app / "Info.plist", {entry});
        EXPECT_EQ(BrandExtractor::extract(app).brand.primaryFontName, "Inter-Medium");  // the first scanned
    }
}

}  // namespace
}  // namespace klipo
