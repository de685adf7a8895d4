/*
 * Checks the geometry computed for a caption bar: point size, padding, wrapped lines, the bar's
 * size and place, and its corner radius. Vertical values come in two directions: barBottomYUp
 * counts up from the bottom of the canvas, while normalized positions and barRectTopLeft count
 * down from its top. Most tests use a 1920 × 1080 canvas, where the helper's default font fraction
 * gives 54 points.
 */
#include "render/captions/CaptionLayout.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

CaptionStyle styleWith(double sizeFraction = 0.05) {
    CaptionStyle s;
    s.fontSizeFraction = sizeFraction;
    return s;
}

TEST(CaptionLayout, PointSizeIsAFractionOfTheHeightAndAtLeastEight) {
    // 0.05 of 10 is 0.5 and 0.026 of 180 is 4.68, so both are raised to 8; the other two lie above
    // the minimum and stay as computed.
    struct Case {
        double fraction, height, pointSize;
    } cases[] = {{0.05, 10, 8}, {0.05, 1080, 54}, {0.026, 180, 8}, {0.1, 180, 18}};
    for (const auto& c : cases) {
        auto l = CaptionLayout::layout("Hi", styleWith(c.fraction), std::nullopt, 320, c.height);
        ASSERT_TRUE(l);
        EXPECT_DOUBLE_EQ(l->pointSize, c.pointSize) << c.fraction << " of " << c.height;
        // Padding follows the raised point size, not the raw fraction: at 8 points it is 4.8
        // across and 4 down, even on a canvas 10 pixels high.
        EXPECT_DOUBLE_EQ(l->hPad, 0.6 * c.pointSize);
        EXPECT_DOUBLE_EQ(l->vPad, 0.5 * c.pointSize);
    }
}

TEST(CaptionLayout, ParagraphsAndBlankParagraphsEachMakeLines) {
    auto l = CaptionLayout::layout("First\n\nThird", styleWith(), std::nullopt, 1920, 1080);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->lines.size(), 3u);
    EXPECT_EQ(l->lines[1].ctLine->stringRange().length(), 1u);  // a single space
    Font font = Font::system(54);
    EXPECT_DOUBLE_EQ(l->ascent, font.ascent());
    EXPECT_DOUBLE_EQ(l->lineHeight, font.ascent() + font.descent() + font.leading());
    // The blank paragraph takes a full line height like the others.
    EXPECT_DOUBLE_EQ(l->barHeight, 2 * l->vPad + 3 * l->lineHeight);
}

TEST(CaptionLayout, WrapWidthNeverBelowOnePixelAndLinesNeverWiderThanIt) {
    CaptionStyle narrow = styleWith();
    // The bar may be 1.92 pixels wide, less than its own padding of 2 × 32.4, so the wrap width
    // would be negative and is raised to 1. The bar's width is not raised with it. A line takes at
    // least one character, however narrow the wrap width.
    narrow.maxBarWidthFraction = 0.001;
    auto l = CaptionLayout::layout("abc", narrow, std::nullopt, 1920, 1080);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->lines.size(), 3u);  // one character each
    for (const auto& line : l->lines) EXPECT_DOUBLE_EQ(line.width, 1);
    EXPECT_DOUBLE_EQ(l->barWidth, 0.001 * 1920);

    // Trailing spaces make a line wider than the wrap width; it is recorded
    // at the wrap width.
    CaptionStyle style = styleWith();
    double word = TextLine::make(AttributedText("Hello", {Font::system(54), RGBAColor::white, true}), {0, 5})
                      ->typographicWidth();
    // With no inset, the bar fraction alone limits the width. Taking off the padding of 2 × 0.6 ×
    // 54 leaves a wrap width of word + 2, enough for "Hello" but not for "Hi" after the spaces.
    style.safeInsetFraction = 0;
    style.maxBarWidthFraction = (word + 2 * 0.6 * 54 + 2) / 1920;
    auto spaced = CaptionLayout::layout("Hello            Hi", style, std::nullopt, 1920, 1080);
    ASSERT_TRUE(spaced);
    ASSERT_EQ(spaced->lines.size(), 2u);
    EXPECT_GT(spaced->lines[0].ctLine->typographicWidth(), word + 2);
    EXPECT_DOUBLE_EQ(spaced->lines[0].width, word + 2);
}

