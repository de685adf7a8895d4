#include <gtest/gtest.h>

#include "kit/overlay/TouchIndicators.hpp"

namespace klipo {
namespace {

constexpr double eps = 1e-12;

TEST(TouchDot, RestPressAndRipple) {
    TouchDot rest = TouchDot::look(false, 60, false);
    EXPECT_EQ(touchDotFrame, 92);
    EXPECT_EQ(rest.pad.pad, (FrostedPad{60, 0.55, 0.24}));
    EXPECT_EQ(rest.pad.pad.gradientEndRadius(), 30);
    EXPECT_EQ(rest.pad.scale, 1.0);
    EXPECT_NEAR(rest.ring.diameter * rest.ring.scale, 51, eps);  // inside the pad's edge
    EXPECT_EQ(rest.ring.opacity, 0.7);
    EXPECT_EQ(rest.ring.lineWidth, 2.5);
    EXPECT_EQ(rest.ring.shadow, (DropShadow{black(0.35), 2, {}}));
    EXPECT_EQ(rest.pad.nearShadow, (DropShadow{black(0.22), 2.5, {0, 1}}));
    EXPECT_EQ(rest.pad.farShadow, (DropShadow{black(0.16), 8, {0, 3}}));

    TouchDot pressed = TouchDot::look(true, 60, false);
    EXPECT_NEAR(pressed.pad.pad.diameter * pressed.pad.scale, 52.8, eps);

    TouchDot rippled = TouchDot::look(true, 60, true);
    EXPECT_NEAR(rippled.ring.diameter * rippled.ring.scale, 114, eps);
    EXPECT_EQ(rippled.ring.opacity, 0.0);
}

TEST(LongPressDot, HoldClosesTheRingAndGlowsAtTheEnd) {
    LongPressDot at91 = LongPressDot::look(0.91, 56, 74);
    EXPECT_NEAR(at91.pad.glow, 0.5, eps);
    EXPECT_NEAR(at91.pad.glowShadow.radius, 7, eps);
    EXPECT_NEAR(at91.pad.glowShadow.color.a, 0.25, eps);
    EXPECT_EQ(at91.pad.glowShadow.color.r, 1.0);
    EXPECT_NEAR(at91.ring.scale, 0.6178, eps);
    EXPECT_NEAR(at91.ring.lineWidth, 4.32, eps);
    EXPECT_NEAR(at91.pad.scale, 0.8908, eps);
    EXPECT_EQ(at91.pad.pad, (FrostedPad{56, 0.58, 0.26}));
    EXPECT_EQ(at91.ring.diameter, 74);

    LongPressDot start = LongPressDot::look(0, 56, 74);
    EXPECT_EQ(start.pad.glow, 0.0);
    EXPECT_EQ(start.ring.lineWidth, 2.5);
    EXPECT_EQ(LongPressDot::look(0.82, 56, 74).pad.glow, 0.0);

    LongPressDot end = LongPressDot::look(1, 56, 74);
    EXPECT_NEAR(end.ring.diameter * end.ring.scale, 42.92, eps);
    EXPECT_EQ(end.ring.lineWidth, 4.5);
    EXPECT_NEAR(end.pad.glow, 1, eps);

    EXPECT_EQ(LongPressDot::look(-0.5, 56, 74), start);
    EXPECT_EQ(LongPressDot::look(1.7, 56, 74), end);
}

TEST(SwipeComet, BeadsSpreadFromTheStartToTheHead) {
    const ViewPoint start{312, 322}, end{124.8, 322};
    SwipeComet half = SwipeComet::look(0.5, start, end, {390, 844}, 22, 1.1, 30);
    ASSERT_EQ(half.beads.size(), 31u);
    const auto& head = half.beads.back();
    EXPECT_NEAR(head.center.x, (312 + 124.8) / 2, eps);
    EXPECT_NEAR(head.diameter, 34.1, eps);
    EXPECT_EQ(head.opacity, 0.96);
    EXPECT_EQ(head.fill, white(0.96));
    EXPECT_EQ(head.shadow, (DropShadow{black(0.22), 6, {0, 2}}));
    const auto& quarter = half.beads[15];
    EXPECT_NEAR(quarter.center.x, 312 + 0.25 * (124.8 - 312), eps);
    EXPECT_EQ(quarter.center.y, 322);
    EXPECT_NEAR(quarter.diameter, 28.05, eps);
    EXPECT_NEAR(quarter.opacity, 0.575, eps);
    EXPECT_EQ(quarter.fill, white(0.85));
    EXPECT_EQ(quarter.shadow.color.a, 0.0);
    EXPECT_EQ(half.beads.front().center, start);
    EXPECT_NEAR(half.beads.front().opacity, 0.35, eps);

    SwipeComet rest = SwipeComet::look(0, start, end, {390, 844}, 22, 1.1, 30);
    for (const auto& bead : rest.beads) {
        EXPECT_EQ(bead.center, start);
        EXPECT_EQ(bead.diameter, 22);
    }
    EXPECT_NEAR(SwipeComet::look(1, start, end, {390, 844}, 22, 1.1, 30).beads.back().diameter, 46.2, eps);
    // Beads never shrink below 2 points.
    EXPECT_EQ(SwipeComet::look(1, start, end, {390, 844}, 1, -1, 30).beads.back().diameter, 2);
    EXPECT_TRUE(SwipeComet::look(0.5, start, end, {390, 844}, 22, 1.1, 0).beads.empty());
}

}  // namespace
}  // namespace klipo
