/*
 * Checks transition blending by rendering a blend of two frames and comparing its pixels with the
 * frames rendered alone through the same context. The fixture holds two oversized frames and a 40
 * by 24 output, and its two helpers render a plain frame or a blend over one region, so their
 * results can be compared pixel by pixel. The tests cover the end states at progress 0 and 1,
 * placement, cropping, parameter defaults, the fallback without kernels and progress past 1. A
 * last test uses the plain image fixture with constant colours to look for holes.
 */
#include <gtest/gtest.h>

#include "core/theme/RGBAColor.hpp"
#include "render/image/TransitionBlend.hpp"
#include "render/tests/image/RasterTesting.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;

class TransitionBlendTest : public ImageTest {
protected:
    // Two opaque frames that differ everywhere, drawn over more than the
    // output so cropping matters.
    Raster outgoingPixels = gradientRaster(48, 30);
    Raster incomingPixels = checkerRaster(48, 30);
    // Members initialise in declaration order, so the two rasters must stay declared above the
    // images built from them. Placed at (-4, -3), a 48 by 30 frame spans x -4 to 44 and y -3 to
    // 27, which leaves 4 columns and 3 rows spare on each side of the rect.
    Image outgoing = Image::fromRaster(outgoingPixels, -4, -3);
    Image incoming = Image::fromRaster(incomingPixels, -4, -3);
    ImageRect rect = ImageRect::xywh(0, 0, 40, 24);
    PixelRegion region{0, 0, 40, 24};

    // Goes through the same render call and region as a blend, so an untouched frame can be
    // compared with exact equality and no tolerance.
    Raster expected(const Raster& frame) const { return render(Image::fromRaster(frame, -4, -3), region); }
    Raster blend(double e, TransitionStyle style, std::optional<TransitionParams> params = std::nullopt,
                 const TransitionKernels& kernels = TransitionKernels::builtIn()) const {
        return render(TransitionBlend::blend(outgoing, incoming, rect, e, style, params, kernels), region);
    }
};

TEST_F(TransitionBlendTest, EndStatesShowExactlyOneFrame) {
    for (TransitionStyle style : allTransitionStyles) {
        if (style == TransitionStyle::dreamyZoom) continue;  // its own test
        // The assertions below don't name the style, so the trace tells which pass of the loop
        // failed.
        SCOPED_TRACE(std::string(rawValue(style)));
        EXPECT_EQ(blend(0, style), expected(outgoingPixels));
        EXPECT_EQ(blend(1, style), expected(incomingPixels));
    }
}

TEST_F(TransitionBlendTest, RectAwayFromTheOriginKeepsEndStatesAndDirection) {
    // A phone screen's rectangle: the wipe's edge and the kernels' sample
    // positions are measured from its corner, not the canvas origin.
    Image a = Image::fromRaster(gradientRaster(60, 40), 90, 40);
    Image b = Image::fromRaster(checkerRaster(60, 40), 90, 40);
    ImageRect screen = ImageRect::xywh(100, 50, 40, 24);
    PixelRegion screenRegion{100, 50, 40, 24};
    Raster from = render(a.cropped(screen), screenRegion), to = render(b.cropped(screen), screenRegion);
    for (TransitionStyle style : allTransitionStyles) {
        SCOPED_TRACE(std::string(rawValue(style)));
        EXPECT_EQ(render(TransitionBlend::blend(a, b, screen, 0, style, std::nullopt), screenRegion), from);
        EXPECT_EQ(render(TransitionBlend::blend(a, b, screen, 1, style, std::nullopt), screenRegion), to);
    }
    // The edge lies at canvas x = 100 + 0.5 * 40 = 120, column 20 of the render. Measured from the
    // canvas origin it would be at x = 20, left of the whole screen, and column 5 would not show
    // the incoming frame.
    Raster mid = render(TransitionBlend::blend(a, b, screen, 0.5, TransitionStyle::wipe, std::nullopt), screenRegion);
    for (int v = 0; v < 24; ++v) {
        EXPECT_EQ(mid.at(5, v), to.at(5, v));
        EXPECT_EQ(mid.at(35, v), from.at(35, v));
    }
}

TEST_F(TransitionBlendTest, ResultIsConfinedToTheRect) {
    for (TransitionStyle style : allTransitionStyles) {
        Image img = TransitionBlend::blend(outgoing, incoming, rect, 0.4, style, std::nullopt);
        ImageRect e = img.extent();
        EXPECT_GE(e.minX, 0) << rawValue(style);
        EXPECT_LE(e.maxX, 40) << rawValue(style);
        // The render is two pixels larger than the rect on each side. Its corners are canvas (-2,
        // -2) and (41, 25), which both source frames cover, so a blend that was not cropped would
        // put opaque pixels there instead of 0.
        Raster around = render(img, {-2, -2, 44, 28});
        EXPECT_EQ(around.at(0, 0), 0u) << rawValue(style);
        EXPECT_EQ(around.at(43, 27), 0u) << rawValue(style);
    }
}

