#include "render/brand/IconPaletteExtractor.hpp"

#include <gtest/gtest.h>

#include "core/theme/BrandKit.hpp"
#include "render/tests/brand/AppFolderBuilder.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

using namespace testing;

using Icons = AppFolderTest;

TEST_F(Icons, PrefersTheLargestImageOfTheIconSet) {
    // Sizes follow the pixel count: a noisy raster so PNG sizes differ.
    auto noisy = [](int side) {
        Raster r(side, side);
        for (std::size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = pixel(std::uint8_t(i * 37), std::uint8_t(i * 11), 200);
        return r;
    };
    writePNG(dir / "App/Assets.xcassets/AppIcon.appiconset/icon-120.png", noisy(120));
    writePNG(dir / "App/Assets.xcassets/AppIcon.appiconset/icon-1024.png", noisy(256));
    writePNG(dir / "App/Resources/icon.png", noisy(300));  // scores 1 only
    writePNG(dir / "App/Screens/home.png", noisy(400));
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "App"), dir / "App/Assets.xcassets/AppIcon.appiconset/icon-1024.png");

    // Without an icon set: a name with "icon" (1) before larger plain files (0).
    fs::remove_all(dir / "App/Assets.xcassets");
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "App"), dir / "App/Resources/icon.png");
    fs::remove(dir / "App/Resources/icon.png");
    writePNG(dir / "App/Screens/settings.JPG.png", noisy(200));
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "App"), dir / "App/Screens/home.png");

    // The folder's own path counts: under "AppIcon…" every image gains 2 and
    // the size decides.
    writePNG(dir / "MyAppIcons/small-icon.png", noisy(50));
    writePNG(dir / "MyAppIcons/large.png", noisy(200));
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "MyAppIcons"), dir / "MyAppIcons/small-icon.png");

    // An image file is its own icon, whatever it holds; nothing else is.
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "x/Logo.HEIC"), dir / "x/Logo.HEIC");
    EXPECT_FALSE(IconPaletteExtractor::findIconImage(dir / "App/Screens/home.txt"));
    EXPECT_FALSE(IconPaletteExtractor::findIconImage(dir / "missing"));
}

TEST_F(Icons, ImagesBehindLinksAreNotCandidates) {
    writePNG(dir / "outside/AppIcon.appiconset/icon.png", solidRaster(64, 64, pixel(255, 0, 0)));
    writePNG(dir / "App/splash.png", solidRaster(8, 8, pixel(0, 0, 255)));
    fs::create_directory_symlink(dir / "outside", dir / "App/Linked");
    fs::create_symlink(dir / "outside/AppIcon.appiconset/icon.png", dir / "App/AppIcon.png");
    EXPECT_EQ(IconPaletteExtractor::findIconImage(dir / "App"), dir / "App/splash.png");
}

TEST(IconPaletteExtractor, ColoursByFrequencyWithTheirLuminance) {
    // One opaque colour: itself within 8 bits, its luminance.
    auto one = IconPaletteExtractor::dominantColors(solidRaster(200, 120, pixel(40, 120, 220)), 6);
    ASSERT_EQ(one.colors.size(), 1u);
    EXPECT_NEAR(one.colors[0].r, 40 / 255.0, 1e-9);
    EXPECT_NEAR(one.colors[0].g, 120 / 255.0, 1e-9);
    EXPECT_NEAR(one.colors[0].b, 220 / 255.0, 1e-9);
    EXPECT_EQ(one.colors[0].a, 1);
    EXPECT_NEAR(one.weightedLuminance, luminance(one.colors[0]), 1e-12);

    // Transparent, or alpha 127 (≤ 0.5): nothing counts.
    const IconPaletteExtractor::Palette none{{}, 0.5};
    EXPECT_EQ(IconPaletteExtractor::dominantColors(solidRaster(10, 10, 0), 6), none);
    EXPECT_EQ(IconPaletteExtractor::dominantColors(solidRaster(10, 10, pixel(255, 0, 0, 127)), 6), none);
    EXPECT_EQ(IconPaletteExtractor::dominantColors(Raster(), 6), none);

    // Half opaque at 128 counts, un-premultiplied.
    auto half = IconPaletteExtractor::dominantColors(solidRaster(10, 10, pixel(255, 0, 0, 128)), 6);
    ASSERT_EQ(half.colors.size(), 1u);
    EXPECT_NEAR(half.colors[0].r, 1.0, 1e-9);

    // maxColors 0: no colours, the luminance of everything.
    auto zero = IconPaletteExtractor::dominantColors(solidRaster(10, 10, pixel(255, 255, 255)), 0);
    EXPECT_TRUE(zero.colors.empty());
    EXPECT_NEAR(zero.weightedLuminance, 1.0, 1e-9);
}

