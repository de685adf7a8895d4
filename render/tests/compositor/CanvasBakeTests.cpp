/*
 * Pins down the tint laid over frames near a cut and the still images that surround the device.
 * The overlay cases ask tint for a colour at given times, then render apply over a black image to
 * see that colour on pixels. The bake cases turn an EffectsSpec from plainSpec and the output
 * bounds into rectangles and images, check the rectangles by arithmetic, and render the images to
 * compare single pixels. Raster pixels are addressed as row times width plus column.
 */
#include "render/compositor/CanvasBake.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/effects/EffectsSpec.hpp"
#include "render/compositor/CutDressingOverlay.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

TEST(CutDressingOverlay, TintFallsFromTheNearestSeamAndStopsAtTheHalfWidth) {
    CutDressingOverlay overlay{{2.0, 4.0}, CutDressing(CutDressing::Style::flash, 0.8, 0.5), ImageRect::xywh(0, 0, 8, 6)};
    struct Case {
        double t;
        std::optional<double> alpha;
    };
    // Time 3.75 is measured from the seam at 4.0, not 2.0. Time 3.0 is a whole second from both,
    // and 1.5 and 4.5 lie exactly at the half width, so they already have no tint. A NaN time must
    // give none either.
    for (const Case& c : std::vector<Case>{{2.25, 0.4}, {2.0, 0.8}, {3.75, 0.4}, {3.0, std::nullopt},
                                           {1.5, std::nullopt}, {4.5, std::nullopt}, {std::nan(""), std::nullopt}}) {
        auto tint = overlay.tint(c.t);
        ASSERT_EQ(tint.has_value(), c.alpha.has_value()) << c.t;
        if (tint) {
            EXPECT_NEAR(tint->a, *c.alpha, 1e-12) << c.t;
        }
    }
    // Without seams there is no nearest one, so no time has a tint.
    EXPECT_FALSE(CutDressingOverlay({}, CutDressing(), ImageRect::xywh(0, 0, 8, 6)).tint(0).has_value());
    // Equally near seams: the first listed decides (both give one alpha here,
    // but the choice must not flip to a farther seam).
    CutDressingOverlay tie{{3.0, 1.0}, CutDressing(CutDressing::Style::flash, 1, 0.5), ImageRect::xywh(0, 0, 8, 6)};
    // Time 2.0 is 1.0 from both seams, beyond the half width of 0.5.
    EXPECT_FALSE(tie.tint(2.0).has_value());
    // Here 3.0 is nearer, 0.2 away: 1 − 0.2 / 0.5 = 0.6.
    EXPECT_NEAR(tie.tint(2.8)->a, 0.6, 1e-12);
}

TEST(CutDressingOverlay, FlashIsWhiteAndALightLeakWarmOverTheWholeFrame) {
    const ImageRect bounds = ImageRect::xywh(0, 0, 8, 6);
    ImageContext context{1};
    const Image black = Image::constant(RGBAColor::black).cropped(bounds);
    for (auto [style, expected] : {std::pair{CutDressing::Style::flash, RGBAColor{1, 1, 1, 0.5}},
                                   std::pair{CutDressing::Style::lightLeak, RGBAColor{1, 0.72, 0.42, 0.5}}}) {
        CutDressingOverlay overlay{{1.0}, CutDressing(style, 0.5, 0.1), bounds};
        // On the seam itself the alpha is the full strength, so the colour can be compared
        // exactly.
        EXPECT_EQ(*overlay.tint(1.0), expected);
        Raster out = context.render(overlay.apply(black, 1.0), PixelRegion{0, 0, 8, 6});
        // Half the tint over opaque black.
        const uint32_t want = packPixel(255, int(std::lround(expected.r * 127.5)), int(std::lround(expected.g * 127.5)),
                                        int(std::lround(expected.b * 127.5)));
        // First and last pixel together show that the tint reaches opposite corners of the frame.
        expectNear(out.pixels[0], want, 2);
        expectNear(out.pixels[8 * 6 - 1], want, 2);
        // Away from the seam the frame is the same image.
        Raster away = context.render(overlay.apply(black, 2.0), PixelRegion{0, 0, 8, 6});
        // Time 2.0 is far outside the half width of 0.1, so black stays exactly black.
        EXPECT_EQ(away.pixels[0], 0xFF000000u);
    }
}

