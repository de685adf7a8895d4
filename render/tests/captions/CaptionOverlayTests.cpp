/*
 * Checks how a narration's captions become an overlay that is drawn over video frames by time.
 * Building it drops captions that cannot be drawn and lays out the rest; applying it finds the
 * caption whose window holds the given time, fades it and puts it over the frame, or hands the
 * frame back as it was. Several tests apply the overlay to an empty image, so that the result
 * holds the caption alone and its extent, colour and alpha can be read directly.
 */
#include "render/captions/CaptionOverlay.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "render/captions/CaptionLayout.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/text/FontTesting.hpp"
#include "render/tests/support/GoldenTesting.hpp"
#include "render/text/FontRegistry.hpp"

namespace klipo {
namespace {

Caption caption(std::string text, double start, double end) {
    Caption c;
    c.text = std::move(text);
    c.window = {start, end};
    return c;
}

Narration narration(std::vector<Caption> captions) {
    Narration n;
    n.captions = std::move(captions);
    return n;
}

const Image kBackground = Image::constant(RGBAColor(0.2, 0.3, 0.4, 1)).cropped(ImageRect::xywh(0, 0, 320, 180));

Raster render(const Image& image, int w = 320, int h = 180) {
    // The context is created on the first call and shared by the later ones.
    static const ImageContext context(2);
    return context.render(image, {0, 0, w, h});
}

TEST(CaptionOverlay, OnlyLowerThirdNarrationsWithDrawableCaptionsMakeAnOverlay) {
    EXPECT_FALSE(CaptionOverlay::make(std::nullopt, 320, 180));
    EXPECT_FALSE(CaptionOverlay::make(narration({}), 320, 180));
    for (auto placement : {Narration::Placement::topStrip, Narration::Placement::anchoredChip}) {
        Narration n = narration({caption("Hello", 0, 2)});
        n.placement = placement;
        EXPECT_FALSE(CaptionOverlay::make(n, 320, 180));
    }
    // Blank texts and empty or reversed windows are skipped.
    Narration skipped = narration({caption(" \n\t ", 0, 2), caption("Empty", 1, 1), caption("Reversed", 2, 1)});
    EXPECT_FALSE(CaptionOverlay::make(skipped, 320, 180));
    // One good caption is enough for an overlay, and the layer count shows that the skipped ones
    // left no empty layers behind.
    skipped.captions.push_back(caption("Kept", 0, 1));
    auto overlay = CaptionOverlay::make(skipped, 320, 180);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->layerCount(), 1u);
}

TEST(CaptionOverlay, FadesInAndOutOverAtMostHalfTheWindow) {
    // A fade of 0.8 in a window of 1 second is cut to 0.5, so 0.25 after the start or before the
    // end gives 0.25 / 0.5 = 0.5, and the two ramps meet at full opacity in the middle. A fade of
    // zero or less means full opacity from the first instant and must not lead to a division by
    // zero.
    struct Case {
        double start, end, fade, t, opacity;
    } cases[] = {
        {0, 1, 0.8, 0, 0},     {0, 1, 0.8, 0.25, 0.5}, {0, 1, 0.8, 0.5, 1},
        {0, 1, 0.8, 0.75, 0.5}, {0, 4, 0.5, 2, 1},      {0, 4, 0.5, 3.75, 0.5},
        {0, 1, -1, 0, 1},      {0, 1, 0, 0.01, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CaptionOverlay::opacity(c.start, c.end, c.fade, c.t), c.opacity) << c.t;
}

TEST(CaptionOverlay, LeavesTheFrameUnchangedOutsideWindowsAndWhenNearlyInvisible) {
    Narration n = narration({caption("Hello", 1, 2)});
    n.style.fadeSec = 0.5;
    auto overlay = CaptionOverlay::make(n, 320, 180);
    ASSERT_TRUE(overlay);
    // With a fade of 0.5 the opacity is 0 at 1.0 and 0.0005 at 1.00025, too little to draw. At 2.0
    // the window is over, and NaN lies in no window. Sharing the recipe is stricter than equal
    // pixels: no drawing step was added at all.
    for (double t : {0.0, 1.0, 1.00025, 2.0, 5.0, std::nan("")})
        EXPECT_TRUE(overlay->apply(kBackground, t).sharesRecipeWith(kBackground)) << t;
    EXPECT_FALSE(overlay->apply(kBackground, 1.1).sharesRecipeWith(kBackground));

    // 0.9995 draws the caption as at full opacity; 0.5 halves it.
    Raster full = render(overlay->apply(Image(), 1.5));
    // This time gives an opacity of 0.9995, which has to yield exactly the pixels of the full
    // caption.
    Raster nearlyFull = render(overlay->apply(Image(), 1.0 + 0.9995 * 0.5));
    EXPECT_EQ(nearlyFull, full);
    Raster half = render(overlay->apply(Image(), 1.25));
    bool sawBar = false;
    for (size_t i = 0; i < full.pixels.size(); ++i) {
        int a = int(alphaOf(full.pixels[i])), h = int(alphaOf(half.pixels[i]));
        // Rounding to whole alpha steps may move the halved value by up to one.
        EXPECT_NEAR(h, a / 2.0, 1.0);
        // Two fully transparent pictures would pass the comparison above, so the test also demands
        // that a bar was really drawn.
        sawBar |= a > 100;
    }
    EXPECT_TRUE(sawBar);
}

TEST(CaptionOverlay, FirstCaptionWinsWhereWindowsOverlap) {
    Caption red = caption("Red", 0, 3), blue = caption("Blue", 1, 4);
    red.style = CaptionStyleOverride{};
    red.style->barColor = RGBAColor(1, 0, 0, 1);
    blue.style = CaptionStyleOverride{};
    blue.style->barColor = RGBAColor(0, 0, 1, 1);
    Narration n = narration({red, blue});
    // Without a fade the bars are opaque throughout their windows, so the sampled colour is exact.
    n.style.fadeSec = 0;
    auto overlay = CaptionOverlay::make(n, 320, 180);
    ASSERT_TRUE(overlay);
    auto barColourAt = [&](double t) {
        Raster r = render(overlay->apply(Image(), t));
        // Both bars are centred; below the text, inside the bottom padding.
        auto l = CaptionLayout::layout("Red", n.style, std::nullopt, 320, 180);
        // The layout counts up from the bottom while raster rows count down from the top, hence
        // the subtraction from 180.
        return r.at(160, 180 - int(l->barBottomYUp + 2));
    };
    EXPECT_EQ(barColourAt(0.5), 0xFFFF0000u);
    // Both windows hold 2.0, and the caption that comes first in the list is drawn. Blue appears
    // once the red window has ended at 3.
    EXPECT_EQ(barColourAt(2.0), 0xFFFF0000u);
    EXPECT_EQ(barColourAt(3.5), 0xFF0000FFu);
}

TEST(CaptionOverlay, KeepsOnlyTheBarsPixelsOnTheRoundedCanvas) {
    Narration n = narration({caption("Width", 0, 1)});
    auto overlay = CaptionOverlay::make(n, 1919.5, 1080);
    ASSERT_TRUE(overlay);
    auto l = CaptionLayout::layout("Width", n.style, std::nullopt, 1919.5, 1080);
    ImageRect extent = overlay->apply(Image(), 0.5).extent();
    // The layout keeps fractions of a pixel, and the extent is rounded outwards on all four sides,
    // so a partly covered edge pixel is not lost.
    EXPECT_EQ(extent.minX, std::floor(l->barX));
    EXPECT_EQ(extent.maxX, std::ceil(l->barX + l->barWidth));
    EXPECT_EQ(extent.minY, std::floor(l->barBottomYUp));
    EXPECT_EQ(extent.maxY, std::ceil(l->barBottomYUp + l->barHeight));

    // A bar wider than the canvas is cut at the rounded canvas width.
    Narration wide = narration({caption(std::string(300, 'W'), 0, 1)});
    wide.captions[0].position = NormalizedPoint{0.5, 0.5};
    // A negative inset and a bar fraction above 1 lift both width limits past the canvas, which
    // lets the long line make a bar wider than 1919.5.
    wide.style.safeInsetFraction = -0.5;
    wide.style.maxBarWidthFraction = 3;
    auto cut = CaptionOverlay::make(wide, 1919.5, 1080);
    ASSERT_TRUE(cut);
    ImageRect cutExtent = cut->apply(Image(), 0.5).extent();
    EXPECT_EQ(cutExtent.minX, 0);
    EXPECT_EQ(cutExtent.maxX, 1920);
}

TEST(CaptionOverlay, RegistersEachStyleFontFileOnce) {
    testing::TempFolder folder;
    auto path = testing::copyFont(testing::kDejaVuSansBold, folder / "Caption.ttf").string();
    Caption a = caption("One", 0, 1), b = caption("Two", 1, 2);
    a.style = CaptionStyleOverride{};
    a.style->fontName = "DejaVuSans-Bold";
    a.style->fontPath = path;
    b.style = a.style;
    auto& registry = FontRegistry::shared();
    // The registry is shared by the whole process and may already hold fonts from other tests, so
    // the count is compared with its value before.
    size_t before = registry.registeredPathCount();
    ASSERT_TRUE(CaptionOverlay::make(narration({a, b}), 320, 180));
    // A second overlay with the same file must not register it again, just as the second caption
    // of the first overlay must not.
    ASSERT_TRUE(CaptionOverlay::make(narration({b}), 320, 180));
    EXPECT_EQ(registry.registeredPathCount(), before + 1);
    EXPECT_TRUE(registry.isRegistered(path));
}

TEST(CaptionOverlay, TwoLineCaptionBarGolden) {
    Narration n = narration({caption("Captions that wrap\nonto a second line", 0, 2)});
    n.style.fontSizeFraction = 0.06;
    auto overlay = CaptionOverlay::make(n, 320, 180);
    ASSERT_TRUE(overlay);
    // The fade takes at most half of the two-second window, so at 1.0 the caption is fully opaque
    // whatever the default fade is.
    Raster frame = render(overlay->apply(kBackground, 1.0));
    EXPECT_TRUE(testing::matchesGolden(frame, "caption-two-lines"));
}

}  // namespace
}  // namespace klipo