TEST(IconPaletteExtractor, AreaAveragedSampleAndCellOrder) {
    // 100 wide: 48 cells of 2.083 px. Red fills cells 0…23, blue 24…47, so
    // both counts are equal and the lower cell key (blue, 15) comes first.
    Raster split(100, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) split.pixels[std::size_t(y) * 100 + std::size_t(x)] = x < 50 ? pixel(255, 0, 0) : pixel(0, 0, 255);
    auto p = IconPaletteExtractor::dominantColors(split, 6);
    ASSERT_EQ(p.colors.size(), 2u);
    EXPECT_EQ(p.colors[0], RGBAColor(0, 0, 1, 1));
    EXPECT_EQ(p.colors[1], RGBAColor(1, 0, 0, 1));

    // A 2 × 2 checkerboard averages to grey everywhere: one colour.
    Raster checker(96, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) checker.pixels[std::size_t(y) * 96 + std::size_t(x)] = (x + y) % 2 ? pixel(255, 255, 255) : pixel(0, 0, 0);
    auto grey = IconPaletteExtractor::dominantColors(checker, 6);
    ASSERT_EQ(grey.colors.size(), 1u);
    EXPECT_NEAR(grey.colors[0].r, 128 / 255.0, 1e-9);

    // A small icon is scaled up: a 3 × 1 image becomes three 16-column bands.
    Raster bands(3, 1);
    bands.pixels = {pixel(255, 0, 0), pixel(0, 255, 0), pixel(0, 0, 255)};
    std::vector<std::uint8_t> s = IconPaletteExtractor::sample(bands);
    EXPECT_EQ(s[0], 255);                  // (0, 0) red
    EXPECT_EQ(s[(16 * 4) + 1], 255);       // (16, 0) green
    EXPECT_EQ(s[(47 * 48 + 47) * 4 + 2], 255);  // (47, 47) blue

    // Channel 1.0 lands in level 15, 0.988 (252) in level 14: two cells.
    Raster levels(2, 1);
    levels.pixels = {pixel(255, 0, 0), pixel(252, 0, 0)};
    EXPECT_EQ(IconPaletteExtractor::dominantColors(levels, 6).colors.size(), 2u);
}

TEST(IconPaletteExtractor, AccentIsTheMostSaturatedMidToneColour) {
    const RGBAColor black(0, 0, 0, 1), white(1, 1, 1, 1), teal(0.1, 0.6, 0.6, 1), orange(0.9, 0.5, 0.1, 1);
    const RGBAColor orangeTwin(0.45, 0.25, 0.05, 1);  // the same saturation, darker
    const RGBAColor lowEdge(0.08, 0.08, 0.08, 1);
    struct Case {
        std::vector<RGBAColor> colors;
        std::optional<RGBAColor> accent;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{black, white}, black},  // no candidate: the most frequent
        {{white, teal, orange}, orange},
        {{orange, orangeTwin}, orange},  // equal saturation: the earlier
        {{orangeTwin, orange}, orangeTwin},
        {{lowEdge, white}, lowEdge},
    };
    ASSERT_LE(luminance(lowEdge), 0.08);  // on or below the bound: no candidate
    for (const Case& c : cases) EXPECT_EQ(IconPaletteExtractor::pickAccent(c.colors), c.accent);
}

}  // namespace
}  // namespace klipo
