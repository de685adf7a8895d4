/*
 * Checks the pure functions behind transitions: time to progress, progress to an eased or
 * spring-shaped value, and that value to pixel positions for wipes and pushes. Linear and cubic
 * timing stay between 0 and 1, but a spring can pass 1 or stop short of it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/camera/TransitionMath.hpp"

namespace klipo {
namespace {

using TransitionMath::WipeEdge;

TEST(TransitionMath, ProgressIsClampedAndTinyWindowsAreComplete) {
    EXPECT_EQ(TransitionMath::progress(0.5, 1, 2), 0);
    EXPECT_EQ(TransitionMath::progress(1.5, 1, 2), 0.5);
    EXPECT_EQ(TransitionMath::progress(3, 1, 2), 1);
    for (double t : {-5.0, 1.0, 9.0}) {
        // A window this short counts as finished even before its start, which avoids dividing by a
        // tiny, zero or negative length.
        EXPECT_EQ(TransitionMath::progress(t, 1, 1 + 1e-6), 1) << t;
        EXPECT_EQ(TransitionMath::progress(t, 1, 0.5), 1) << t;
    }
}

TEST(TransitionMath, EaseInOutCubicValues) {
    // The first half is 4p³, so 0.25 gives 4 · 0.015625 = 0.0625; the second half mirrors it, so
    // 0.75 gives 1 − 0.0625.
    struct Case {
        double p, expected;
    } cases[] = {{0, 0}, {0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1, 1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TransitionMath::easeInOutCubic(c.p), c.expected) << c.p;
}

TEST(TransitionMath, EasedProgressFollowsTheTiming) {
    using Kind = TransitionTimingSpec::Kind;
    // With no timing given, the cubic curve applies.
    EXPECT_DOUBLE_EQ(TransitionMath::easedProgress(1.25, 1, 2, std::nullopt), 0.0625);
    EXPECT_DOUBLE_EQ(TransitionMath::easedProgress(1.25, 1, 2, TransitionTimingSpec(Kind::linear, 9, 9)), 0.25);

    // A spring ignores its response here and does not end exactly at 1.
    TransitionTimingSpec critical(Kind::spring, 3.0, 1.0);
    EXPECT_NEAR(TransitionMath::springProgress(1, 1), 0.9685, 1e-4);
    EXPECT_EQ(TransitionMath::easedProgress(2, 1, 2, critical), TransitionMath::springProgress(1, 1));
    // Time is clamped before the spring is evaluated, so long after the window the value stays at
    // about 0.9685.
    EXPECT_EQ(TransitionMath::easedProgress(7, 1, 2, critical), TransitionMath::springProgress(1, 1));

    TransitionTimingSpec defaultSpring(Kind::spring, std::nullopt, std::nullopt);
    // The default spring is underdamped: it is above 1 at three quarters of the window and still
    // slightly above at its end.
    EXPECT_NEAR(TransitionMath::easedProgress(1.75, 1, 2, defaultSpring), 1.0145, 1e-4);
    EXPECT_NEAR(TransitionMath::easedProgress(2, 1, 2, defaultSpring), 1.0083, 1e-4);
    EXPECT_EQ(TransitionMath::springProgress(0, 0.8), 0);
    EXPECT_EQ(TransitionMath::springProgress(-1, 0.8), 0);
    // Overdamped shapes rise without overshoot.
    EXPECT_LT(TransitionMath::springProgress(1, 2), 1);
    EXPECT_GT(TransitionMath::springProgress(1, 2), TransitionMath::springProgress(0.5, 2));
}

TEST(TransitionMath, SpringSettleDurations) {
    struct Case {
        double response, damping, expected;
    } cases[] = {
        {0.5, 0.8, 0.5270}, {0.6, 1.0, 0.5060}, {0.35, 0.9, 0.3279}, {0.5, 0.65, 0.6487}, {0.5, 2.0, 1.5735},
        {0.01, 0.8, 0.0527},  // response floored at 0.05
        {0.5, 0.0, 8.4325},   // damping floored at 0.05
    };
    // Below critical damping the time is 5.2983 / (damping · 2π / response): for 0.5 and 0.8 that
    // is 5.2983 / 10.053 = 0.5270.
    for (const Case& c : cases)
        EXPECT_NEAR(TransitionMath::springSettleDuration(c.response, c.damping), c.expected, 1e-4)
            << c.response << " " << c.damping;
    // Above critical damping the slower of two decay rates decides, ζ − √(ζ² − 1), here 2 − √3;
    // this is why more damping takes longer.
    EXPECT_DOUBLE_EQ(TransitionMath::springSettleDuration(1, 2),
                     5.298317366548036 / (2 * 3.141592653589793 * (2 - std::sqrt(3.0))));
}

TEST(TransitionMath, WipeEdgeAndPushOffsets) {
    WipeEdge mid = TransitionMath::wipeEdge(0.5, 1920);
    EXPECT_NEAR(mid.x0, 844.8, 1e-9);
    EXPECT_NEAR(mid.x1, 1075.2, 1e-9);
    // The soft band is 12 percent of the width and starts and ends wholly outside the frame, so
    // progress 0 and 1 show one picture each. At 0.5 on 1920 it has moved 1075.2 from -230.4, to
    // 844.8.
    EXPECT_EQ(TransitionMath::wipeEdge(0, 100), (WipeEdge{-12, 0}));
    EXPECT_EQ(TransitionMath::wipeEdge(1, 100), (WipeEdge{100, 112}));

    auto push = TransitionMath::pushOffsets(0.25, 1000);
    // The offsets stay one full width apart, so the two pictures meet without a gap or overlap.
    EXPECT_EQ(push.outgoingDx, -250);
    EXPECT_EQ(push.incomingDx, 750);
}

}  // namespace
}  // namespace klipo
