/*
 * Checks the pure rules behind a step: how its dwells split into waits and which kind of step it
 * is. No clock or runtime takes part, so the extremes of the integer range can be tried directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kit/driver/StepPlan.hpp"
#include "kit/tests/doubles/DriverRig.hpp"

namespace klipo {
namespace {

constexpr auto big = std::numeric_limits<std::int64_t>::max();
constexpr auto small = std::numeric_limits<std::int64_t>::min();

// For 400/300 the last 320 ms before the press show the dot and the other 80 are lead-in. Of the
// 300 after, at most 240 show the dot and 110 form the gap; the hold is capped at 700. Negative
// values pass through, except that the lead-in stays at 0.
TEST(StepTimings, FollowTheDwells) {
    struct Case {
        std::int64_t before, after;
        StepTimings expected;  // leadIn, visibleBefore, visibleAfter, releaseGap, hold, commandMotion
    } cases[] = {
        {0, 0, {0, 0, 0, 0, 0, 620}},
        {400, 300, {80, 320, 240, 110, 700, 620}},
        {320, 50, {0, 320, 50, 50, 370, 620}},
        {-100, -50, {0, -100, -50, -50, -150, 620}},
        {big, big, {big - 320, 320, 240, 110, 700, 620}},
        {small, small, {0, small, small, small, small, 620}},  // the sum saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepTimings::of(makeStep(1, Interaction::tap, "a", c.before, c.after)), c.expected)
            << c.before << "/" << c.after;
}

TEST(StepPlan, DifferencesSaturate) {
    EXPECT_EQ(StepPlan::minus(small, 200), small);
    EXPECT_EQ(StepPlan::minus(big, -1), big);
    EXPECT_EQ(StepPlan::minus(50, 67), -17);
}

// The command scroll registration matters for the scroll interaction alone; others keep their kind
// under it.
TEST(StepPlan, KindFollowsInteractionAndRegistration) {
    using R = ActionRegistry::Registration;
    for (Interaction i : allInteractions) {
        StepKind expected = i == Interaction::longPress                                ? StepKind::longPress
                            : i == Interaction::swipe || i == Interaction::scroll ? StepKind::swipe
                                                                                   : StepKind::press;
        EXPECT_EQ(StepPlan::kind(makeStep(1, i, "a"), R::none), expected) << rawValue(i);
        EXPECT_EQ(StepPlan::kind(makeStep(1, i, "a"), R::other), expected) << rawValue(i);
        EXPECT_EQ(StepPlan::kind(makeStep(1, i, "a"), R::commandScroll),
                  i == Interaction::scroll ? StepKind::commandScroll : expected)
            << rawValue(i);
    }
}

}  // namespace
}  // namespace klipo
