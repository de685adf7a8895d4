/*
 * Checks how a device mockup is composed on a 160 × 90 canvas, and how its screen and position
 * change with time. One test works on the placement arithmetic alone; the fixture's tests write a
 * picture or clip to a scratch folder, adjust the device, build a new layer after each change, and
 * look at its rectangles, its extent or its rendered pixels. Layer rectangles have y growing
 * upwards while canvasPixel counts rows from the top, so every lookup from one to the other goes
 * through 90 - y.
 */
#include "render/composition/DeviceCompositionLayer.hpp"

#include <gtest/gtest.h>

#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::canvasPixel;

const ImageRect kCanvas = ImageRect::xywh(0, 0, 160, 90);

// A layer with nothing to show gives no image; it is drawn here as an empty one, so callers can
// compare rasters without unwrapping first.
Raster draw(const std::optional<Image>& image) {
    static const ImageContext context(2);
    return context.render(image ? *image : Image(), PixelRegion{0, 0, 160, 90});
}

CompositionKeyframe key(double t, double v) {
    CompositionKeyframe k;
    k.t = t;
    k.value = v;
    return k;
}

// Edges are compared within 1e-9, since scaling about a centre leaves floating-point rounding.
void expectRect(const ImageRect& a, const ImageRect& e) {
    EXPECT_NEAR(a.minX, e.minX, 1e-9);
    EXPECT_NEAR(a.minY, e.minY, 1e-9);
    EXPECT_NEAR(a.maxX, e.maxX, 1e-9);
    EXPECT_NEAR(a.maxY, e.maxY, 1e-9);
}

// Offsets on both axes are fractions of the canvas height, so 0.1 of 1080 is 108 px. A positive y
// offset lowers the image's y, 140 - 108 = 32. A scale of 0.01 is raised to 0.05: 400 × 800
// becomes 20 × 40 about (960, 540), which starts at (950, 520).
TEST(DeviceCompositionLayerPlacement, ScalesAboutTheFrameCentreAndMovesByCanvasHeights) {
    // The frame at (760, 140, 400, 800) on 1920 × 1080: centre (960, 540).
    const PixelRect frame{760, 140, 400, 800};
    const Image unit = Image::constant(RGBAColor::white).cropped(ImageRect::xywh(760, 140, 400, 800));
    struct Case {
        NormalizedVec2 offset;
        double scale;
        ImageRect extent;
    } cases[] = {
        {{0.1, 0}, 1, ImageRect::xywh(868, 140, 400, 800)},   // 108 px right, not 192
        {{0, 0.1}, 1, ImageRect::xywh(760, 32, 400, 800)},    // down on screen
        {{0, 0}, 0.01, ImageRect::xywh(950, 520, 20, 40)},   // held at 0.05
        {{0, 0}, 0.5, ImageRect::xywh(860, 340, 200, 400)},
    };
    for (const Case& c : cases)
        expectRect(DeviceCompositionLayer::placed(unit, {c.offset, c.scale}, frame, 1080).extent(), c.extent);
    // A placement that changes nothing must hand back the same recipe, not wrap it in an identity
    // transform.
    EXPECT_TRUE(DeviceCompositionLayer::placed(unit, {{0, 0}, 1}, frame, 1080).sharesRecipeWith(unit));
}

class DeviceFiles : public ::testing::Test {
protected:
    // The still's path is relative, so it is found only through the folder passed to the layer.
    // The picture is square on purpose: on a tall screen, stretching and cropping then give
    // different results.
    void SetUp() override {
        dir = testing::freshFolder("composition-device");
        testing::writeQuadrantsPNG(dir / "screen.png", 40, 40);
        device.screen = ScreenSource::still("screen.png");
        device.basePaddingPx = 5;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The canvas point at the middle of the screen, and one on the bezel
    // beside it.
    std::pair<int, int> screenCentre(const DeviceCompositionLayer& layer) const {
        const PixelRect& s = layer.screenRect();
        return {int(s.x + s.width / 2), int(90 - (s.y + s.height / 2))};
    }

    fs::path dir;
    DeviceContent device;
};

TEST_F(DeviceFiles, StillScreenWithoutFadeIsComposedOnceAndStretchedToTheScreen) {
    DeviceCompositionLayer layer(device, dir, kCanvas, 30, 2);
    EXPECT_TRUE(layer.precomposed());
    Raster r = draw(layer.contentImage(0.5));
    const PixelRect& s = layer.screenRect();
    // The square picture fills the tall screen: its quadrants meet in the middle.
    const int left = int(s.x + s.width * 0.3), right = int(s.x + s.width * 0.7);
    // With y upwards, 0.7 of the height is the upper part of the screen. Points at 30% and 70%
    // stay clear of the seams, where neighbouring quadrants may blend.
    const int top = int(90 - (s.y + s.height * 0.3)), bottom = int(90 - (s.y + s.height * 0.7));
    EXPECT_EQ(canvasPixel(r, left, top), 0xFFFF0000u);
    EXPECT_EQ(canvasPixel(r, right, top), 0xFF00FF00u);
    EXPECT_EQ(canvasPixel(r, left, bottom), 0xFF0000FFu);
    EXPECT_EQ(canvasPixel(r, right, bottom), 0xFFFFFFFFu);
    // A mark-pinned fade key plays no part: still composed once.
    CompositionKeyframe pinned = key(0, 0);
    // By its time and value alone this key would black out the screen at 0; the mark is what takes
    // it out of the fade.
    pinned.atMark = MarkRef("Pay");
    device.screenOpacity = {pinned};
    EXPECT_TRUE(DeviceCompositionLayer(device, dir, kCanvas, 30, 2).precomposed());
}

TEST_F(DeviceFiles, ScreenFadesToBlackWhileTheFrameStays) {
    const Raster plain = draw(DeviceCompositionLayer(device, dir, kCanvas, 30, 2).contentImage(0));
    device.screenOpacity = {key(0, 1), key(1, 0)};
    DeviceCompositionLayer fading(device, dir, kCanvas, 30, 2);
    EXPECT_FALSE(fading.precomposed());
    const Raster start = draw(fading.contentImage(0));
    const Raster end = draw(fading.contentImage(1));
    // The first key is 1, so the frame composed anew at 0 must equal the precomposed one pixel for
    // pixel.
    EXPECT_EQ(start, plain);
    auto [cx, cy] = screenCentre(fading);
    // Black with full alpha: the fade darkens the screen and does not make a hole through which
    // the canvas shows.
    EXPECT_EQ(canvasPixel(end, cx, cy), 0xFF000000u);
    // Outside the screen (the bezel, the canvas around it) nothing changes.
    const PixelRect& s = fading.screenRect();
    int changed = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            // Takes the pixel's centre, with y turned over to match the screen rectangle.
            const double dx = x + 0.5, dy = 90 - (y + 0.5);
            // The margin of one pixel leaves out edge pixels, which can mix screen and bezel and
            // so change with the fade.
            const bool inScreen = dx > s.x - 1 && dx < s.x + s.width + 1 && dy > s.y - 1 && dy < s.y + s.height + 1;
            if (!inScreen && canvasPixel(end, x, y) != canvasPixel(plain, x, y)) ++changed;
        }
    EXPECT_EQ(changed, 0);
}

