#include "render/kinetictext/KineticTextOverlay.hpp"

#include <gtest/gtest.h>

#include "render/tests/kinetictext/KineticTesting.hpp"

namespace klipo {
namespace {

Caption kineticCaption(std::string text, double start, double end, bool kinetic = true) {
    Caption c;
    c.text = std::move(text);
    c.window = {start, end};
    if (kinetic) c.kinetic = testing::styleWithIn(KineticPhase());
    return c;
}

Narration narrationOf(std::vector<Caption> captions) {
    Narration n;
    n.captions = std::move(captions);
    n.style.fontSizeFraction = 0.08;
    return n;
}

TEST(KineticTextOverlay, OnlyKineticCaptionsWithTextAndAWindowAreDrawn) {
    EXPECT_FALSE(KineticTextOverlay::make(std::nullopt, 320, 180, 30));
    EXPECT_FALSE(KineticTextOverlay::make(narrationOf({}), 320, 180, 30));
    EXPECT_FALSE(KineticTextOverlay::make(narrationOf({kineticCaption("Plain", 0, 2, false)}), 320, 180, 30));
    EXPECT_FALSE(KineticTextOverlay::make(
        narrationOf({kineticCaption(" \n ", 0, 2), kineticCaption("Empty window", 2, 2)}), 320, 180, 30));
    auto overlay = KineticTextOverlay::make(
        narrationOf({kineticCaption("Plain", 0, 2, false), kineticCaption("Shown", 2, 3.5)}), 320, 180, 30);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->layerCount(), 1u);
    EXPECT_TRUE(overlay->activeOrders(1.99).empty());
    EXPECT_EQ(overlay->activeOrders(2.0), (std::vector<int64_t>{1}));
    EXPECT_TRUE(overlay->activeOrders(3.5).empty());
}

TEST(KineticTextOverlay, DrawsAtMostTheTwoLatestCaptionsLaterOnTop) {
    auto overlay = KineticTextOverlay::make(
        narrationOf({kineticCaption("First", 4.0, 6), kineticCaption("Second", 4.5, 6), kineticCaption("Third", 4.5, 6)}),
        320, 180, 30);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->activeOrders(5), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(overlay->activeOrders(4.2), (std::vector<int64_t>{0}));
}

TEST(KineticTextOverlay, RendersEachCaptionAtItsWindowLocalTime) {
    Caption c = kineticCaption("Local", 2, 4);
    KineticPhase in;
    in.offset = {0, 0.2};
    c.kinetic = testing::styleWithIn(in);
    Narration n = narrationOf({c});
    auto overlay = KineticTextOverlay::make(n, 320, 180, 30);
    ASSERT_TRUE(overlay);
    const Image frame = Image::constant(RGBAColor::black).cropped(ImageRect::xywh(0, 0, 320, 180));
    EXPECT_TRUE(overlay->apply(frame, 1).sharesRecipeWith(frame));
    auto layout = KineticTextLayout::build("Local", {}, n.style, AnimationScope::block, std::nullopt, false, 320, 180);
    auto group = KineticElementGroup::make(*layout, *c.kinetic, 2, 30, 0);
    Raster expected = testing::renderCanvas(group->render(0.5));
    Raster actual = testing::renderCanvas(overlay->apply(Image(), 2.5));
    EXPECT_EQ(actual, expected);
}

TEST(KineticTextOverlay, SystemOverrideDropsTheNarrationsFont) {
    Caption c = kineticCaption("System", 0, 1);
    c.style = CaptionStyleOverride{};
    c.style->fontName = "system";
    Narration n = narrationOf({c});
    n.style.fontName = "DejaVuSans";
    CaptionStyle resolved = c.resolvedStyle(n.style);
    EXPECT_FALSE(resolved.fontName);
    auto layout = KineticTextLayout::build(c.text, {}, resolved, AnimationScope::block, std::nullopt, false, 320, 180);
    EXPECT_EQ(layout->elements[0].fragments[0].ctLine->runs()[0].font.postScriptName(), "Inter-Regular");
    EXPECT_TRUE(KineticTextOverlay::make(n, 320, 180, 30));
}

}  // namespace
}  // namespace klipo
