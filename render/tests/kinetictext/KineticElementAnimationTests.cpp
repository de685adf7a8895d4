/*
 * Checks what an element group draws at time u as its elements enter, rest, wobble and leave.
 * groupOf builds a four-second group from a style, and extentAt reduces a rendered frame to its
 * rectangle, so most checks compare positions against the rest position at u = 2. With styleWithIn
 * the entry takes one second: u below 0 shows the pure phase state, 0.5 its midpoint, and the exit
 * fade fills the last second. Lengths given as fractions are of the canvas height, 180 pixels
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/kinetictext/KineticElementGroup.hpp"
#include "render/tests/kinetictext/KineticTesting.hpp"

namespace klipo {
namespace {

using testing::layoutOf;
using testing::styleWithIn;

// The result is optional and callers dereference it unchecked, so the text and style passed must
// yield a group.
std::optional<KineticElementGroup> groupOf(const KineticStyle& k, std::string_view text = "Kinetic",
                                           AnimationScope scope = AnimationScope::block, double fps = 30) {
    return KineticElementGroup::make(layoutOf(text, scope), k, 4, fps, 0);
}

// A frame with no image and an image with an empty extent both come back as an empty rectangle;
// tests that must tell them apart call render themselves.
ImageRect extentAt(const KineticElementGroup& g, double u) {
    auto image = g.render(u);
    return image ? image->extent() : ImageRect::empty();
}

// Opacity 0 yields no image at all rather than a transparent one.
TEST(KineticElementAnimation, BeforeItsEntryAnElementShowsThePhaseState) {
    KineticPhase hidden;
    hidden.opacity = 0;
    EXPECT_FALSE(groupOf(styleWithIn(hidden))->render(-0.5));

    // Image y grows upward, so an offset of +0.2 lowers the element by 0.2 × 180 = 36 pixels; x
    // must stay put.
    KineticPhase below;
    below.offset = {0, 0.2};
    auto g = groupOf(styleWithIn(below));
    ImageRect rest = extentAt(*g, 2), before = extentAt(*g, -0.5);
    EXPECT_NEAR(before.minY, rest.minY - 0.2 * 180, 1e-6);
    EXPECT_NEAR(before.minX, rest.minX, 1e-9);
    // Halfway through the linear entry it is halfway there.
    EXPECT_NEAR(extentAt(*g, 0.5).minY, rest.minY - 0.1 * 180, 1e-6);
}

// A phase without length has no state in between. The entry's opacity 0 is therefore never seen,
// not even at u = -1, while the exit switches exactly at the end: 3.999 still draws and 4 does
// not.
TEST(KineticElementAnimation, ZeroLengthPhasesJump) {
    KineticStyle k;
    k.inPhase.opacity = 0;  // duration 0: at rest from the start
    k.outPhase.opacity = 0;
    k.outPhase.durationSec = 0;
    auto g = groupOf(k);
    EXPECT_TRUE(g->render(-1));
    EXPECT_TRUE(g->render(3.999));
    EXPECT_FALSE(g->render(4));  // the exit's state at once
}

// The curve dips to roughly -0.26 at u = 0.1, which takes the opacity below zero; that must count
// as hidden. By 0.9 the curve is well above zero again.
TEST(KineticElementAnimation, OvershootBelowZeroHidesTheElement) {
    KineticPhase in;
    in.opacity = 0;
    in.curve = TimingCurve::bezier(0.5, -1.5, 0.5, 1);
    auto g = groupOf(styleWithIn(in));
    EXPECT_FALSE(g->render(0.1));
    EXPECT_TRUE(g->render(0.9));
}

// Unlike opacity 0, scale 0 still gives an image: under 4 pixels wide and centred where the
// element rests.
TEST(KineticElementAnimation, ScaleZeroIsTinyButDrawn) {
    KineticPhase in;
    in.scale = 0;
    auto g = groupOf(styleWithIn(in));
    ImageRect tiny = extentAt(*g, -1), rest = extentAt(*g, 2);
    ASSERT_FALSE(g->render(-1) == std::nullopt);
    EXPECT_LT(tiny.width(), 4);
    EXPECT_NEAR(tiny.midX(), rest.midX(), 1);
}

// Tracking of 0.5 em is drawn as a horizontal stretch by 1 + 0.5 = 1.5, so the height is
// untouched.
TEST(KineticElementAnimation, TrackingWidensEachElementAboutItsPivot) {
    KineticPhase in;
    in.trackingEm = 0.5;
    auto layout = layoutOf("Tracking", AnimationScope::word);
    auto g = KineticElementGroup::make(layout, styleWithIn(in, AnimationScope::word), 4, 30, 0);
    ImageRect rest = extentAt(*g, 2), widened = extentAt(*g, -1);
    EXPECT_NEAR(widened.width(), 1.5 * rest.width(), 1e-6);
    EXPECT_DOUBLE_EQ(widened.height(), rest.height());
    // The stretch is about the pivot, not the centre of the ink, so the centre's distance from the
    // pivot grows by the same 1.5.
    double pivot = layout.elements[0].pivot.x;
    EXPECT_NEAR(widened.midX() - pivot, 1.5 * (rest.midX() - pivot), 1e-6);
}

TEST(KineticElementAnimation, MotionBlurBelowThreeQuartersOfAPixelIsSkippedAndCapped) {
    // Linear entry over 1 s from 0.01 H to the right: velocity 1.8 px/s.
    KineticPhase in;
    in.offset = {0.01, 0};
    // Each call writes the strength into the shared phase and builds a new group. At one frame per
    // second even this slow move covers enough distance per frame to cross the blur threshold.
    auto slow = [&](double strength) {
        in.motionBlur = strength;
        return groupOf(styleWithIn(in), "Blur", AnimationScope::block, 1);
    };
    ImageRect plain = extentAt(*slow(0), 0.5);
    // length = strength × 1.8 × 0.5 / fps(1)
    EXPECT_EQ(extentAt(*slow(0.74 / 0.9), 0.5), plain);
    // The strengths are divided by 0.9 = 1.8 × 0.5, so the lengths come to 0.74 and 0.76 pixels,
    // either side of the 0.75 limit.
    EXPECT_NE(extentAt(*slow(0.76 / 0.9), 0.5), plain);
    // A very fast element blurs by at most 0.08 H.
    ImageRect capped = extentAt(*slow(1e6), 0.5);
    // The cap is 0.08 × 180 = 14.4 pixels on each side, with 4 pixels of slack.
    EXPECT_LE(capped.width() - plain.width(), 2 * 0.08 * 180 + 4);
}

// Below 0.05 degrees the frame has exactly the rest extent; 0.05 itself already tilts.
TEST(KineticElementAnimation, TiltsFromFivehundredthsOfADegree) {
    auto tilted = [](double degrees) {
        KineticPhase in;
        in.rotationDeg = {degrees, 0, 0};
        return extentAt(*groupOf(styleWithIn(in)), -1);
    };
    ImageRect rest = extentAt(*groupOf(styleWithIn(KineticPhase())), 2);
    EXPECT_EQ(tilted(0.04), rest);
    EXPECT_NE(tilted(0.05), rest);
    EXPECT_NE(tilted(40), rest);
}

// At u = -1 the offset puts the element 0.3 × 180 = 54 pixels low, wholly outside its window. The
// window is the rest rectangle grown by clipOutset, hence the negative insets. One block must give
// the same result for all three masks.
TEST(KineticElementAnimation, ClipRevealsTheElementInsideItsRestRectangle) {
    for (ClipMask mask : {ClipMask::line, ClipMask::word, ClipMask::element}) {
        KineticPhase in;
        in.offset = {0, 0.3};
        in.clipToBounds = mask;
        auto layout = layoutOf("Reveal", AnimationScope::block);
        auto g = KineticElementGroup::make(layout, styleWithIn(in), 4, 30, 0);
        auto hidden = g->render(-1);
        ASSERT_TRUE(hidden);  // drawn, but nothing shows
        EXPECT_TRUE(hidden->extent().isEmpty());
        ImageRect window = layout.elements[0].restRect.insetBy(-g->clipOutset(), -g->clipOutset());
        ImageRect half = extentAt(*g, 0.5);
        EXPECT_GE(half.minY, window.minY - 1e-9);
        EXPECT_LE(half.maxY, window.maxY + 1e-9);
    }
}

TEST(KineticElementAnimation, ColourAnimatedElementsBlendFromThePhaseColour) {
    KineticPhase in;
    in.color = RGBAColor(1, 0, 0, 1);
    auto layout = layoutOf("I", AnimationScope::block, testing::headlineStyle(0.5), {}, true);
    auto g = KineticElementGroup::make(layout, styleWithIn(in), 4, 30, 0);
    ASSERT_TRUE(g && g->colorAnimated());
    const auto& box = layout.elements[0].restRect;
    // The middle of the rest rectangle of an "I" lies on its stroke. Raster rows run downward
    // while image y runs upward, so the row is 180 minus y.
    int u = int(box.midX()), v = 180 - int(box.midY());
    auto colourAt = [&](double t) { return testing::renderCanvas(g->render(t)).at(u, v); };
    EXPECT_TRUE(testing::pixelsNear(colourAt(-1), 0xFFFF0000u, 1));
    // Halfway from red to white, green and blue have reached 0x80.
    EXPECT_TRUE(testing::pixelsNear(colourAt(0.5), 0xFFFF8080u, 1));
    EXPECT_TRUE(testing::pixelsNear(colourAt(2), 0xFFFFFFFFu, 1));

    // Elements without a phase colour are tinted with their rest colour.
    KineticStyle outOnly;
    outOnly.outPhase.color = RGBAColor(0, 0, 1, 1);
    outOnly.outPhase.durationSec = 1;
    CaptionStyle green = testing::headlineStyle(0.5);
    green.textColor = RGBAColor(0, 1, 0, 1);
    auto greenLayout = layoutOf("I", AnimationScope::block, green, {}, true);
    auto tinted = KineticElementGroup::make(greenLayout, outOnly, 4, 30, 0);
    EXPECT_TRUE(testing::pixelsNear(testing::renderCanvas(tinted->render(1)).at(u, v), 0xFF00FF00u, 1));
}

TEST(KineticElementAnimation, IdleWobbleStaysSmallAndIndependentPerElement) {
    KineticStyle k = styleWithIn(KineticPhase(), AnimationScope::word);
    k.inPhase.durationSec = 0.5;
    k.outPhase.durationSec = 0.5;
    k.idle = IdlePhase(IdlePhase::Target::position, 0.01, 2, 7);
    auto layout = layoutOf("ab cd", AnimationScope::word);
    auto g = KineticElementGroup::make(layout, k, 4, 30, 0);
    KineticStyle still = k;
    still.idle.reset();
    auto s = KineticElementGroup::make(layout, still, 4, 30, 0);
    // Before the entry the envelope is zero: no wobble.
    EXPECT_EQ(extentAt(*g, -1), extentAt(*s, -1));
    bool moved = false;
    // The samples stay between the end of the entry at 0.5 and the start of the exit at 3.5. The
    // wobble may shift an edge by at most 0.01 × 180 = 1.8 pixels.
    for (double u = 0.6; u < 3.4; u += 0.37) {
        ImageRect a = extentAt(*g, u), b = extentAt(*s, u);
        EXPECT_LE(std::fabs(a.minX - b.minX), 0.01 * 180 + 1e-9);
        EXPECT_LE(std::fabs(a.minY - b.minY), 0.01 * 180 + 1e-9);
        moved |= a != b;
    }
    // Without this the bounds above would also hold for a group that never wobbles.
    EXPECT_TRUE(moved);
    double n0 = KineticMath::lattice(7, 0, 2 * 1.5), n4 = KineticMath::lattice(7, 4, 2 * 1.5);
    EXPECT_NE(n0, n4);
}

}  // namespace
}  // namespace klipo
