/*
 * Replays the first steps of a flow without drawing or marking them, then signals ready and waits
 * for go. Times follow one pattern: the first action comes at 500, each further one 300 ms later,
 * and ready at 1200 plus 300 per replayed step. The steps' own dwells and durations play no part
 * in it.
 */
#include <gtest/gtest.h>

#include "kit/tests/doubles/DriverRig.hpp"

namespace klipo {
namespace {

using Call = FakeActionRegistry::Call;

// Runs a snapshot replay to its end.
void replay(DriverRig& rig, std::int64_t toIndex) {
    Task task = rig.runtime->runSnapshot(toIndex);
    task.start();
    // A failed assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(rig.time.runUntilIdle());
    ASSERT_TRUE(task.done());
}

// Listed out of order on purpose: indexes 5, 7 and 1 play as a, b, c.
std::vector<Step> threeSteps() {
    Step swipe = makeStep(7, Interaction::swipe, "c", 300, 300);
    swipe.direction = SwipeDirection::left;
    swipe.distance = 120;
    swipe.durationSec = 4;
    return {makeStep(5, Interaction::tap, "b"), swipe, makeStep(1, Interaction::longPress, "a")};
}

TEST(SnapshotReplay, NothingToReplaySignalsReadyAfter1200Ms) {
    DriverRig rig(threeSteps());
    replay(rig, 0);
    EXPECT_TRUE(rig.registry.calls.empty());
    EXPECT_EQ(rig.handshake.readyAtMs, std::vector<std::int64_t>{1200});
    EXPECT_EQ(rig.go.checksAtMs, std::vector<std::int64_t>{1200});
}

// Even a tap and a long press receive a scroll command, pointing up when the step has no
// direction. Its duration is 0 although the swipe asks for 4 seconds; the distance is passed on.
TEST(SnapshotReplay, StepsAreReplayedInPlayOrderWithScrollCommands) {
    DriverRig rig(threeSteps());
    replay(rig, 3);
    const Transaction animated = Transaction::platformDefault();
    std::vector<Call> expected = {
        {"a", ScrollCommand{SwipeDirection::up, 0, std::nullopt}, animated, 500},
        {"b", ScrollCommand{SwipeDirection::up, 0, std::nullopt}, animated, 800},
        {"c", ScrollCommand{SwipeDirection::left, 0, 120.0}, animated, 1100},
    };
    EXPECT_EQ(rig.registry.calls, expected);
    EXPECT_EQ(rig.handshake.readyAtMs, std::vector<std::int64_t>{2100});
    // Nothing is drawn, marked or reported.
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_TRUE(rig.handshake.reports.empty());
}

// The count is held between 0 and the number of steps: 10 replays three and is ready at 1200 + 3 ×
// 300 = 2100, −4 replays none.
TEST(SnapshotReplay, CountIsHeldToTheSteps) {
    struct Case {
        std::int64_t toIndex;
        std::size_t replayed;
        std::int64_t readyAtMs;
    } cases[] = {{1, 1, 1500}, {3, 3, 2100}, {10, 3, 2100}, {-4, 0, 1200}};
    for (const Case& c : cases) {
        DriverRig rig(threeSteps());
        replay(rig, c.toIndex);
        EXPECT_EQ(rig.registry.calls.size(), c.replayed) << c.toIndex;
        EXPECT_EQ(rig.handshake.readyAtMs, std::vector<std::int64_t>{c.readyAtMs}) << c.toIndex;
    }
}

TEST(SnapshotReplay, EqualIndexesReplayInFlowOrder) {
    std::vector<Step> steps;
    for (int i = 0; i < 20; ++i) steps.push_back(makeStep(i % 2, Interaction::tap, "s" + std::to_string(i)));
    DriverRig rig(steps);
    replay(rig, 20);
    std::vector<std::string> played;
    for (const auto& call : rig.registry.calls) played.push_back(call.identifier);
    std::vector<std::string> expected;
    for (int parity = 0; parity < 2; ++parity)
        for (int i = parity; i < 20; i += 2) expected.push_back("s" + std::to_string(i));
    EXPECT_EQ(played, expected);
}

// Unlike a full run, neither a failed action nor a failed ready message is logged. Checks start at
// ready, 2100, and the signal from 2300 is found at 2340.
TEST(SnapshotReplay, FailuresStaySilentAndGoIsAwaited) {
    DriverRig rig(threeSteps());
    rig.registry.failures["a"] = "boom";
    rig.handshake.readyError = "no disk";
    rig.go.appearsAtMs = 2300;
    replay(rig, 3);
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_EQ(rig.registry.calls.size(), 3u);
    EXPECT_EQ(rig.go.checksAtMs, (std::vector<std::int64_t>{2100, 2180, 2260, 2340}));
}

}  // namespace
}  // namespace klipo
