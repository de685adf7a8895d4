/*
 * Plays flows through a rig of doubles on virtual time and compares what comes out, down to the
 * millisecond. Each test sets up the rig's steps, registry, store, handshake or go signal before
 * the run, since the run reads them as it goes. The outcome is then read from three records: the
 * field changes with their transactions, the calls that reached the action registry, and the marks
 * in the done report. Expected times are built up from the 60 ms at which the first step starts.
 * Tests that stop partway start the task and move the clock themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tests/doubles/DriverRig.hpp"

namespace klipo {
namespace {

using F = DriverField;
using T = Transaction;
using Change = DriverRig::Change;
constexpr auto commandScroll = ActionRegistry::Registration::commandScroll;

// Go is at 0 and the opening flash holds 60 ms, so the first step starts here.
constexpr std::int64_t firstStepMs = 60;

// The closing flash starts in the same instant the opening one ends, so 60 appears twice. The
// flow's end is taken after the closing flash: 120 − 60 leaves 60 even with no step between.
TEST(DriverRuntime, EmptyFlowFlashesTwiceAndReportsNoMarks) {
    DriverRig rig;
    DoneReport report = rig.run();

    EXPECT_EQ(rig.handshake.readyAtMs, std::vector<std::int64_t>{0});
    EXPECT_TRUE(report.steps.empty());
    EXPECT_EQ(ms(report.flowStart), 60);
    EXPECT_EQ(ms(report.flowEnd) - ms(report.flowStart), 60);
    std::vector<Change> expected = {{0, F::syncFlash, "true", T::plain()},
                                    {60, F::syncFlash, "false", T::plain()},
                                    {60, F::syncFlash, "true", T::plain()},
                                    {120, F::syncFlash, "false", T::plain()}};
    EXPECT_EQ(rig.changes, expected);
    EXPECT_TRUE(rig.log.lines.empty());
}

TEST(DriverRuntime, GeometryNeverGivenReportsScaleOneAndZeroSize) {
    DriverRig rig;
    DoneReport report = rig.run();
    // Both fields are optional; the assertion stops the test before an absent one is dereferenced
    // below.
    ASSERT_TRUE(report.displayScale && report.logicalSize);
    EXPECT_EQ(*report.displayScale, 1.0);
    EXPECT_EQ(*report.logicalSize, (LogicalSize{0, 0}));
}

// Size and scale are compared separately. The repeated call records nothing, and the rotated one
// records the size alone because the scale is still 3. The report then carries the latest pair,
// not the first.
TEST(DriverRuntime, GeometryNotifiesOnlyOnChangeAndReachesTheReport) {
    DriverRig rig;
    rig.runtime->updateGeometry({390, 844}, 3.0);
    rig.runtime->updateGeometry({390, 844}, 3.0);
    rig.runtime->updateGeometry({844, 390}, 3.0);
    std::vector<Change> expected = {{0, F::logicalSize, "390x844", T::plain()},
                                    {0, F::displayScale, "3", T::plain()},
                                    {0, F::logicalSize, "844x390", T::plain()}};
    EXPECT_EQ(rig.changes, expected);

    DoneReport report = rig.run();
    EXPECT_EQ(*report.displayScale, 3.0);
    EXPECT_EQ(*report.logicalSize, (LogicalSize{844, 390}));
}

// The signal is noticed at the first check at or after its appearance, not when it appears. At 200
// ms it is missed by the check at 160 and found at 240, so the flow starts at 240 + 60 = 300. A
// signal at exactly 80 is found by the check at 80.
TEST(DriverRuntime, GoFileIsLookedForAtOnceThenEvery80Ms) {
    struct Case {
        std::optional<std::int64_t> appearsAtMs;
        std::vector<std::int64_t> checks;
    } cases[] = {{0, {0}}, {200, {0, 80, 160, 240}}, {80, {0, 80}}};
    for (const Case& c : cases) {
        DriverRig rig;
        rig.go.appearsAtMs = c.appearsAtMs;
        DoneReport report = rig.run();
        EXPECT_EQ(rig.go.checksAtMs, c.checks);
        EXPECT_EQ(ms(report.flowStart), c.checks.back() + 60);
    }
}

TEST(DriverRuntime, WithoutGoTheRunWaitsWithoutEnd) {
    DriverRig rig;
    rig.go.appearsAtMs = std::nullopt;
    Task task = rig.runtime->run();
    task.start();
    // The clock is given a fixed end because each failed check posts the next one, so the queue
    // would not empty by itself.
    rig.time.runUntil(60 * 60 * 1000);
    EXPECT_FALSE(task.done());
    // One hour is 3,600,000 ms, which makes 45,000 intervals of 80 ms; the check at time 0 adds
    // one, giving 45,001.
    EXPECT_EQ(rig.go.checksAtMs.size(), 60u * 60u * 1000u / 80u + 1u);
    // Even the opening flash waits for the go signal.
    EXPECT_TRUE(rig.changes.empty());
}

// Since 7 leaves 1 when divided by 3, the indexes run 0, 1, 2, 0, 1, 2 and each is shared by eight
// steps. The expected order is s0, s3, s6 and so on, then s1, s4, then s2, s5. Calls and marks are
// both checked, so the report has to follow the order played.
TEST(DriverRuntime, EqualIndexesPlayInFlowOrder) {
    // Enough steps that an unstable sort would show.
    std::vector<Step> steps;
    for (int i = 0; i < 24; ++i) steps.push_back(makeStep((i * 7) % 3, Interaction::tap, "s" + std::to_string(i)));
    DriverRig rig(steps);
    DoneReport report = rig.run();

    std::vector<std::string> expected;
    for (int index = 0; index < 3; ++index)
        for (int i = 0; i < 24; ++i)
            if ((i * 7) % 3 == index) expected.push_back("s" + std::to_string(i));
    std::vector<std::string> played;
    for (const auto& call : rig.registry.calls) played.push_back(call.identifier);
    std::vector<std::string> marked;
    for (const auto& mark : report.steps) marked.push_back(*mark.label);
    EXPECT_EQ(played, expected);
    EXPECT_EQ(marked, expected);
}

// The dwell after counts from the release at 610, not from the action at 720. The release gap lies
// inside it: the dot fades at 610 + 240 = 850 and the step ends at 610 + 300 = 910. The blip is
// cleared at 720 + 67 = 787 while the step is still waiting.
TEST(DriverRuntime, PressStepChangesEachFieldInItsTransaction) {
    DriverRig rig({makeStep(1, Interaction::tap, "buy", 400, 300)});
    DoneReport report = rig.run();

    // Lead-in 80, visible 320, press 150, release gap 110, visible-after 240.
    std::vector<Change> expected = {
        {0, F::syncFlash, "true", T::plain()},         {60, F::syncFlash, "false", T::plain()},
        {60, F::activeTargetID, "buy", T::plain()},    {140, F::showTouch, "true", T::easeOut(0.2)},
        {460, F::pressing, "true", T::plain()},        {610, F::pressing, "false", T::plain()},
        {720, F::markBlip, "true", T::plain()},        {787, F::markBlip, "false", T::plain()},
        {850, F::showTouch, "false", T::easeIn(0.3)},  {910, F::activeTargetID, "none", T::plain()},
        {910, F::syncFlash, "true", T::plain()},       {970, F::syncFlash, "false", T::plain()},
    };
    EXPECT_EQ(rig.changes, expected);

    ASSERT_EQ(report.steps.size(), 1u);
    const auto& mark = report.steps[0];
    EXPECT_EQ(ms(mark.startedAt), 60);
    EXPECT_EQ(ms(*mark.actionAt), 720);
    EXPECT_EQ(ms(mark.endedAt), 910);
    EXPECT_EQ(mark.type, "tap");
    EXPECT_EQ(mark.label, "buy");
    EXPECT_FALSE(mark.motionEndAt);
    ASSERT_EQ(rig.registry.calls.size(), 1u);
    EXPECT_EQ(rig.registry.calls[0], (FakeActionRegistry::Call{"buy", std::nullopt, T::platformDefault(), 720}));
}

TEST(DriverRuntime, PressActsAfterTheReleaseGap) {
    // dwellAfterMs 50: the action comes 50 ms after the release and the dot
    // fades out at once.
    DriverRig rig({makeStep(1, Interaction::toggle, "t", 0, 50)});
    DoneReport report = rig.run();
    auto pressing = rig.changesOf(F::pressing);
    ASSERT_EQ(pressing.size(), 2u);
    // The field goes on and then off, so the second change is the release: 60 + 150 = 210.
    const std::int64_t release = pressing[1].atMs;
    EXPECT_EQ(release, firstStepMs + 150);
    EXPECT_EQ(ms(*report.steps[0].actionAt), release + 50);
    auto shown = rig.changesOf(F::showTouch);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].atMs, firstStepMs);  // a dwell before of at most 320 ms shows the dot at once
    EXPECT_EQ(shown[1].atMs, release + 50);
    // The release gap takes the whole 50 ms, so the action, the fade and the step's end all fall
    // at 260.
    EXPECT_EQ(ms(report.steps[0].endedAt), release + 50);
}

// A negative dwell counts as no wait and does not shorten the rest of the step. The 150 ms press
// remains, so action and end both fall at 210.
TEST(DriverRuntime, NegativeDwellsWaitNothing) {
    DriverRig rig({makeStep(1, Interaction::tap, "a", -500, -900)});
    DoneReport report = rig.run();
    const auto& mark = report.steps[0];
    EXPECT_EQ(ms(*mark.actionAt), firstStepMs + 150);
    EXPECT_EQ(ms(mark.endedAt), firstStepMs + 150);
}

// The hold is the smaller of 700 and the two dwells added together, and it starts once the dwell
// before has passed. For 300/600 the sum of 900 is cut to 700: the hold runs from 360 to 1060,
// where the action fires. With 0/0 it starts and ends in the same instant.
TEST(DriverRuntime, LongPressHoldsForTheSumOfItsDwellsUpTo700Ms) {
    struct Case {
        std::int64_t before, after, hold;
    } cases[] = {{300, 600, 700}, {100, 200, 300}, {0, 0, 0}};
    for (const Case& c : cases) {
        DriverRig rig({makeStep(4, Interaction::longPress, "hold", c.before, c.after)});
        DoneReport report = rig.run();
        const std::int64_t holdStart = firstStepMs + c.before;
        EXPECT_EQ(ms(*report.steps[0].actionAt), holdStart + c.hold) << c.before << "/" << c.after;

        auto progress = rig.changesOf(F::holdProgress);
        // The fields are reset at most 240 ms after the action, while the step itself lasts for
        // the whole dwell after. For 300/600 that is 1060 + 240 = 1300 for the reset and 1060 +
        // 600 = 1660 for the end.
        const std::int64_t visibleAfter = std::min<std::int64_t>(c.after, 240);
        std::vector<Change> expected = {{holdStart, F::holdProgress, "1", T::easeInOut(c.hold / 1000.0)},
                                        {holdStart + c.hold + visibleAfter, F::holdProgress, "0", T::plain()}};
        EXPECT_EQ(progress, expected);
        auto shown = rig.changesOf(F::showTouch);
        EXPECT_EQ(shown[1], (Change{holdStart + c.hold + visibleAfter, F::showTouch, "false", T::easeIn(0.3)}));
        auto longPressing = rig.changesOf(F::isLongPressing);
        EXPECT_EQ(longPressing, (std::vector<Change>{{firstStepMs, F::isLongPressing, "true", T::plain()},
                                                     {holdStart + c.hold + visibleAfter, F::isLongPressing, "false",
                                                      T::plain()}}));
        EXPECT_EQ(ms(report.steps[0].endedAt), holdStart + c.hold + c.after);
    }
}

// The dwell after counts from the action at 680, and the 200 ms blip is part of it. The step
// therefore ends at 680 + 500 = 1180, which the last time check writes as 880 + 300. The step's
// own 3 seconds lengthen neither the spring nor the wait.
TEST(DriverRuntime, SwipeSpringsOverFixedTimeAndBlips200Ms) {
    Step swipe = makeStep(2, Interaction::swipe, "card", 0, 500);
    swipe.durationSec = 3.0;  // changes nothing
    DriverRig rig({swipe});
    DoneReport report = rig.run();

    std::vector<Change> expected = {
        {60, F::activeTargetID, "card", T::plain()},
        {60, F::isSwiping, "true", T::plain()},
        {60, F::showTouch, "true", T::easeOut(0.2)},
        {60, F::swipeProgress, "1", T::spring(0.62, 1.0, 0)},
        {680, F::showTouch, "false", T::easeIn(0.2)},
        {680, F::markBlip, "true", T::plain()},
        {880, F::markBlip, "false", T::plain()},
        {880, F::isSwiping, "false", T::plain()},
        {880, F::swipeProgress, "0", T::plain()},
    };
    // Skips the two changes of the opening flash and compares as many as are expected; what
    // follows the swipe's own changes is left out.
    std::vector<Change> step(rig.changes.begin() + 2, rig.changes.begin() + 2 + expected.size());
    EXPECT_EQ(step, expected);
    EXPECT_EQ(rig.runtime->swipeDirection(), SwipeDirection::left);  // the initial value, kept
    EXPECT_EQ(ms(report.steps[0].endedAt), 880 + 300);
    EXPECT_EQ(rig.registry.calls[0].command, std::nullopt);
}

// A swipe falls back to left and a scroll to up, while a direction given in the step wins. None of
// these scrolls is registered as a command scroll, so they are drawn as swipes: the action gets no
// command and the mark has no motion end.
TEST(DriverRuntime, SwipeTrailDirectionDefaultsByInteraction) {
    struct Case {
        Interaction interaction;
        std::optional<SwipeDirection> direction;
        ActionRegistry::Registration registration;
        SwipeDirection drawn;
    } cases[] = {
        {Interaction::swipe, std::nullopt, ActionRegistry::Registration::none, SwipeDirection::left},
        {Interaction::swipe, SwipeDirection::right, ActionRegistry::Registration::none, SwipeDirection::right},
        {Interaction::scroll, std::nullopt, ActionRegistry::Registration::none, SwipeDirection::up},
        {Interaction::scroll, std::nullopt, ActionRegistry::Registration::other, SwipeDirection::up},
        {Interaction::scroll, SwipeDirection::down, ActionRegistry::Registration::other, SwipeDirection::down},
    };
    for (const Case& c : cases) {
        Step s = makeStep(1, c.interaction, "list");
        s.direction = c.direction;
        // Index 0 puts the warm-up step first, so the step under test is the second call and the
        // second mark.
        DriverRig rig({makeStep(0, Interaction::swipe, "warm", 0, 0), s});
        rig.registry.registrations["list"] = c.registration;
        rig.run();
        // The first step leaves the direction at left; the second sets its own.
        EXPECT_EQ(rig.runtime->swipeDirection(), c.drawn);
        ASSERT_EQ(rig.registry.calls.size(), 2u);
        EXPECT_EQ(rig.registry.calls[1].command, std::nullopt);
        EXPECT_FALSE(rig.handshake.reports[0].steps[1].motionEndAt);
    }
}

// The first blip is waited out before the rest of the motion, so the motion lasts at least 67 ms
// after the action. With no duration given, 620 − 67 = 553 ms remain after the blip. With 0.05 s
// the remainder is −17, so the second blip goes on in the instant the first goes off.
TEST(DriverRuntime, CommandScrollBlipsAtTheActionAndAtTheMotionEnd) {
    struct Case {
        std::optional<double> durationSec;
        std::int64_t motionEndAfterAction;
        double commandSec;
    } cases[] = {
        {0.05, 67, 0.05},  // 50 − 67 is negative: no motion wait
        {std::nullopt, 620, 0.62},
        {1.2345, 1234, 1.2345},  // truncated toward zero
        {-2.0, 67, -2.0},
        {std::numeric_limits<double>::quiet_NaN(), 620, 0.62},  // not a number counts as absent
        {std::numeric_limits<double>::infinity(), 620, 0.62},
        {1e300, 2147483648, 1e300},  // held to 2^31 ms before it becomes an integer
    };
    for (const Case& c : cases) {
        Step s = makeStep(3, Interaction::scroll, "feed", 100, 200);
        s.durationSec = c.durationSec;
        s.distance = 640;
        DriverRig rig({s});
        rig.registry.registrations["feed"] = commandScroll;
        DoneReport report = rig.run();

        const auto& mark = report.steps[0];
        const std::int64_t action = firstStepMs + 100;
        EXPECT_EQ(ms(*mark.actionAt), action);
        ASSERT_TRUE(mark.motionEndAt);
        EXPECT_EQ(ms(*mark.motionEndAt), action + c.motionEndAfterAction);
        // The dwell after starts at the motion's end. Its 200 ms cover the second blip's 67, so
        // that blip is cleared before the step is over.
        EXPECT_EQ(ms(mark.endedAt), action + c.motionEndAfterAction + 200);

        std::vector<Change> blips = {{action, F::markBlip, "true", T::plain()},
                                     {action + 67, F::markBlip, "false", T::plain()},
                                     {action + c.motionEndAfterAction, F::markBlip, "true", T::plain()},
                                     {action + c.motionEndAfterAction + 67, F::markBlip, "false", T::plain()}};
        EXPECT_EQ(rig.changesOf(F::markBlip), blips);
        // A command scroll shows neither the dot nor the swipe; the blips are its only trace among
        // these fields.
        EXPECT_TRUE(rig.changesOf(F::showTouch).empty());
        EXPECT_TRUE(rig.changesOf(F::isSwiping).empty());

        ASSERT_EQ(rig.registry.calls.size(), 1u);
        const auto& call = rig.registry.calls[0];
        EXPECT_EQ(call.transaction, T::plain());
        ASSERT_TRUE(call.command);
        EXPECT_EQ(call.command->direction, SwipeDirection::up);
        // The command gets the duration in seconds as the step gave it. Truncation and the upper
        // bound apply to the driver's own wait alone, so 1e300 and −2.0 arrive unchanged; an
        // absent or non-finite duration becomes 0.62.
        EXPECT_EQ(call.command->durationSec, c.commandSec);
        EXPECT_EQ(call.command->distance, 640.0);
    }
}

// Only an explicit false turns animations off. The third step leaves the setting as it was made
// and gets the same transaction as the one set to true.
TEST(DriverRuntime, AnimatedFalseDisablesTheActionsAnimations) {
    Step still = makeStep(1, Interaction::navPush, "next");
    still.animated = false;
    Step animated = makeStep(2, Interaction::navPop, "back");
    animated.animated = true;
    DriverRig rig({still, animated, makeStep(3, Interaction::sheetPresent, "sheet")});
    rig.run();
    ASSERT_EQ(rig.registry.calls.size(), 3u);
    EXPECT_EQ(rig.registry.calls[0].transaction, T::disabled());
    EXPECT_EQ(rig.registry.calls[1].transaction, T::platformDefault());
    EXPECT_EQ(rig.registry.calls[2].transaction, T::platformDefault());
}

// The action's time is marked whether or not the action succeeds, and a failed command scroll
// still gets its motion end. The log names a step by its index in the flow, 3 and 4 here, not by
// its position. The third call shows that later steps are still played.
TEST(DriverRuntime, AFailingActionIsLoggedAndTheStepGoesOn) {
    std::vector<Step> steps = {makeStep(3, Interaction::tap, "pay", 0, 100),
                               makeStep(4, Interaction::scroll, "feed", 0, 0),
                               makeStep(5, Interaction::tap, "ok", 0, 0)};
    DriverRig rig(steps);
    rig.registry.failures["pay"] = "boom";
    rig.registry.failures["feed"] = "stuck %s %n";  // a description is text, never a format
    rig.registry.registrations["feed"] = commandScroll;
    DoneReport report = rig.run();

    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{"Klipo: step 3 failed: boom", "Klipo: step 4 failed: stuck %s %n"}));
    ASSERT_EQ(report.steps.size(), 3u);
    EXPECT_TRUE(report.steps[0].actionAt);
    EXPECT_TRUE(report.steps[1].actionAt);
    EXPECT_TRUE(report.steps[1].motionEndAt);
    EXPECT_EQ(rig.registry.calls.size(), 3u);
}

// Failing to write either handshake message costs one log line each. The step between them is
// still played, so the run does not depend on the ready message having been written.
TEST(DriverRuntime, HandshakeFailuresAreLoggedAndTheRunGoesOn) {
    DriverRig rig({makeStep(1, Interaction::tap, "a")});
    rig.handshake.readyError = "disk full";
    rig.handshake.doneError = "gone";
    rig.run();
    EXPECT_EQ(rig.log.lines,
              (std::vector<std::string>{"Klipo: failed to write ready: disk full", "Klipo: failed to write done: gone"}));
    EXPECT_EQ(rig.registry.calls.size(), 1u);
}

// The rectangle given by the host wins over the store's: "hosted" is marked at 20, 300 although
// the store has it at 0, 0. A segment has no mark rectangle of its own, but one from the host
// fills the gap, as for "tab.3". The label falls back to the identifier when the target has none.
TEST(DriverRuntime, MarkRectPrefersTheHostsRectThenTheStore) {
    std::vector<Step> steps = {makeStep(1, Interaction::tap, "hosted"), makeStep(2, Interaction::tap, "stored"),
                               makeStep(3, Interaction::tap, "tab.2"), makeStep(4, Interaction::tap, "missing"),
                               makeStep(5, Interaction::tap, "tab.3")};
    steps[0].target.label = "Hosted button";
    DriverRig rig(steps);
    rig.store.report("hosted", {0, 0, 10, 10});
    rig.store.report("stored", {5, 6, 7, 8});
    rig.store.report("tabs", {0, 800, 390, 80});
    rig.store.registerSegment("tab.2", "tabs", 2, 3);
    rig.store.registerSegment("tab.3", "tabs", 2, 3);
    rig.runtime->setResolvedRects({{"hosted", {20, 300, 100, 44}}, {"tab.3", {1, 2, 3, 4}}});
    DoneReport report = rig.run();

    ASSERT_EQ(report.steps.size(), 5u);
    EXPECT_EQ(report.steps[0].rect, (LogicalRect{20, 300, 100, 44}));
    EXPECT_EQ(report.steps[0].label, "Hosted button");
    EXPECT_EQ(report.steps[1].rect, (LogicalRect{5, 6, 7, 8}));
    EXPECT_EQ(report.steps[1].label, "stored");
    EXPECT_EQ(report.steps[2].rect, std::nullopt);  // a segment has no rectangle for the mark
    EXPECT_EQ(report.steps[3].rect, std::nullopt);
    EXPECT_EQ(report.steps[4].rect, (LogicalRect{1, 2, 3, 4}));
}

TEST(DriverRuntime, MarkRectIsResolvedAfterTheLead) {
    // The view reports its frame while the dot is already showing.
    DriverRig rig({makeStep(1, Interaction::tap, "late", 500, 0)});
    // The dwell of 500 splits into 180 ms of lead and 320 ms with the dot, so the dot shows at 240
    // and the press starts at 560. The frame arrives at 460, between the two. A rectangle looked
    // up when the step starts or the dot appears would be absent.
    rig.time.postAfter(firstStepMs + 400, [&] { rig.store.report("late", {1, 1, 1, 1}); });
    DoneReport report = rig.run();
    EXPECT_EQ(report.steps[0].rect, (LogicalRect{1, 1, 1, 1}));
}

// The press is released at 210, acts at 320 and ends at 350, where the scroll acts. Its clear
// falls due at 387, inside the scroll's blip, and has to be ignored. Turning on a blip that is
// already on records no change, so the next entry is the scroll's own clear at 417.
TEST(DriverRuntime, ALaterBlipKeepsItsFullLengthAfterAnEarlierAction) {
    // The press acts 30 ms before its step ends; the command scroll acts at
    // once. The press's clear must not end the scroll's blip.
    Step press = makeStep(1, Interaction::tap, "a", 0, 140);
    Step scroll = makeStep(2, Interaction::scroll, "feed", 0, 0);
    scroll.durationSec = 2.0;
    DriverRig rig({press, scroll});
    rig.registry.registrations["feed"] = commandScroll;
    DoneReport report = rig.run();

    const std::int64_t pressAction = ms(*report.steps[0].actionAt);
    const std::int64_t scrollAction = ms(*report.steps[1].actionAt);
    EXPECT_EQ(scrollAction - pressAction, 30);
    auto blips = rig.changesOf(F::markBlip);
    ASSERT_GE(blips.size(), 2u);
    EXPECT_EQ(blips[0], (Change{pressAction, F::markBlip, "true", T::plain()}));
    EXPECT_EQ(blips[1], (Change{scrollAction + 67, F::markBlip, "false", T::plain()}));
}

// Both actions fall at 210 and so do both blips, which show up as a single pair of changes. The
// other pair belongs to the end of the scroll's motion at 830, hence four entries.
TEST(DriverRuntime, PressThenCommandScrollWithoutDwellsKeepsTheScrollsBlip) {
    DriverRig rig({makeStep(1, Interaction::tap, "a"), makeStep(2, Interaction::scroll, "feed")});
    rig.registry.registrations["feed"] = commandScroll;
    DoneReport report = rig.run();
    const std::int64_t scrollAction = ms(*report.steps[1].actionAt);
    auto blips = rig.changesOf(F::markBlip);
    ASSERT_EQ(blips.size(), 4u);
    EXPECT_EQ(blips[0].atMs, scrollAction);
    EXPECT_EQ(blips[1], (Change{scrollAction + 67, F::markBlip, "false", T::plain()}));
}

TEST(DriverRuntime, DroppingTheRunStopsItWhereItStands) {
    DriverRig rig({makeStep(1, Interaction::tap, "a", 0, 1000)});
    {
        // The task owns the run: leaving this block destroys it and so drops the run while it is
        // waiting.
        Task task = rig.runtime->run();
        task.start();
        rig.time.runUntil(firstStepMs + 150 + 110 + 10);  // just after the action
        EXPECT_TRUE(rig.runtime->markBlip());
    }
    const std::size_t changesSoFar = rig.changes.size();
    EXPECT_TRUE(rig.time.runUntilIdle());
    // The detached clear still ends the blip; nothing of the run follows.
    ASSERT_EQ(rig.changes.size(), changesSoFar + 1);
    EXPECT_EQ(rig.changes.back().field, F::markBlip);
    EXPECT_TRUE(rig.handshake.reports.empty());
}

// Work already queued cannot be withdrawn from this executor. Both the task and the runtime are
// destroyed before the two entries run, so each has to notice that its owner is gone and do
// nothing. Draining the queue at the end exercises exactly that.
TEST(DriverRuntime, ADetachedClearOutlivesNothing) {
    DriverRig rig({makeStep(1, Interaction::tap, "a", 0, 0)});
    {
        Task task = rig.runtime->run();
        task.start();
        // The action falls at 210 here, as no dwell leaves room for a release gap, and the clear
        // is due at 277.
        rig.time.runUntil(firstStepMs + 150);
        EXPECT_TRUE(rig.runtime->markBlip());
    }
    rig.subscription.reset();
    rig.runtime.reset();
    EXPECT_EQ(rig.time.pending(), 2u);  // the clear, and the dropped run's wake-up
    EXPECT_TRUE(rig.time.runUntilIdle());
}

}  // namespace
}  // namespace klipo