// The solid fill makes the wallpaper predictable, 0.2, 0.4, 0.6 being 51, 102, 153 in bytes.
// Everything else, the shadow included, keeps its default.
EffectsSpec plainSpec(double padding) {
    EffectsSpec spec;
    spec.background.fill = BackgroundFill::solid(RGBAColor{0.2, 0.4, 0.6, 1});
    spec.background.padding = padding;
    return spec;
}

TEST(CanvasBake, TheDeviceFitsInsideThePaddingAndTheScreenInsideTheFrame) {
    const ImageRect bounds = ImageRect::xywh(0, 0, 320, 180);
    CanvasBake bake = CanvasBake::make(plainSpec(20), bounds);
    const PixelRect& frame = bake.identityFrameRect;
    // A padding of 20 leaves rows 20 to 160 of the 180 for the device.
    EXPECT_GE(frame.y, 20 - 1e-9);
    EXPECT_LE(frame.y + frame.height, 160 + 1e-9);
    EXPECT_NEAR(frame.x + frame.width / 2, 160, 1e-6) << "centred";
    const PixelRect& screen = bake.contentRect;
    EXPECT_GT(screen.width, 0);
    EXPECT_GE(screen.x, frame.x);
    EXPECT_LE(screen.x + screen.width, frame.x + frame.width + 1e-9);
    ASSERT_TRUE(bake.flatShadow.has_value()) << "the standard shadow is baked for a flat device";

    ImageContext context{1};
    // The mask is white inside the screen and clear far outside it.
    Raster mask = context.render(bake.maskImage, PixelRegion{0, 0, 320, 180});
    const int cx = int(screen.x + screen.width / 2), cy = int(screen.y + screen.height / 2);
    EXPECT_EQ(mask.pixels[cy * 320 + cx], 0xFFFFFFFFu);
    // Column 2 lies within the padding, so it is outside the screen.
    EXPECT_EQ(mask.pixels[cy * 320 + 2], 0u);
    // The wallpaper alone is the fill; the baked background carries the shadow.
    Raster wall = context.render(bake.flatWallpaper, PixelRegion{0, 0, 320, 180});
    Raster baked = context.render(bake.bakedBackground, PixelRegion{0, 0, 320, 180});
    expectNear(wall.pixels[cy * 320 + cx], packPixel(255, 51, 102, 153), 1);
    EXPECT_NE(baked.pixels, wall.pixels) << "a shadow around the device";
    EXPECT_EQ(baked.pixels[2], wall.pixels[2]) << "no shadow in the corner";
}

// Twice 200 exceeds both 320 and 180, so subtracting the padding would leave a negative space. The
// space is held at 1 × 1 with its origin at the padding, which puts its centre at 200.5.
TEST(CanvasBake, APaddingPastHalfTheOutputLeavesOnePixelAndAn3DSceneBakesNoShadow) {
    const ImageRect bounds = ImageRect::xywh(0, 0, 320, 180);
    CanvasBake tiny = CanvasBake::make(plainSpec(200), bounds);
    // The frame fits the 1 × 1 space left at (200, 200).
    EXPECT_LE(tiny.identityFrameRect.width, 1 + 1e-9);
    EXPECT_LE(tiny.identityFrameRect.height, 1 + 1e-9);
    EXPECT_NEAR(tiny.identityFrameRect.x + tiny.identityFrameRect.width / 2, 200.5, 1e-6);
    EXPECT_NEAR(tiny.identityFrameRect.y + tiny.identityFrameRect.height / 2, 200.5, 1e-6);

    EffectsSpec scene = plainSpec(20);
    scene.deviceScene = DeviceScene();
    // The enabled flag decides, not the mere presence of a scene: switched on, the baked
    // background equals the wallpaper pixel for pixel.
    scene.deviceScene->enabled = true;
    CanvasBake lit = CanvasBake::make(scene, bounds);
    EXPECT_FALSE(lit.flatShadow.has_value());
    ImageContext context{1};
    Raster wall = context.render(lit.flatWallpaper, PixelRegion{0, 0, 320, 180});
    Raster baked = context.render(lit.bakedBackground, PixelRegion{0, 0, 320, 180});
    EXPECT_EQ(wall.pixels, baked.pixels);

    scene.deviceScene->enabled = false;
    EXPECT_TRUE(CanvasBake::make(scene, bounds).flatShadow.has_value()) << "a scene that is off draws flat";
}

}  // namespace
}  // namespace klipo
