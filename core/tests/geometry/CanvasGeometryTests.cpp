/*
 * Checks the layout arithmetic for a device frame and the text around it. The frame is fitted into
 * the padded canvas, a text block's size is estimated from its character count, and a zone name is
 * turned into a centre point plus a flag telling whether the block fits beside the frame. The
 * fallback chain gives the order in which zones can be tried.
 */
#include <gtest/gtest.h>

#include "core/geometry/CanvasGeometry.hpp"

namespace klipo {
namespace {

void expectRectNear(const PixelRect& actual, const PixelRect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

// For the first case the room is 960 × 1800, so the width is 1800 × 0.4982 = 896.76 and x is (1080
// − 896.76) / 2 = 91.62.
TEST(CanvasGeometry, DeviceFrameIsTheLargestCentredFrameInsideThePadding) {
    struct Case {
        double w, h, padding, aspect;
        PixelRect expected;
    } cases[] = {
        {1080, 1920, 60, 0.4982, {91.62, 60, 896.76, 1800}},
        {1920, 1080, 60, 0.4982, {720.864, 60, 478.272, 960}},
        {100, 100, 60, 0.4982, {60.2509, 60, 0.4982, 1}},  // 1 × 1 pixel of room
        {1080, 1920, 60, 0, {531, 60, 18, 1800}},          // aspect floored at 0.01
        {1080, 1920, 60, -3, {531, 60, 18, 1800}},
    };
    for (const Case& c : cases)
        expectRectNear(CanvasGeometry::deviceFrameRect(c.w, c.h, c.padding, c.aspect), c.expected);
}

// The font size is 0.05 × 1920 = 96 and a character counts as 0.52 of it, 49.92 px, with one
// character added: "Hi" gives 3 × 49.92 = 149.76. The height is 96 × (1.3 × lines + 1), hence
// 220.8 for one line and 345.6 for two. Blank text has no width but keeps the height of one line.
TEST(CanvasGeometry, BlockSizeEstimatesWrappedLines) {
    struct Case {
        const char* text;
        double width, height;
    } cases[] = {
        {"Hello world", 400, 345.6},  // 599.04 px of text: two lines
        {"Hi", 149.76, 220.8},
        {"", 0, 220.8},
        {" \t\n ", 0, 220.8},
        {"caf\u00e9", 0.52 * 96 * 5, 220.8},  // characters, not bytes
    };
    for (const Case& c : cases) {
        auto size = CanvasGeometry::blockSize(c.text, 0.05, 400, 1920);
        EXPECT_NEAR(size.width, c.width, 1e-9) << c.text;
        EXPECT_NEAR(size.height, c.height, 1e-9) << c.text;
    }
    // A maximum width below one pixel counts as one.
    EXPECT_EQ(CanvasGeometry::blockSize("Hi", 0.05, 0, 1920).width, 1);
}

TEST(CanvasGeometry, ZonePlacementCentresInTheBandBesideTheFrame) {
    const PixelRect frame{720.864, 60, 478.272, 960};
    auto left = CanvasGeometry::zonePlacement("left", 500, 200, frame, 1920, 1080);
    // The band runs from a margin of 43.2 px to the frame's left edge: (43.2 + 720.864) / 2 /
    // 1920.
    EXPECT_NEAR(left.center.x, 0.198975, 1e-9);
    EXPECT_EQ(left.center.y, 0.5);
    EXPECT_TRUE(left.fits);

    auto right = CanvasGeometry::zonePlacement("right", 700, 200, frame, 1920, 1080);
    EXPECT_NEAR(right.center.x, (720.864 + 478.272 + 1920 - 43.2) / 3840, 1e-12);
    EXPECT_FALSE(right.fits);  // 700 + 19.2 > 677.664

    auto upper = CanvasGeometry::zonePlacement("upper", 500, 200, frame, 1920, 1080);
    EXPECT_EQ(upper.center, (NormalizedPoint{0.5, 0.04777777777777778}));
    EXPECT_FALSE(upper.fits);  // the band above the frame is 16.8 px

    auto lower = CanvasGeometry::zonePlacement("lower", 500, 5, frame, 1920, 1080);
    EXPECT_NEAR(lower.center.y, (1020 + 1080 - 43.2) / 2160, 1e-12);
    EXPECT_TRUE(lower.fits);

    // Names are matched exactly; anything else lands in the middle and counts as fitting, whatever
    // its size.
    for (const char* other : {"middle", "Upper", "", "center"})
        EXPECT_EQ(CanvasGeometry::zonePlacement(other, 5000, 5000, frame, 1920, 1080),
                  (CanvasGeometry::ZonePlacement{{0.5, 0.5}, true}))
            << other;
}

TEST(CanvasGeometry, FallbackChainPutsTheZoneFirstWithoutRepeats) {
    using Chain = std::vector<std::string>;
    EXPECT_EQ(CanvasGeometry::fallbackChain("upper"), (Chain{"upper", "lower", "center"}));
    EXPECT_EQ(CanvasGeometry::fallbackChain("lower"), (Chain{"lower", "upper", "center"}));
    EXPECT_EQ(CanvasGeometry::fallbackChain("left"), (Chain{"left", "lower", "upper", "center"}));
    EXPECT_EQ(CanvasGeometry::fallbackChain("center"), (Chain{"center", "lower", "upper"}));
    // An unknown name is kept at the front, with the three standard zones after it.
    EXPECT_EQ(CanvasGeometry::fallbackChain(""), (Chain{"", "lower", "upper", "center"}));
}

}  // namespace
}  // namespace klipo
