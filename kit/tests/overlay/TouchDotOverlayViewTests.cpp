#include <gtest/gtest.h>

#include <numbers>

#include "kit/overlay/TouchDotOverlayView.hpp"
#include "kit/tests/doubles/DriverRig.hpp"

namespace klipo {
namespace {

using View = TouchDotOverlayView;
constexpr double eps = 1e-9;
const LogicalSize phone{390, 844};
const LogicalRect target{20, 300, 100, 44};
constexpr RGBAColor magenta{1, 0, 1, 1};

void expectNear(ViewPoint actual, ViewPoint expected) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
}

TEST(TouchDotOverlayView, SwipePathsCrossFixedStretches) {
    struct Case {
        SwipeDirection direction;
        ViewPoint start, end;
    } cases[] = {
        {SwipeDirection::left, {312, 322}, {124.8, 322}},
        {SwipeDirection::right, {78, 322}, {265.2, 322}},
        {SwipeDirection::up, {70, 624.56}, {70, 253.2}},
        {SwipeDirection::down, {70, 253.2}, {70, 590.8}},
    };
    for (const Case& c : cases) {
        View::SwipePath path = View::swipePath(c.direction, target, phone);
        expectNear(path.start, c.start);
        expectNear(path.end, c.end);
    }
}

TEST(TouchDotOverlayView, PulseGreyOscillatesSixTimesASecond) {
    EXPECT_NEAR(View::pulseGrey(0), 0.07, eps);
    EXPECT_NEAR(View::pulseGrey(1.0 / 24), 0.09, eps);
    EXPECT_NEAR(View::pulseGrey(3.0 / 24), 0.05, eps);
    EXPECT_NEAR(View::pulseGrey(800'000'000.0 + 1.0 / 6), View::pulseGrey(800'000'000.0), 1e-6);
}

// A runtime stopped at chosen moments of a flow, for the overlay to draw.
struct Stage {
    DriverRig rig;
    Task task;

    explicit Stage(std::vector<Step> steps) : rig(std::move(steps)) {
        rig.store.report("a", target);
        task = rig.runtime->run();
        task.start();
    }
    OverlayDrawList at(std::int64_t ms, bool shows = true) {
        rig.time.runUntil(ms);
        return View::body(*rig.runtime, rig.store, shows, phone, false);
    }
};

TEST(TouchDotOverlayView, CornerSquaresAndFlash) {
    Stage stage({makeStep(1, Interaction::tap, "a", 0, 300)});
    OverlayDrawList flash = stage.at(0);
    EXPECT_EQ(flash.pulseSquare, (LogicalRect{0, 836, 8, 8}));
    EXPECT_EQ(flash.syncFlash, (FilledRect{{0, 0, 390, 844}, magenta}));
    EXPECT_FALSE(flash.markBlip);

    OverlayDrawList blip = stage.at(60 + 150 + 110);  // the action
    EXPECT_EQ(blip.markBlip, (FilledRect{{0, 828, 16, 16}, magenta}));
    EXPECT_FALSE(blip.syncFlash);
    EXPECT_EQ(stage.at(60 + 150 + 110, false).markBlip, blip.markBlip);
}

TEST(TouchDotOverlayView, FlashAndBlipTogether) {
    // Without dwells the closing flash starts as the last action blips.
    Stage stage({makeStep(1, Interaction::tap, "a", 0, 0)});
    OverlayDrawList both = stage.at(60 + 150);
    EXPECT_TRUE(both.syncFlash && both.markBlip);
}

TEST(TouchDotOverlayView, IndicatorFollowsTheStepKind) {
    Step swipe = makeStep(2, Interaction::swipe, "a", 0, 0);
    swipe.direction = SwipeDirection::up;
    Stage stage({makeStep(1, Interaction::tap, "a", 0, 0), swipe, makeStep(3, Interaction::longPress, "a", 0, 400)});

    OverlayDrawList tap = stage.at(100);  // pressing
    ASSERT_TRUE(tap.indicator);
    ASSERT_TRUE(std::holds_alternative<TouchDot>(tap.indicator->look));
    EXPECT_EQ(std::get<TouchDot>(tap.indicator->look), TouchDot::look(true, 60, false));
    EXPECT_EQ(tap.indicator->center, (ViewPoint{70, 322}));
    EXPECT_EQ(tap.indicator->identity, "a");
    EXPECT_EQ(tap.indicator->transition, (IndicatorTransition{1.25, 1.55}));
    EXPECT_FALSE(stage.at(100, false).indicator);

    OverlayDrawList trail = stage.at(300);  // the swipe springs (the value is already 1)
    ASSERT_TRUE(trail.indicator);
    ASSERT_TRUE(std::holds_alternative<SwipeComet>(trail.indicator->look));
    const auto& comet = std::get<SwipeComet>(trail.indicator->look);
    EXPECT_EQ(comet.canvas, phone);
    EXPECT_EQ(comet.beads.front().center, (ViewPoint{70, 0.74 * 844}));
    expectNear(comet.beads.back().center, {70, 0.30 * 844});
    EXPECT_FALSE(trail.indicator->identity);
    EXPECT_FALSE(trail.indicator->transition);

    // Swipe: 620 ms motion from 210 then 200 ms of blip; the long press starts at 1030.
    OverlayDrawList hold = stage.at(1030);
    ASSERT_TRUE(hold.indicator);
    ASSERT_TRUE(std::holds_alternative<LongPressDot>(hold.indicator->look));
    EXPECT_EQ(std::get<LongPressDot>(hold.indicator->look), LongPressDot::look(1, 56, 74));
    EXPECT_EQ(hold.indicator->identity, "a");
}

TEST(TouchDotOverlayView, NoIndicatorWithoutTargetTouchOrRectangle) {
    Stage stage({makeStep(1, Interaction::tap, "a", 400, 0), makeStep(2, Interaction::tap, "nowhere", 0, 0)});
    EXPECT_FALSE(stage.at(60).indicator);   // target set, dot not shown yet
    EXPECT_TRUE(stage.at(140).indicator);   // shown after the 80 ms lead-in
    EXPECT_FALSE(stage.at(700).indicator);  // the second target has no rectangle
    stage.rig.time.runUntilIdle();
    EXPECT_FALSE(View::body(*stage.rig.runtime, stage.rig.store, true, phone, false).indicator);  // no target
}

TEST(TouchDotOverlayView, SegmentTargetsSitOnTheirSlice) {
    Stage stage({makeStep(1, Interaction::tap, "tab.2", 0, 0)});
    stage.rig.store.report("tabs", {0, 800, 390, 80});
    stage.rig.store.registerSegment("tab.2", "tabs", 2, 3);
    OverlayDrawList list = stage.at(100);
    ASSERT_TRUE(list.indicator);
    EXPECT_EQ(list.indicator->center, (ViewPoint{325, 840}));
}

}  // namespace
}  // namespace klipo
