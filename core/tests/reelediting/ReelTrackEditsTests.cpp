/*
 * Checks the edits on a reel's timed tracks: camera keyframes, cuts, retimes and screen
 * transitions. Items are made around the playhead, added in time order, then moved, resized or
 * deleted by index, with times held against the recording's length. The tracks differ in one rule
 * that callers must know: keyframe and cut moves leave the list order alone, while transition
 * edits sort the list again, so an index may name another transition afterwards. Indices outside a
 * list change no item.
 */
#include "core/reelediting/ReelTrackEdits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klipo {
namespace {

// Length of the recording in seconds, used as the upper bound in these tests.
constexpr double D = 10;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

EffectsSpec specWithCuts(std::vector<Cut> cuts) {
    EffectsSpec spec;
    spec.cuts = std::move(cuts);
    return spec;
}

// The two times are start and end of the dropped range, not start and length.
Cut cut(double start, double end) { return {Cut::Kind::trim, {start, end}}; }

TEST(ReelTrackEditsTests, ItemsAddedAtThePlayheadSpanItWithinTheRecording) {
    struct Case {
        double p;
        TimeRangeSec cut;
        TimeRangeSec retime;
    } cases[] = {
        {0, {0, 0.25}, {0, 0.5}},
        {9.9, {9.65, 10}, {9.4, 10}},
        {5, {4.75, 5.25}, {4.5, 5.5}},
    };
    // A cut reaches 0.25 s to each side of the playhead and a retime 0.5 s, and the part outside
    // the recording is clipped, not shifted. At 9.9 the cut would be 9.65 to 10.15 and becomes
    // 9.65 to 10, so an item at an edge is shorter than one in the middle.
    for (const auto& c : cases) {
        EXPECT_EQ(ReelTrackEdits::newCut(c.p, D), Cut(Cut::Kind::trim, c.cut)) << c.p;
        auto retime = ReelTrackEdits::newRetime(c.p, D);
        EXPECT_EQ(retime.range.startSec, c.retime.startSec) << c.p;
        EXPECT_DOUBLE_EQ(retime.range.endSec, c.retime.endSec) << c.p;
        EXPECT_EQ(retime.speedFactor, 3.0);
    }
}

TEST(ReelTrackEditsTests, NewKeyframeLooksAtTheRecordingsCentreOrTheOrigin) {
    auto keyframe = ReelTrackEdits::newKeyframe(3, 1170, 2532);
    // Half of 1170 by 2532 is 585 by 1266. A recording without a size gives the origin.
    EXPECT_EQ(keyframe, (CameraKeyframe{3, 1.2, PixelPoint{585, 1266}, Easing::easeInOut}));
    EXPECT_EQ(ReelTrackEdits::newKeyframe(-1, 0, 0).centerPx, (PixelPoint{0, 0}));
    EXPECT_EQ(ReelTrackEdits::newKeyframe(-1, 0, 0).tSec, -1) << "the playhead is not clamped";
}

TEST(ReelTrackEditsTests, AddsSortStablySoAnEqualTimeLandsAfter) {
    EffectsSpec spec;
    // The scales 2 and 3 tell the two keyframes at 4 s apart. After sorting, the one added first
    // must still come first, which an unstable sort would not guarantee.
    ReelTrackEdits::addKeyframe(spec, {4, 2, {}, Easing::linear});
    ReelTrackEdits::addKeyframe(spec, {1, 1, {}, Easing::linear});
    ReelTrackEdits::addKeyframe(spec, {4, 3, {}, Easing::linear});
    ASSERT_EQ(spec.cameraTrack.size(), 3u);
    EXPECT_EQ(spec.cameraTrack[0].tSec, 1);
    EXPECT_EQ(spec.cameraTrack[1].scale, 2);
    EXPECT_EQ(spec.cameraTrack[2].scale, 3);

    ReelTrackEdits::addCut(spec, cut(5, 6));
    ReelTrackEdits::addCut(spec, cut(1, 2));
    EXPECT_EQ(spec.cuts, (std::vector<Cut>{cut(1, 2), cut(5, 6)}));
}

TEST(ReelTrackEditsTests, MovesClampWithoutResorting) {
    EffectsSpec spec;
    spec.cameraTrack = {{1, 1, {}, Easing::linear}, {2, 1, {}, Easing::linear}};
    // 99 is clamped to 10, which puts keyframe 0 behind keyframe 1 in time. Its index stays 0, so
    // an ongoing drag keeps hold of the same item.
    ReelTrackEdits::moveKeyframe(spec, 0, 99, D);
    EXPECT_EQ(spec.cameraTrack[0].tSec, D);
    EXPECT_EQ(spec.cameraTrack[1].tSec, 2) << "moves never re-sort";
    ReelTrackEdits::moveKeyframe(spec, 0, -3, D);
    EXPECT_EQ(spec.cameraTrack[0].tSec, 0);
    // Index 5 does not exist; the call is ignored.
    ReelTrackEdits::moveKeyframe(spec, 5, 3, D);
    EXPECT_EQ(spec.cameraTrack[0].tSec, 0);
    ReelTrackEdits::addKeyframe(spec, {9, 1, {}, Easing::linear});
    // The list now runs 9.5, 2, 9. The add below has to sort all of it to 0.5, 2, 9, 9.5;
    // inserting at the right place alone would not be enough.
    ReelTrackEdits::moveKeyframe(spec, 0, 9.5, D);
    EXPECT_EQ(spec.cameraTrack[0].tSec, 9.5);
    ReelTrackEdits::addKeyframe(spec, {0.5, 1, {}, Easing::linear});
    EXPECT_TRUE(std::is_sorted(spec.cameraTrack.begin(), spec.cameraTrack.end(),
                               [](const auto& a, const auto& b) { return a.tSec < b.tSec; }))
        << "the next add sorts again";
}

TEST(ReelTrackEditsTests, RangeMovesKeepTheLengthAndRangeEditsKeepTheMinimum) {
    struct Case {
        TimeRangeSec before;
        double moveTo;
        TimeRangeSec moved;
    } moves[] = {
        {{2, 4}, 9.5, {8, 10}},
        {{0, 12}, 3, {0, 12}},
        {{2, 4}, -2, {0, 2}},
    };
    // The start is clamped so that the whole range fits. The range 2 to 4 is 2 s long, so its
    // latest start is 8 and a move to 9.5 gives 8 to 10. A range of 12 s does not fit into 10 s:
    // it starts at 0 and keeps its length, past the end of the recording.
    for (const auto& c : moves) EXPECT_EQ(ReelTrackEdits::movedRange(c.before, c.moveTo, D), c.moved) << c.moveTo;

    struct Resize {
        std::optional<double> start, end;
        TimeRangeSec expected;
    } resizes[] = {
        {5, std::nullopt, {3.95, 4}},
        {std::nullopt, 3, {3, 3.05}},
        {1, 20, {1, 10}},
        {-1, std::nullopt, {0, 4}},
    };
    // Starting from 3 to 4, the edge being set gives way and the other stays. Start 5 stops 0.05 s
    // before the end, at 3.95; end 3 stops 0.05 s after the start, at 3.05. An edge passed as
    // nullopt is left as it was.
    for (const auto& c : resizes) {
        auto range = ReelTrackEdits::resizedRange({3, 4}, c.start, c.end, D);
        EXPECT_DOUBLE_EQ(range.startSec, c.expected.startSec);
        EXPECT_DOUBLE_EQ(range.endSec, c.expected.endSec);
    }

    // Deliberately out of order, so that a sort during the edits would show.
    auto spec = specWithCuts({cut(5, 6), cut(3, 4)});
    ReelTrackEdits::moveCut(spec, 1, 8, D);
    EXPECT_EQ(spec.cuts, (std::vector<Cut>{cut(5, 6), cut(8, 9)})) << "no re-sort, overlaps stay";
    // Start 8.5 lies behind the end at 6, so it stops at 5.95.
    ReelTrackEdits::setCut(spec, 0, 8.5, std::nullopt, D);
    EXPECT_EQ(spec.cuts[0].dropRange, (TimeRangeSec{5.95, 6}));
    // Two cuts have the indices 0 and 1, so index 2 changes nothing and adds nothing.
    ReelTrackEdits::setCut(spec, 2, 0, 1, D);
    EXPECT_EQ(spec.cuts.size(), 2u);
}

TEST(ReelTrackEditsTests, SpeedStaysBetweenAQuarterAndTwelveAndNaNIsTheFastest) {
    EffectsSpec spec;
    spec.retimeTrack = {{{0, 1}, 1}};
    // NaN fails every comparison, so the result depends on how the clamp is written. It must come
    // out as 12, not as NaN, which would spread into later time calculations.
    for (auto [speed, expected] : {std::pair{0.1, 0.25}, {40.0, 12.0}, {2.0, 2.0}, {nan, 12.0}}) {
        ReelTrackEdits::setRetimeSpeed(spec, 0, speed);
        EXPECT_EQ(spec.retimeTrack[0].speedFactor, expected) << speed;
    }
}

TEST(ReelTrackEditsTests, DeletingASetGoesFromTheHighestIndexAndSkipsStrangers) {
    std::vector<int> items{0, 1, 2, 3, 4, 5};
    // Erasing index 1 first would shift the value 5 down to index 4, and index 5 would then miss
    // it. Going from the highest index keeps the remaining ones valid; 99 is skipped.
    ReelTrackEdits::erase(items, std::set<std::int64_t>{5, 1, 99});
    EXPECT_EQ(items, (std::vector<int>{0, 2, 3, 4}));
    // Four items are left, so -1 and 4 lie just outside the list on either side.
    ReelTrackEdits::erase(items, -1);
    ReelTrackEdits::erase(items, 4);
    EXPECT_EQ(items.size(), 4u);
}

TEST(ReelTrackEditsTests, ANewTransitionAtTheEndIsWidenedToTheMinimumWindow) {
    EffectsSpec spec;
    // One second after 9.99 is past the end, and stopping at 10 would leave just 0.01 s. The
    // minimum window of 0.05 s wins over the recording's length, giving 10.04.
    auto transition = ReelTrackEdits::newTransition(9.99, D, false);
    EXPECT_DOUBLE_EQ(transition.revealSec, 10.04);
    EXPECT_EQ(transition.style, TransitionStyle::wipe);
    ReelTrackEdits::addTransition(spec, transition);
    ASSERT_EQ(spec.transitions.size(), 1u);
    EXPECT_DOUBLE_EQ(spec.transitions[0].atSec, 9.99);
    // Adding applies a wider minimum of 0.1 s, hence 10.09, again past the end of the recording.
    EXPECT_DOUBLE_EQ(spec.transitions[0].revealSec, 10.09);
    EXPECT_EQ(ReelTrackEdits::newTransition(2, D, true).style, TransitionStyle::flip);
    EXPECT_EQ(ReelTrackEdits::newTransition(2, D, true).revealSec, 3);
}

TEST(ReelTrackEditsTests, TransitionEditsClampMoveAndReveal) {
    EffectsSpec spec;
    spec.transitions = {ScreenTransition(2, 3, TransitionStyle::wipe)};
    // The window of 1 s is kept, so the latest start is 9.
    ReelTrackEdits::moveTransition(spec, 0, 9.5, D);
    EXPECT_EQ(spec.transitions[0].atSec, 9);
    EXPECT_EQ(spec.transitions[0].revealSec, 10);

    spec.transitions = {ScreenTransition(4, 5, TransitionStyle::wipe)};
    // A reveal before the start stops 0.1 s after it: 4 becomes 4.1.
    ReelTrackEdits::setTransitionReveal(spec, 0, 0, D);
    EXPECT_DOUBLE_EQ(spec.transitions[0].revealSec, 4.1);

    spec.transitions = {ScreenTransition(6, 7, TransitionStyle::wipe), ScreenTransition(8, 9, TransitionStyle::push)};
    // The second transition moves to 1 s and becomes the first, so the index passed in now names
    // the other one.
    ReelTrackEdits::moveTransition(spec, 1, 1, D);
    EXPECT_EQ(spec.transitions[0].style, TransitionStyle::push) << "the list is re-sorted by start";
    EXPECT_EQ(spec.transitions[0].atSec, 1);
}

TEST(ReelTrackEditsTests, StylesSetLiveIncomingExceptFlipAndTimingIsSetOrCleared) {
    EffectsSpec spec;
    spec.transitions = {ScreenTransition(1, 2, TransitionStyle::wipe)};
    // Changing the style also sets liveIncoming; flip clears it to unset rather than to false.
    ReelTrackEdits::setTransitionStyle(spec, 0, TransitionStyle::fade);
    EXPECT_EQ(spec.transitions[0].liveIncoming, true);
    ReelTrackEdits::setTransitionStyle(spec, 0, TransitionStyle::flip);
    EXPECT_EQ(spec.transitions[0].liveIncoming, std::nullopt);

    ReelTrackEdits::setTransitionTiming(spec, 0, TransitionTimingSpec::Kind::linear, 0.3, std::nullopt);
    ASSERT_TRUE(spec.transitions[0].timing);
    EXPECT_EQ(spec.transitions[0].timing->response, 0.3);
    EXPECT_EQ(spec.transitions[0].timing->damping, std::nullopt);
    // Without a kind the timing is removed as a whole, and the response and damping passed along
    // are ignored.
    ReelTrackEdits::setTransitionTiming(spec, 0, std::nullopt, 0.3, 0.5);
    EXPECT_FALSE(spec.transitions[0].timing);
}

TEST(ReelTrackEditsTests, AnyFlipWithASceneSettlesThePoseSpring) {
    EffectsSpec spec;
    spec.deviceScene = DeviceScene();
    // A scene that is present but switched off is enough for the spring to be settled.
    spec.deviceScene->enabled = false;
    spec.transitions = {ScreenTransition(1, 2, TransitionStyle::wipe)};
    // Index 5 does not exist and the list holds no flip, so the pose spring must stay as it was.
    ReelTrackEdits::setTransitionReveal(spec, 5, 3, D);
    EXPECT_NE(spec.deviceScene->poseResponseSec, 0.7) << "no flip yet";
    ReelTrackEdits::addTransition(spec, ReelTrackEdits::newTransition(5, D, true));
    EXPECT_EQ(spec.deviceScene->poseResponseSec, 0.7);
    EXPECT_EQ(spec.deviceScene->poseDamping, 1.0);
    // Settling the spring needs just a scene, but offering the flip style needs an enabled one.
    EXPECT_FALSE(ReelTrackEdits::canUseFlipStyle(spec));
    spec.deviceScene->enabled = true;
    EXPECT_TRUE(ReelTrackEdits::canUseFlipStyle(spec));
}

TEST(ReelTrackEditsTests, AnOutOfRangeTransitionEditStillSortsTheList) {
    EffectsSpec spec;
    spec.transitions = {ScreenTransition(6, 7, TransitionStyle::wipe), ScreenTransition(1, 2, TransitionStyle::push)};
    // Index 9 matches nothing, yet the list is sorted: the push at 1 s moves to index 0, and it is
    // this one that the deletion below removes.
    ReelTrackEdits::setTransitionStyle(spec, 9, TransitionStyle::fade);
    EXPECT_EQ(spec.transitions[0].atSec, 1);
    ReelTrackEdits::deleteTransitions(spec, {0, 7});
    ASSERT_EQ(spec.transitions.size(), 1u);
    EXPECT_EQ(spec.transitions[0].atSec, 6);
}

}  // namespace
}  // namespace klipo