TEST(CaptionLayout, PlacesTheBarOnTheCanvas) {
    const std::string longText(400, 'w');
    struct Case {
        std::optional<NormalizedPoint> position;
        const char* text;
    } cases[] = {{std::nullopt, "Centred"}, {std::nullopt, "long"}, {NormalizedPoint{0, 0}, "Corner"},
                 {NormalizedPoint{0.5, 1}, "Bottom"}};
    for (const auto& c : cases) {
        std::string text = std::string(c.text) == "long" ? longText : c.text;
        auto l = CaptionLayout::layout(text, styleWith(), c.position, 1920, 1080);
        ASSERT_TRUE(l);
        // 108 is twice the safe inset of 54, one for either side. The 400 letters without a space
        // press against this limit.
        EXPECT_LE(l->barWidth, 1920 - 108);
        if (!c.position) {
            EXPECT_DOUBLE_EQ(l->barBottomYUp, 54);
            EXPECT_DOUBLE_EQ(l->barX, (1920 - l->barWidth) / 2);
        } else if (c.position->y == 0) {
            // A centre in the corner would push most of the bar off the canvas, so it is moved in
            // until the bar's edges meet the canvas edges.
            EXPECT_DOUBLE_EQ(l->barX, 0);
            EXPECT_DOUBLE_EQ(l->barBottomYUp, 1080 - l->barHeight);
            EXPECT_NEAR(l->barRectTopLeft().y, 0, 1e-9);
        } else {
            EXPECT_DOUBLE_EQ(l->barBottomYUp, 0);
            EXPECT_NEAR(l->barRectTopLeft().maxY(), 1080, 1e-9);
        }
    }
}

TEST(CaptionLayout, CornerRadiusNeverExceedsHalfTheBarHeight) {
    CaptionStyle round = styleWith();
    round.cornerRadius = 1;
    auto l = CaptionLayout::layout("Pill", round, std::nullopt, 1920, 1080);
    // A radius fraction of 1 asks for 1080 pixels; half the bar's height is the most that still
    // gives round ends.
    EXPECT_DOUBLE_EQ(l->cornerRadius, l->barHeight / 2);
    auto standard = CaptionLayout::layout("Bar", styleWith(), std::nullopt, 1920, 1080);
    EXPECT_DOUBLE_EQ(standard->cornerRadius, 0.018 * 1080);
}

TEST(CaptionLayout, ClampedCenterKeepsTheBarOnTheCanvas) {
    // Half the bar is 50 / 1000 = 0.05 of the width and 25 / 500 = 0.05 of the height, so centres
    // stay within 0.05 to 0.95. A bar too large for the canvas keeps its left and bottom edges in
    // place: 1.0 × 1000 − 1000 = 0, and 0 + 500 = 500. With a canvas width of 0 no fraction can be
    // formed, and the point comes back as it was.
    struct Case {
        NormalizedPoint in;
        double bw, bh, W, H;
        NormalizedPoint out;
    } cases[] = {
        {{0.5, 0.5}, 100, 50, 1000, 500, {0.5, 0.5}},
        {{0, 0}, 100, 50, 1000, 500, {0.05, 0.05}},
        {{1, 1}, 100, 50, 1000, 500, {0.95, 0.95}},
        {{0.7, 0.2}, 2000, 1000, 1000, 500, {1.0, 0.0}},  // wider and taller than the canvas
        {{0.3, 0.4}, 100, 50, 0, 500, {0.3, 0.4}},
    };
    for (const auto& c : cases) {
        auto p = CaptionLayout::clampedCenter(c.in, c.bw, c.bh, c.W, c.H);
        EXPECT_DOUBLE_EQ(p.x, c.out.x);
        EXPECT_DOUBLE_EQ(p.y, c.out.y);
    }
}

TEST(CaptionLayout, WrappingEmptyTexts) {
    TextAttributes attributes{Font::system(20), RGBAColor::white, true};
    // The two overloads differ on empty text: the attributed one gives no lines, while the plain
    // one lays out a single space, as for a blank paragraph.
    EXPECT_TRUE(CaptionLayout::wrapLines(AttributedText("", attributes), 100).empty());
    auto lines = CaptionLayout::wrapLines("", attributes, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->stringRange().length(), 1u);
    EXPECT_DOUBLE_EQ(CaptionLayout::safeInset(styleWith(), 1080), 54);
}

}  // namespace
}  // namespace klipo