// Values close enough to 1 draw exactly the unfaded picture, and those below 0 are held at 0.
TEST_F(DeviceFiles, SampledFadeAboveTheThresholdIsUnfadedAndBelowZeroIsBlack) {
    const Raster plain = draw(DeviceCompositionLayer(device, dir, kCanvas, 30, 2).contentImage(0));
    device.screenOpacity = {key(0, 0.9995)};
    EXPECT_EQ(draw(DeviceCompositionLayer(device, dir, kCanvas, 30, 2).contentImage(0)), plain);
    device.screenOpacity = {key(0, -0.2)};
    DeviceCompositionLayer black(device, dir, kCanvas, 30, 2);
    auto [cx, cy] = screenCentre(black);
    EXPECT_EQ(canvasPixel(draw(black.contentImage(0)), cx, cy), 0xFF000000u);
}

// No image at all comes back, which differs from an empty screen inside a drawn frame.
TEST_F(DeviceFiles, MissingStillDrawsNothingNotEvenTheFrame) {
    device.screen = ScreenSource::still("absent.png");
    EXPECT_FALSE(DeviceCompositionLayer(device, dir, kCanvas, 30, 2).contentImage(0));
}

TEST_F(DeviceFiles, PaddingOverHalfTheCanvasKeepsTheFrameUpright) {
    // Taken off both sides of a canvas 90 px high, 100 px would leave 90 - 200 = -110, a rectangle
    // turned upside down.
    device.basePaddingPx = 100;
    DeviceCompositionLayer layer(device, dir, kCanvas, 30, 2);
    EXPECT_GT(layer.identityFrameRect().width, 0);
    EXPECT_GT(layer.identityFrameRect().height, 0);
    EXPECT_GT(layer.screenRect().height, 0);
}

TEST_F(DeviceFiles, VideoScreenHoldsItsLastFrameAfterTheClipEnds) {
    testing::writeClip(dir / "screen.mp4", 32, 64, 30, 3, [](int) { return 0xFFE0E0E0u; });
    VideoClip clip;
    clip.path = "screen.mp4";
    device.screen = ScreenSource::video(clip);
    DeviceCompositionLayer layer(device, dir, kCanvas, 30, 10);
    EXPECT_FALSE(layer.precomposed());
    ASSERT_TRUE(layer.contentImage(0));
    // Asked only after a frame has been drawn, so that the clip has been needed by then.
    EXPECT_TRUE(layer.holdsOpenMedia());
    auto late = layer.contentImage(5);
    ASSERT_TRUE(late);
    auto [cx, cy] = screenCentre(layer);
    // Video coding is lossy, so the grey is matched within 6 and not exactly.
    expectNear(canvasPixel(draw(late), cx, cy), 0xFFE0E0E0u, 6);
}

TEST_F(DeviceFiles, PlacementSpringMovesTheUnitOverTime) {
    DevicePlacementSpec placement;
    placement.track = {DevicePlacementKeyframe(0, {0, 0}, 1), DevicePlacementKeyframe(0.5, {0.2, 0}, 1)};
    device.placement = placement;
    DeviceCompositionLayer layer(device, dir, kCanvas, 30, 3);
    // The extent at 0 serves as the reference, so the test depends on the distance moved and not
    // on where the frame is laid out.
    const ImageRect rest = layer.contentImage(0)->extent();
    const ImageRect later = layer.contentImage(2.9)->extent();
    // 0.2 canvas heights of 90 px, once the spring has settled.
    EXPECT_NEAR(later.minX - rest.minX, 18, 0.5);
    // Both keys have a y offset of 0, so the spring must not stir the other axis.
    EXPECT_NEAR(later.minY, rest.minY, 0.5);
}

}  // namespace
}  // namespace klipo