TEST_F(TransitionBlendTest, WipeRunsLeftToRightWithASoftBand) {
    Raster mid = blend(0.5, TransitionStyle::wipe);
    Raster in = expected(incomingPixels), out = expected(outgoingPixels);
    // Edge at x = 20, band ±2.4 pixels.
    for (int v = 0; v < 24; ++v) {
        EXPECT_EQ(mid.at(5, v), in.at(5, v));
        EXPECT_EQ(mid.at(35, v), out.at(35, v));
    }
    // At 0.37 the edge falls at x = 14.8, between whole pixels, so the soft band has to match as
    // well as the two sides.
    EXPECT_EQ(blend(0.37, TransitionStyle::flip), blend(0.37, TransitionStyle::wipe));
}

TEST_F(TransitionBlendTest, DreamyZoomFlashesWhiteHalfWay) {
    EXPECT_EQ(blend(0, TransitionStyle::dreamyZoom), expected(outgoingPixels));
    EXPECT_EQ(blend(1, TransitionStyle::dreamyZoom), expected(incomingPixels));
    // An assert rather than an expect, so a wrong flash stops at its first bad pixel instead of
    // reporting up to 960.
    for (uint32_t p : blend(0.5, TransitionStyle::dreamyZoom).pixels) ASSERT_EQ(p, 0xFFFFFFFFu);
    // Part-way the frame is zoomed and rotated under a partial flash.
    Raster q = blend(0.25, TransitionStyle::dreamyZoom);
    EXPECT_NE(q, expected(outgoingPixels));
    EXPECT_GT(redOf(q.at(0, 0)), 100u);
}

TEST_F(TransitionBlendTest, KernelStylesFallBackToTheDefaultWipeWithoutKernels) {
    TransitionKernels none{};
    TransitionParams params(std::nullopt, 60.0, 10.0, 2.0);
    for (TransitionStyle style : {TransitionStyle::crosswarp, TransitionStyle::ripple}) {
        // The fallback is compared with a wipe given no parameters, so the values passed for the
        // kernel style must not alter it. The next check uses the built-in kernels and must
        // differ, which shows that the missing kernels cause the fallback.
        EXPECT_EQ(blend(0.4, style, params, none), blend(0.4, TransitionStyle::wipe)) << rawValue(style);
        EXPECT_NE(blend(0.4, style, params), blend(0.4, TransitionStyle::wipe)) << rawValue(style);
    }
}

TEST_F(TransitionBlendTest, RippleTakesMissingParametersFromItsDefaults) {
    TransitionParams speedOnly(std::nullopt, 60.0, std::nullopt, std::nullopt);
    TransitionParams both(30.0, 60.0, std::nullopt, std::nullopt);
    TransitionParams otherAmplitude(80.0, 60.0, std::nullopt, std::nullopt);
    EXPECT_EQ(blend(0.4, TransitionStyle::ripple, speedOnly), blend(0.4, TransitionStyle::ripple, both));
    // A different first value must change the picture; otherwise the equality above would also
    // hold if ripple ignored that value. Together the three checks fix both defaults at 30.
    EXPECT_NE(blend(0.4, TransitionStyle::ripple, otherAmplitude), blend(0.4, TransitionStyle::ripple, both));
    EXPECT_EQ(blend(0.4, TransitionStyle::ripple, std::nullopt),
              blend(0.4, TransitionStyle::ripple, TransitionParams(30.0, 30.0, std::nullopt, std::nullopt)));
}

TEST_F(TransitionBlendTest, ProgressBeyondOneIsNotClamped) {
    // At 1.5 push has moved the incoming frame half a width past its place:
    // the left half shows its right half, the right half is empty.
    Raster over = blend(1.5, TransitionStyle::push);
    Raster in = expected(incomingPixels);
    for (int v = 0; v < 24; ++v) {
        EXPECT_EQ(over.at(0, v), in.at(20, v));
        EXPECT_EQ(over.at(30, v), 0u);
    }
}

TEST_F(TransitionBlendTest, FadeMixesByProgress) {
    Image black = Image::constant(RGBAColor::black), white = Image::constant(RGBAColor::white);
    Raster mid = render(TransitionBlend::blend(black, white, rect, 0.25, TransitionStyle::fade, std::nullopt), region);
    // A quarter of the way from 0 to 255 is 63.75, stored as 64; the tolerance of 1 allows for
    // rounding either way.
    expectNear(mid.at(3, 3), packPixel(255, 64, 64, 64), 1);
}

}  // namespace
}  // namespace klipo

namespace klipo {
namespace {

using namespace klipo::testing;

TEST_F(ImageTest, KernelTransitionsNeverShowHolesAtTheEdges) {
    // Opaque frames stay opaque however far the warp pulls its samples.
    Image a = Image::constant({0.2, 0.4, 0.6, 1}), b = Image::constant({0.9, 0.1, 0.1, 1});
    ImageRect rect = ImageRect::xywh(0, 0, 64, 36);
    for (TransitionStyle style : {TransitionStyle::crosswarp, TransitionStyle::ripple})
        for (double e : {0.2, 0.5, 0.8}) {
            // The first value is four times ripple's default of 30, to pull samples well past the
            // frame edges. Both inputs have alpha 1, so a lower alpha in the output can only be
            // introduced by the blend.
            TransitionParams strong(120.0, 120.0, std::nullopt, std::nullopt);
            Raster out = render(TransitionBlend::blend(a, b, rect, e, style, strong), {0, 0, 64, 36});
            for (uint32_t p : out.pixels) ASSERT_EQ(alphaOf(p), 255u) << rawValue(style) << " " << e;
        }
}

}  // namespace
}  // namespace klipo
