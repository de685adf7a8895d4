/*
 * Checks how a group is built from a text layout: its raster scale and padding, each element's
 * schedule and plate, and which bitmaps are left out when they pass the RasterLimits. Several
 * tests build the same layout with and without a tight limit and compare what survives. Others
 * render the group, also from several threads, and compare pixels. The last ones go through
 * KineticTextBlock, which takes a card through style and layout to a group.
 */
#include "render/kinetictext/KineticElementGroup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "render/kinetictext/KineticTextBlock.hpp"
#include "render/tests/kinetictext/KineticTesting.hpp"

namespace klipo {
namespace {

// The scale is the largest of 1, the two phase scales and 1 plus an idle scale amplitude, rounded
// up and held to 1 to 3. So 2.5 gives 3, an amplitude of 0.2 gives 1.2 and then 2, 7 stops at 3,
// and NaN counts for nothing.
TEST(KineticElementGroup, RasterScaleFollowsTheLargestScaleReached) {
    struct Case {
        double in, out;
        std::optional<double> idleScaleAmplitude;
        int scale;
    } cases[] = {{2.5, 1, {}, 3}, {0.5, 1, {}, 1}, {1, 0.5, {}, 1}, {1, 1, 0.2, 2}, {7, 1, {}, 3},
                 {1, 1.5, {}, 2},  {std::nan(""), 1, {}, 1}};
    for (const auto& c : cases) {
        KineticStyle k;
        k.inPhase.scale = c.in;
        k.outPhase.scale = c.out;
        if (c.idleScaleAmplitude) k.idle = IdlePhase(IdlePhase::Target::scale, *c.idleScaleAmplitude, 1, 0);
        EXPECT_EQ(KineticElementGroup::rasterScale(k), c.scale) << c.in << " " << c.out;
    }
    // Emphasis scale plays no part; an idle wobble of another target neither.
    KineticStyle k;
    k.idle = IdlePhase(IdlePhase::Target::position, 0.5, 1, 0);
    EXPECT_EQ(KineticElementGroup::rasterScale(k), 1);
}

TEST(KineticElementGroup, LargeFragmentsStepTheirScaleDownAndPaddingCoversTheShadow) {
    // (6008·3) × (308·3) = 16,654,176 pixels are too many; (6008·2) × (308·2)
    // = 7,401,856 are not.
    EXPECT_EQ(KineticElementGroup::fragmentScale(6000, 300, 4, 3), 2);
    EXPECT_EQ(KineticElementGroup::fragmentScale(100, 30, 4, 3), 3);
    // At scale 1 this is still 60,008 × 3,008, about 180 million pixels, but the scale stops at 1.
    // Refusing such a bitmap is left to the limits in make.
    EXPECT_EQ(KineticElementGroup::fragmentScale(60000, 3000, 4, 3), 1);
    TextShadow shadow(RGBAColor::black, 0.5, 0.01, {0.003, 0.004});
    // The radius is 0.01 × 1080 = 10.8 pixels and the offset's length 0.005 × 1080 = 5.4; with the
    // base margin of 4 that is 20.2, rounded up to 21.
    EXPECT_EQ(KineticElementGroup::padding(shadow, 1080), 21);
    EXPECT_EQ(KineticElementGroup::padding(std::nullopt, 1080), 4);
    // A negative radius must not eat into the base margin of 4.
    shadow.radiusFraction = -1;
    EXPECT_EQ(KineticElementGroup::padding(shadow, 1080), 4);
}

TEST(KineticElementGroup, SchedulesComeFromTheStaggerAndDroppedElementsKeepTheirSlots) {
    auto layout = testing::layoutOf("one wwwwwwww two", AnimationScope::word, testing::headlineStyle(0.08));
    ASSERT_EQ(layout.elements.size(), 3u);
    KineticStyle k = testing::styleWithIn(KineticPhase());
    k.scope = AnimationScope::word;
    k.stagger = Stagger(0.1, StaggerOrder::normal, 0, 0);
    // The expected schedules are worked out for all three words, so they can be matched by ordinal
    // once one word is gone.
    auto expected = KineticMath::schedule(3, 4, 1, 1, k.stagger, 0.25);

    auto all = KineticElementGroup::make(layout, k, 4, 30, 0.25);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->elements().size(), 3u);

