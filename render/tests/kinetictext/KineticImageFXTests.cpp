#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/theme/RGBAColor.hpp"
#include "core/typography/TextShadow.hpp"
#include "render/kinetictext/KineticImageFX.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, AlphaMultiplierScalesEveryChannel) {
    Image img = Image::fromRaster(gradientRaster(5, 4));
    EXPECT_TRUE(KineticImageFX::alphaMul(img, 1).sharesRecipeWith(img));
    EXPECT_EQ(render(KineticImageFX::alphaMul(img, 0), {0, 0, 5, 4}), Raster(5, 4));
    Raster half = render(KineticImageFX::alphaMul(Image::constant({1, 0.5, 0, 1}), 0.5), {0, 0, 1, 1});
    expectNear(half.at(0, 0), packPixel(128, 128, 64, 0), 1);
    // Beyond 1 alpha grows over the same straight colour and stops at opaque;
    // below 0 nothing is left.
    Image halfClear = Image::constant({1, 0.5, 0, 0.5});
    expectNear(render(KineticImageFX::alphaMul(halfClear, 1.5), {0, 0, 1, 1}).at(0, 0), packPixel(191, 191, 96, 0), 1);
    expectNear(render(KineticImageFX::alphaMul(halfClear, 4), {0, 0, 1, 1}).at(0, 0), packPixel(255, 255, 128, 0), 1);
    EXPECT_EQ(render(KineticImageFX::alphaMul(halfClear, -0.5), {0, 0, 1, 1}).at(0, 0), 0u);
}

TEST_F(ImageTest, TintColoursAWhiteGlyphAndDarkensByAlphaAgain) {
    // (1, 0, 0, 0.5): straight colour (0.5, 0, 0) at alpha 0.5, so the
    // premultiplied red is 0.25.
    Image white = Image::constant(RGBAColor::white);
    expectNear(render(KineticImageFX::tint(white, {1, 0, 0, 0.5}), {0, 0, 1, 1}).at(0, 0), packPixel(128, 64, 0, 0), 1);
}

TEST(PerspectiveTest, NoTiltKeepsTheCorners) {
    ImageRect e = ImageRect::xywh(10, 20, 100, 50);
    auto c = KineticImageFX::perspectiveCorners(e, {40, 30}, 0, 0, 1000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->topLeft, (ImagePoint{10, 70}));
    EXPECT_EQ(c->topRight, (ImagePoint{110, 70}));
    EXPECT_EQ(c->bottomLeft, (ImagePoint{10, 20}));
    EXPECT_EQ(c->bottomRight, (ImagePoint{110, 20}));
    EXPECT_FALSE(KineticImageFX::perspectiveCorners(ImageRect::xywh(0, 0, 0, 5), {0, 0}, 10, 10, 1000));
}

TEST(PerspectiveTest, TiltAboutYBringsTheLeftEdgeNearer) {
    ImageRect e = ImageRect::xywh(0, 0, 100, 40);
    auto c = KineticImageFX::perspectiveCorners(e, {50, 20}, 0, 30, 1000);
    ASSERT_TRUE(c);
    double left = c->topLeft.y - c->bottomLeft.y, right = c->topRight.y - c->bottomRight.y;
    EXPECT_GT(left, 40);
    EXPECT_LT(right, 40);
}

TEST(PerspectiveTest, ACornerPastTheEyeLimitIsScaledByTwenty) {
    // Tilt about x by 90°: z2 = dy, so a corner 1000 above the pivot with
    // f = 120 is far past 0.95 f and uses s = 20.
    ImageRect e = ImageRect::xywh(0, 0, 10, 1000);
    auto c = KineticImageFX::perspectiveCorners(e, {0, 0}, 90, 0, 100);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->topRight.x, 10 * 20, 1e-9);
    EXPECT_NEAR(c->topRight.y, 1000 * std::cos(std::numbers::pi / 2) * 20, 1e-9);
}

TEST_F(ImageTest, TiltedImageIsDrawn) {
    Image img = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(0, 0, 40, 40));
    Image tilted = KineticImageFX::applyPerspective(img, {20, 20}, 0, 30, 200);
    Raster out = render(tilted, {-20, -20, 80, 80});
    EXPECT_EQ(alphaOf(out.at(40, 40)), 255u);
    EXPECT_EQ(render(KineticImageFX::applyPerspective(img, {20, 20}, 0, 0, 200), {0, 0, 40, 40}),
              render(img, {0, 0, 40, 40}));
}

TEST_F(ImageTest, GlyphShadowIsAFlatOffsetSilhouette) {
    // A 10×10 opaque glyph; opacity 0.5 × colour alpha 0.8 gives a
    // silhouette of alpha 0.4 × coverage.
    // Glyph rasters carry a transparent margin, which the clamp repeats.
    Raster padded(14, 14);
    for (int v = 2; v < 12; ++v)
        for (int u = 2; u < 12; ++u) padded.pixels[v * 14 + u] = 0xFFFFFFFFu;
    Image glyph = Image::fromRaster(padded, -2, -2);
    TextShadow shadow({0, 0, 0, 0.8}, 0.5, 0, {0.01, 0.01});
    Image s = KineticRaster::deriveShadow(glyph, shadow, 1080, 2);
    // 0.01 × 1080 × 2 = 21.6 pixels right and down; radius 0.1 barely blurs.
    Raster out = render(s, {21, -22, 12, 12});
    EXPECT_NEAR(alphaOf(out.at(6, 6)), 102, 1);
    EXPECT_EQ(redOf(out.at(6, 6)), 0u);
    EXPECT_EQ(alphaOf(render(s, {0, 5, 1, 1}).at(0, 0)), 0u);  // the glyph's own place is clear
    EXPECT_TRUE(s.extent().isInfinite());
}

TEST_F(ImageTest, APaddedRastersShadowNeedsNoClamp) {
    // Transparent border: the clamp repeats nothing but transparency, so the
    // bounded shadow has the same pixels where the unbounded one has any.
    Raster padded(30, 20);
    // Solid inside, with antialiased edges of every coverage.
    for (int v = 4; v < 16; ++v)
        for (int u = 5; u < 25; ++u) {
            uint32_t a = u == 5 || u == 24 ? uint32_t(v * 16 + 3) : 255;
            padded.pixels[v * 30 + u] = packPixel(a, a * 200 / 255, a * 100 / 255, a / 5);
        }
    Image glyph = Image::fromRaster(padded);
    TextShadow shadow({0.2, 0.4, 0.9, 1}, 0.7, 0.004, {0.002, 0.003});
    Image clamped = KineticRaster::deriveShadow(glyph, shadow, 1000, 1.5);
    Image bounded = KineticRaster::deriveShadowOfPaddedRaster(glyph, shadow, 1000, 1.5);
    EXPECT_FALSE(bounded.extent().isInfinite());
    const PixelRegion region{-20, -30, 70, 70};
    Raster a = render(clamped, region), b = render(bounded, region);
    for (size_t i = 0; i < a.pixels.size(); ++i) expectNear(b.pixels[i], a.pixels[i], 1);

    // Looked up per coverage value from the glyph's pixels: the same image.
    Raster table = KineticRaster::silhouetteTable(shadow, context);
    ASSERT_EQ(table.pixels.size(), 256u);
    EXPECT_EQ(table.pixels[0], 0u);
    Image looked = KineticRaster::deriveShadowOfPaddedRaster(padded, table, shadow, 1000, 1.5);
    EXPECT_EQ(looked.extent(), bounded.extent());
    EXPECT_EQ(render(looked, region), b);
}

}  // namespace
}  // namespace klipo
