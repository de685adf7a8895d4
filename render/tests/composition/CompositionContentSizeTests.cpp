/*
 * Measures composition layers on a 1920 × 1080 canvas and compares the sizes in pixels. Shapes and
 * images are checked for exact sizes, and kinds that report no size of their own must give 0 × 0.
 * Text has no fixed expected size: one line is measured first, and its tracked and wrapped
 * variants are compared with it.
 */
#include "render/composition/CompositionContentSize.hpp"

#include <gtest/gtest.h>

#include "core/theme/RGBAColor.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using Size = CompositionContentSize::Size;
using testing::layerOf;

TEST(CompositionContentSize, ShapesImagesAndKindsWithoutANaturalSize) {
    const fs::path dir = testing::freshFolder("composition-size");
    testing::writeQuadrantsPNG(dir / "pics" / "wide.png", 800, 400);
    const CompositionSpec spec = testing::specOf(1920, 1080, 60, {1});

    // 0.5 × 1920 = 960 wide and 0.25 × 1080 = 270 high: each fraction is of its own canvas side.
    ShapeContent shape;
    shape.widthFraction = 0.5;
    shape.heightFraction = 0.25;
    ImageContent natural;
    natural.path = "pics/wide.png";
    // Only the height is set: 0.5 × 1080 = 540, and the 800:400 picture then gives a width of
    // 1080.
    ImageContent half = natural;
    half.heightFraction = 0.5;
    ImageContent missing;
    missing.path = "pics/none.png";
    VideoContent video;
    // The path names a file that does exist, so the expected 0 × 0 comes from the layer kind and
    // not from a failed load.
    video.clip.path = "pics/wide.png";
    struct Case {
        const char* name;
        LayerContent content;
        Size size;
    } cases[] = {
        {"shape", LayerContent{shape}, {960, 270}},
        {"image", LayerContent{natural}, {800, 400}},
        {"image at half height", LayerContent{half}, {1080, 540}},
        {"missing image", LayerContent{missing}, {0, 0}},
        {"video", LayerContent{video}, {0, 0}},
        {"device", LayerContent{DeviceContent{}}, {0, 0}},
        {"fill", LayerContent{BackgroundFill::solid(RGBAColor::white)}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CompositionContentSize::of(layerOf(c.content), spec, dir), c.size) << c.name;
    fs::remove_all(dir);
}

TEST(CompositionContentSize, TextIsMeasuredAsLaidOutWhereverItStands) {
    const CompositionSpec spec = testing::specOf(1920, 1080, 60, {1});
    TextContent content;
    content.text = "Ship reels in minutes";
    content.sizeFraction = 0.08;
    // Text reads no asset, so no folder is passed.
    const Size here = CompositionContentSize::of(layerOf(LayerContent{content}, {200, 100}), spec, std::nullopt);
    EXPECT_EQ(CompositionContentSize::of(layerOf(LayerContent{content}, {1500, 900}), spec, std::nullopt), here);
    // One line of 86-pixel type: about a line high, several ems wide.
    EXPECT_GT(here.height, 0.08 * 1080 * 0.8);
    EXPECT_LT(here.height, 0.08 * 1080 * 2);
    EXPECT_GT(here.width, 5 * 0.08 * 1080);

    TextContent tracked = content;
    tracked.trackingEm = 0.4;
    EXPECT_GT(CompositionContentSize::of(layerOf(LayerContent{tracked}), spec, std::nullopt).width, here.width);
    TextContent narrow = content;
    narrow.maxWidthFraction = 0.2;
    // The limit is 0.2 × 1920 = 384 pixels. The longer height proves that the text wrapped rather
    // than shrank, and one pixel of slack is left on the width.
    const Size wrapped = CompositionContentSize::of(layerOf(LayerContent{narrow}), spec, std::nullopt);
    EXPECT_GT(wrapped.height, here.height * 1.5);
    EXPECT_LE(wrapped.width, 0.2 * 1920 + 1);

    TextContent empty;
    EXPECT_EQ(CompositionContentSize::of(layerOf(LayerContent{empty}), spec, std::nullopt), (Size{0, 0}));
}

}  // namespace
}  // namespace klipo