    // Only the wide middle word's raster is over the limit.
    auto wordPixels = [&](size_t i) {
        // Slightly more than the real raster: the base margin takes 8 pixels of each dimension and
        // 10 are added here.
        const auto& f = layout.elements[i].fragments[0];
        return (f.spanX1 - f.spanX0 + 10) * (f.boxTopY - f.boxBottomY + 10);
    };
    KineticElementGroup::RasterLimits limits;
    // Halfway between the first word's size and the middle word's, so the first fits and the
    // middle does not; the next line makes sure the third fits too.
    limits.maxBitmapPixels = static_cast<int64_t>((wordPixels(0) + wordPixels(1)) / 2);
    ASSERT_LT(wordPixels(2), limits.maxBitmapPixels);
    auto group = KineticElementGroup::make(layout, k, 4, 30, 0.25, limits);
    ASSERT_TRUE(group);
    auto elements = group->elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].ordinal, 0);
    // The survivor keeps ordinal 2 and the third schedule. Renumbering would make the last word
    // enter in the dropped word's slot.
    EXPECT_EQ(elements[1].ordinal, 2);
    EXPECT_EQ(elements[0].schedule, expected[0]);
    EXPECT_EQ(elements[1].schedule, expected[2]);

    limits.maxBitmapPixels = 10;
    // When no element is left, make returns nothing rather than an empty group, and a layout
    // without elements is treated the same way.
    EXPECT_FALSE(KineticElementGroup::make(layout, k, 4, 30, 0.25, limits));
    KineticTextLayout::Result empty = layout;
    empty.elements.clear();
    EXPECT_FALSE(KineticElementGroup::make(empty, k, 4, 30, 0));
}

TEST(KineticElementGroup, StoresItsFrameRateOutsetAndPlates) {
    std::vector<EmphasisSpan> spans(1);
    spans[0].wordIndices = {1};
    spans[0].style.highlightColor = RGBAColor(1, 0.8, 0, 1);
    auto layout = testing::layoutOf("Big deal", AnimationScope::word, testing::headlineStyle(), spans);
    auto group = KineticElementGroup::make(layout, testing::styleWithIn(KineticPhase()), 2, 0, 0);
    ASSERT_TRUE(group);
    // A frame rate of 0 was passed in; it is raised to 1.
    EXPECT_EQ(group->fps(), 1);
    EXPECT_DOUBLE_EQ(group->clipOutset(), 0.08 * layout.pointSize);
    EXPECT_DOUBLE_EQ(group->canvasHeight(), 180);
    auto elements = group->elements();
    EXPECT_FALSE(elements[0].highlightRect);
    ASSERT_TRUE(elements[1].highlightRect);
    // The plate is the rest rectangle grown by 0.15 of the point size on every side. Its lower
    // left corner is exact, but its width only agrees to within a pixel.
    ImageRect expected = layout.elements[1].restRect.insetBy(-0.15 * layout.pointSize, -0.15 * layout.pointSize);
    EXPECT_DOUBLE_EQ(elements[1].highlightRect->minX, expected.minX);
    EXPECT_DOUBLE_EQ(elements[1].highlightRect->minY, expected.minY);
    EXPECT_NEAR(elements[1].highlightRect->width(), expected.width(), 1);
    EXPECT_EQ(elements[1].emphasisScale, 1);
}

// A document can ask for a shadow reaching far beyond any canvas; such
// fragments can't be made and the group holds nothing unbounded.
TEST(KineticElementGroup, HugeShadowsAndSizesAreDroppedNotAllocated) {
    CaptionStyle s = testing::headlineStyle();
    // A radius of 10 × 1080 = 10,800 pixels on each side would need a bitmap of more than 21,600
    // pixels square, even for one letter.
    s.textShadow = TextShadow(RGBAColor::black, 0.5, 10, {0, 0});
    auto layout = testing::layoutOf("Shadow", AnimationScope::word, s, {}, false, 1920, 1080);
    EXPECT_FALSE(KineticElementGroup::make(layout, testing::styleWithIn(KineticPhase()), 2, 30, 0));
    s.textShadow = TextShadow(RGBAColor::black, 0.5, 0.01, {0, 0.005});
    auto normal = KineticElementGroup::make(testing::layoutOf("Shadow", AnimationScope::word, s, {}, false, 1920, 1080),
                                            testing::styleWithIn(KineticPhase()), 2, 30, 0);
    ASSERT_TRUE(normal);
    EXPECT_LT(normal->rasterPixels(), 2'000'000);
}

