/*
 * Checks the effects a layer can carry: the limits on their parameters, then the pictures they
 * make. The fixture holds a small gradient layer inside larger bounds and a helper that applies a
 * list of effects and renders the result. Fractions scale with the height of the bounds, so some
 * tests pass a tall canvas to get a known pixel size. Where an effect should do nothing, the tests
 * ask for the same recipe as the input, which is stricter than equal pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionLayerEffects.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

LayerEffect effect(LayerEffect::Value v) { return LayerEffect{std::move(v)}; }

TEST(LayerEffectClampTest, ClampsIntoTheLegalRanges) {
    // Besides values past a limit, the table holds one already in range (0.7), names that have no
    // range and so pass 9 through unchanged, and NaN, which becomes 0. The results are compared
    // exactly, so a limit must be returned as it is, without rounding.
    struct Case {
        double value;
        const char* kind;
        const char* param;
        double expected;
    } cases[] = {
        {0.2, "blur", "radiusFraction", 0.05},
        {0, "pixelate", "scaleFraction", 0.001},
        {1, "noise", "amount", 0.3},
        {5, "vignette", "radius", 3},
        {0, "colorControls", "contrast", 0.25},
        {-2, "colorControls", "brightness", -0.5},
        {0.7, "tint", "intensity", 0.7},
        {9, "unknownKind", "radius", 9},
        {9, "blur", "noSuchParam", 9},
        {std::nan(""), "glow", "intensity", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompositionLayerEffects::clamp(c.value, c.kind, c.param), c.expected) << c.kind << "." << c.param;
}

class LayerEffectsTest : public ImageTest {
protected:
    ImageRect bounds = ImageRect::xywh(0, 0, 60, 40);
    PixelRegion region{0, 0, 60, 40};
    // 20 × 20 pixels placed at (10, 10), which leaves an empty margin inside the bounds for an
    // effect to spill into.
    Image layer = Image::fromRaster(gradientRaster(20, 20), 10, 10);
    // Renders the whole area of the bounds, so two results can be compared pixel by pixel.
    Raster apply(const Image& img, std::vector<LayerEffect> effects, const ImageRect& b) const {
        return render(CompositionLayerEffects::apply(img, effects, b), PixelRegion::covering(b));
    }
};

TEST_F(LayerEffectsTest, EffectsApplyInListOrder) {
    auto blur = effect(LayerEffect::Blur{0.05});
    auto tint = effect(LayerEffect::Tint{{1, 0, 0, 1}, 1});
    EXPECT_NE(apply(layer, {blur, tint}, bounds), apply(layer, {tint, blur}, bounds));
    Image img = CompositionLayerEffects::apply(layer, std::vector<LayerEffect>{}, bounds);
    EXPECT_TRUE(img.sharesRecipeWith(layer));
    // An unknown kind is passed over and the layer kept, so a document naming one can still be
    // drawn.
    EXPECT_TRUE(CompositionLayerEffects::apply(layer, effect(LayerEffect::Unknown{"sparkle"}), bounds).sharesRecipeWith(layer));
}

TEST_F(LayerEffectsTest, BlurIsClampedAndCutAtTheCanvasEdge) {
    ImageRect canvas = ImageRect::xywh(0, 0, 200, 1080);
    // 0.2 is lowered to the limit of 0.05, and 0.05 × 1080 = 54 is the radius of the direct blur
    // below.
    Image blurred = CompositionLayerEffects::apply(layer, effect(LayerEffect::Blur{0.2}), canvas);
    EXPECT_EQ(blurred.extent(), canvas);
    Raster out = render(blurred, {0, 0, 60, 60});
    Raster direct = render(ImageFilters::gaussianBlur(layer.clampedToExtent(), 54).cropped(canvas), {0, 0, 60, 60});
    EXPECT_EQ(out, direct);
    // The clamped edge smears to the canvas edge instead of fading out.
    EXPECT_EQ(alphaOf(out.at(0, 59)), 255u);
    // 0.000001 × 40 is far below a pixel, so no blur step is added at all.
    Image tiny = CompositionLayerEffects::apply(layer, effect(LayerEffect::Blur{0.000001}), bounds);
    EXPECT_TRUE(tiny.sharesRecipeWith(layer));
}

TEST_F(LayerEffectsTest, PixelateCellsNeverGoBelowOnePixel) {
    // 0.0005 × 600 = 0.3, raised to 1: the picture is unchanged.
    ImageRect canvas = ImageRect::xywh(0, 0, 60, 600);
    Raster out = render(CompositionLayerEffects::apply(layer, effect(LayerEffect::Pixelate{0.0005}), canvas), region);
    EXPECT_EQ(out, render(layer, region));
    Image coarse = CompositionLayerEffects::apply(layer, effect(LayerEffect::Pixelate{0.1}), canvas);
    EXPECT_EQ(coarse.extent(), layer.extent());
    EXPECT_NE(render(coarse, region), render(layer, region));
}

TEST_F(LayerEffectsTest, NoiseGrainIsSeededCappedAndCoversTransparency) {
    Image clear = Image::constant({0, 0, 0, 0}).cropped(bounds);
    Image black = Image::constant(RGBAColor::black).cropped(bounds);
    Raster grain = apply(black, {effect(LayerEffect::Noise{1, 7})}, bounds);
    uint32_t brightest = 0;
    for (uint32_t p : grain.pixels) brightest = std::max(brightest, redOf(p));
    // Amount 1 is clamped to alpha 0.3; grey bytes reach at most 254.
    EXPECT_LE(brightest, 77u);
    // 0.3 × 254 is about 76. The lower bound shows that the amount was cut to 0.3 and not to
    // something smaller.
    EXPECT_GE(brightest, 70u);
    // The second number is the seed: the same seed repeats the grain exactly, and 8 in place of 7
    // changes it.
    EXPECT_EQ(grain, apply(black, {effect(LayerEffect::Noise{1, 7})}, bounds));
    EXPECT_NE(grain, apply(black, {effect(LayerEffect::Noise{1, 8})}, bounds));
    Raster overClear = apply(clear, {effect(LayerEffect::Noise{0.2, 7})}, bounds);
    // 0.2 × 255 = 51: the grain brings its own alpha even where the layer is transparent.
    EXPECT_NEAR(alphaOf(overClear.at(5, 5)), 51, 1);
    EXPECT_TRUE(CompositionLayerEffects::apply(black, effect(LayerEffect::Noise{0.0005, 7}), bounds).sharesRecipeWith(black));
}

TEST_F(LayerEffectsTest, TintIgnoresTheColoursAlpha) {
    Image white = Image::constant(RGBAColor::white).cropped(bounds);
    // The tint colour has alpha 0 but intensity 1. The result is still full blue, so the intensity
    // alone sets the strength.
    Raster tinted = apply(white, {effect(LayerEffect::Tint{{0, 0, 1, 0}, 1})}, bounds);
    expectNear(tinted.at(0, 0), packPixel(255, 0, 0, 255), 1);
}

TEST_F(LayerEffectsTest, DuotoneUsesColoursOutsideTheUnitRange) {
    // Mid-grey (luma 0.5) between red −1 and red 1 is red 0; clamping the
    // colours first would give 0.5.
    Image grey = Image::constant({0.5, 0.5, 0.5, 1}).cropped(bounds);
    Raster out = apply(grey, {effect(LayerEffect::Duotone{{-1, 0, 0, 1}, {1, 0, 0, 1}})}, bounds);
    EXPECT_LE(redOf(out.at(0, 0)), 2u);
}

TEST_F(LayerEffectsTest, ChromaticAberrationSplitsRedRightAndBlueLeft) {
    // A white column 4 pixels wide at x 20…24 on a 1080-high canvas:
    // offset 0.005 × 1080 = 5.4 pixels.
    ImageRect canvas = ImageRect::xywh(0, 0, 60, 1080);
    Image column = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(20, 0, 4, 30));
    Image split = CompositionLayerEffects::apply(column, effect(LayerEffect::ChromaticAberration{0.005}), canvas);
    EXPECT_EQ(split.extent(), column.extent());
    // Inside the column only green stays: the red copy moved 5.4 pixels
    // right and the blue one 5.4 left, both out of the kept extent.
    Raster out = render(split, {20, 10, 4, 1});
    for (int u = 0; u < 4; ++u) {
        EXPECT_EQ(greenOf(out.at(u, 0)), 255u);
        EXPECT_EQ(redOf(out.at(u, 0)), 0u);
        EXPECT_EQ(blueOf(out.at(u, 0)), 0u);
    }
    // A wide white block keeps white in its middle, where all three overlap.
    Image block = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(10, 0, 40, 30));
    Raster mid = render(CompositionLayerEffects::apply(block, effect(LayerEffect::ChromaticAberration{0.005}), canvas),
                        {10, 10, 40, 1});
    // The raster starts at x 10, so u 20 is x 30. Red covers x 15.4 to 55.4 and blue 4.6 to 44.6,
    // and both include it. Further down, u 2 is x 12, left of red's start, and u 38 is x 48, right
    // of blue's end.
    EXPECT_EQ(mid.at(20, 0), 0xFFFFFFFFu);
    // Near the left edge the blue copy (moved left) is missing, then present.
    EXPECT_EQ(redOf(mid.at(2, 0)), 0u);
    EXPECT_EQ(blueOf(mid.at(2, 0)), 255u);
    EXPECT_EQ(redOf(mid.at(38, 0)), 255u);
    EXPECT_EQ(blueOf(mid.at(38, 0)), 0u);
}

TEST_F(LayerEffectsTest, OtherFiltersKeepOrCutToTheInputExtent) {
    // Unlike blur, which spreads to the canvas, these must stay within the layer's own 20 × 20
    // extent. The vignette radius of 5 is also past its limit of 3.
    for (const auto& e : {effect(LayerEffect::Glow{1, 0.03}), effect(LayerEffect::Vignette{5, 5}),
                          effect(LayerEffect::ColorControls{0.2, 0, 2})}) {
        Image out = CompositionLayerEffects::apply(layer, e, bounds);
        EXPECT_EQ(out.extent(), layer.extent()) << e.kindName();
        // An effect that did nothing would pass the extent check too, so the pixels must differ as
        // well.
        EXPECT_NE(render(out, region), render(layer, region)) << e.kindName();
    }
}

}  // namespace
}  // namespace klipo