TEST(KineticElementGroup, BitmapsOverTheLimitsAreLeftOut) {
    // A highlighted word broken over two lines: its plate covers both, each
    // fragment one.
    CaptionStyle s = testing::headlineStyle(0.1);
    // The lines get a quarter of 320 pixels, 80, which is too narrow for the first word and breaks
    // it.
    s.maxBarWidthFraction = 0.25;
    std::vector<EmphasisSpan> spans(1);
    spans[0].wordIndices = {0};
    spans[0].style.highlightColor = RGBAColor(1, 1, 0, 1);
    auto layout = testing::layoutOf("Unbreakableword next", AnimationScope::word, s, spans);
    const size_t pieces = layout.elements[0].fragments.size();
    ASSERT_GE(pieces, 2u);
    KineticStyle k = testing::styleWithIn(KineticPhase());
    auto full = KineticElementGroup::make(layout, k, 2, 30, 0);
    ASSERT_TRUE(full && full->elements()[0].highlightRect);
    const ImageRect plate = *full->elements()[0].highlightRect;
    double fragmentPixels = 0;
    for (const auto& f : layout.elements[0].fragments)
        fragmentPixels = std::max(fragmentPixels, (f.spanX1 - f.spanX0 + 10) * (f.boxTopY - f.boxBottomY + 10));
    // This gap is what lets a limit exclude the plate and still admit each fragment.
    ASSERT_LT(fragmentPixels, plate.width() * plate.height());

    KineticElementGroup::RasterLimits limits;
    limits.maxBitmapPixels = static_cast<int64_t>(fragmentPixels + 1);
    auto noPlate = KineticElementGroup::make(layout, k, 2, 30, 0, limits);
    ASSERT_TRUE(noPlate);
    // Losing the plate costs no text: the element keeps all its pieces.
    EXPECT_EQ(noPlate->elements()[0].fragmentCount, pieces);
    EXPECT_FALSE(noPlate->elements()[0].highlightRect);

    // The group's total: later bitmaps are dropped once it is reached.
    KineticElementGroup::RasterLimits total;
    // One pixel short of the full total, so at least one bitmap has to go. The first element is
    // still there because the budget is spent in order.
    total.maxGroupPixels = full->rasterPixels() - 1;
    auto partial = KineticElementGroup::make(layout, k, 2, 30, 0, total);
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->rasterPixels(), full->rasterPixels());
    EXPECT_EQ(partial->elements()[0].ordinal, 0);
}

TEST(KineticElementGroup, AWordIsRasterisedWithoutItsNeighbours) {
    auto layout = testing::layoutOf("ABC MID XYZ", AnimationScope::word);
    KineticTextLayout::Result middle = layout;
    // Only the middle word goes into the group, at its place in the full layout. Ink outside its
    // span would mean the raster was cut from the whole line.
    middle.elements = {layout.elements[1]};
    auto group = KineticElementGroup::make(middle, testing::styleWithIn(KineticPhase()), 2, 30, 0);
    ASSERT_TRUE(group);
    auto image = group->render(1.5);
    ASSERT_TRUE(image);
    Raster r = testing::renderCanvas(image);
    Raster bare = testing::renderCanvas(std::nullopt);
    const auto& f = layout.elements[1].fragments[0];
    int inked = 0;
    for (int v = 0; v < 180; ++v)
        for (int u = 0; u < 320; ++u)
            if (r.at(u, v) != bare.at(u, v)) {
                ++inked;
                // One pixel of slack on either side allows for antialiased edges.
                EXPECT_GE(u, std::floor(f.spanX0) - 1);
                EXPECT_LE(u, std::ceil(f.spanX1) + 1);
            }
    // Guards against passing with nothing drawn, when the bounds above would never be checked.
    EXPECT_GT(inked, 50);
}

// Groups are built on several threads at once (fonts, shaping, drawing and
// baking share the process's font machinery) and rendered from several
// threads at once; every one of them draws the same pixels.
TEST(KineticElementGroup, BuildsAndRendersConcurrently) {
    CardText card("Many threads, one look");
    card.shadow = TextShadow::standard();
    card.sizeFraction = 0.1;
    const KineticTextBlock reference(card, {0.5, 0.5}, 3, 320, 180, 30);
    ASSERT_TRUE(reference.group());
    // Drawn before any thread starts, as the result the others must match.
    const Raster expected = testing::renderCanvas(reference.group()->render(1.5));

    // Both vectors have their full size before the threads start, and each thread writes only its
    // own index, so no lock is needed.
    std::vector<Raster> built(4), rendered(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            KineticTextBlock block(card, {0.5, 0.5}, 3, 320, 180, 30);
            // If the block has no group the slot keeps its empty raster, and the comparison after
            // the join reports it.
            if (block.group()) built[i] = testing::renderCanvas(block.group()->render(1.5));
            rendered[i] = testing::renderCanvas(reference.group()->render(1.5));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(built[i], expected) << i;
        EXPECT_EQ(rendered[i], expected) << i;
    }
}

TEST(KineticTextBlock, MeasuresItsTextAndBuildsItsGroup) {
    CardText card("Title card\nsecond line");
    card.sizeFraction = 0.08;
    KineticTextBlock block(card, {0.5, 0.4}, 3, 320, 180, 30);
    ASSERT_TRUE(block.group());
    // The text has two lines of 0.08 × 180 = 14.4 pixels, so the height must exceed 28.8.
    EXPECT_GT(block.measuredHeight(), 2 * 0.08 * 180);

    // Empty text is no error: the block exists, without a group and with height 0.
    KineticTextBlock empty(CardText(""), {0.5, 0.5}, 3, 320, 180, 30);
    EXPECT_FALSE(empty.group());
    EXPECT_EQ(empty.measuredHeight(), 0);

    CaptionStyle style = KineticTextBlock::captionStyle(card, 320, 180);
    EXPECT_EQ(style.barColor, RGBAColor(0, 0, 0, 0));
    // What the card's width share leaves over is split between the two sides: (1 - 0.82) × 0.5 =
    // 0.09 each.
    EXPECT_DOUBLE_EQ(style.safeInsetFraction, (1 - 0.82) * 0.5);
    EXPECT_EQ(style.fontWeight, FontWeight::semibold);
    // A share above 1 would make the inset -0.2; it is held at 0.
    card.maxWidthFraction = 1.4;
    EXPECT_EQ(KineticTextBlock::captionStyle(card, 320, 180).safeInsetFraction, 0);
}

// A card's lines take up to its share of the canvas width on a canvas of
// either turn; a narrow card on a tall canvas once got a width below zero and
// drew nothing.
TEST(KineticTextBlock, ACardsLinesTakeItsShareOfTheWidthOnTallAndWideCanvases) {
    struct Case {
        double W, H, maxWidth;
    } cases[] = {{1080, 1920, 0.4}, {1080, 1920, 0.75}, {1080, 1920, 0.9}, {1920, 1080, 0.4}, {720, 720, 0.3}};
    for (const Case& c : cases) {
        CardText card("One screenshot, two boxes of it");
        card.sizeFraction = 0.03;
        card.maxWidthFraction = c.maxWidth;
        // The same steps a block takes, done by hand, so that the union of the lines can be
        // compared with the block's measured height below.
        const auto layout = KineticTextLayout::build(card.text, card.emphasis,
                                                     KineticTextBlock::captionStyle(card, c.W, c.H), card.kinetic.scope,
                                                     NormalizedPoint{0.5, 0.5}, false, c.W, c.H, card.alignment);
        ASSERT_TRUE(layout) << c.W << "x" << c.H << " " << c.maxWidth;
        const ImageRect u = KineticTextBlock::unionRect(*layout);
        const double pointSize = 0.03 * c.H;
        EXPECT_GT(u.width(), 0) << c.W << "x" << c.H << " " << c.maxWidth;
        // The share is of the width even on a tall canvas: 0.4 × 1080 = 432 pixels.
        EXPECT_LE(u.width(), c.maxWidth * c.W) << c.W << "x" << c.H << " " << c.maxWidth;
        // Wrapped at words, never a character a line: a few lines at most.
        EXPECT_LE(u.height(), 4 * 1.4 * pointSize) << c.W << "x" << c.H << " " << c.maxWidth;
        // The lines fill the share: the text's words do not fit a line
        // narrower than most of it.
        EXPECT_GT(u.width(), 0.5 * c.maxWidth * c.W) << c.W << "x" << c.H << " " << c.maxWidth;

        KineticTextBlock block(card, {0.5, 0.5}, 3, c.W, c.H, 30);
        ASSERT_TRUE(block.group()) << c.W << "x" << c.H << " " << c.maxWidth;
        EXPECT_NEAR(block.measuredHeight(), u.height(), 1e-9);
    }
    // On a canvas wider than tall the style is the one the card always had.
    CardText card("Wide");
    card.maxWidthFraction = 0.4;
    EXPECT_DOUBLE_EQ(KineticTextBlock::captionStyle(card, 1920, 1080).safeInsetFraction, 0.3);
    // On a tall canvas the inset is scaled by width over height: 0.3 × 1080 / 1920 = 0.16875.
    // Taken of the height 1920 that is 324 pixels a side, which leaves 432 of 1080.
    EXPECT_DOUBLE_EQ(KineticTextBlock::captionStyle(card, 1080, 1920).safeInsetFraction, 0.3 * 1080 / 1920);
}

}  // namespace
}  // namespace klipo
