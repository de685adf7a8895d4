/*
 * Drives the reel timeline's edits and checks what lands in the spec, how many notifications and
 * rebuilds an edit causes, and where the player is sent. A test that adds something moves the
 * playhead first, since that time decides where the new item goes, and then reads the spec back.
 * The first three tests edit through the timeline editor; the last goes through the model, which
 * holds the selection.
 */
#include "editor/domain/reel/TimelineEditorModel.hpp"

#include "editor/domain/tests/reel/ReelEditingTesting.hpp"

namespace klipo {
namespace {

using TimelineEditorFixture = testing::ReelEditingFixture;

TEST_F(TimelineEditorFixture, EveryEditIsOneUpdateEvenOutOfRange) {
    auto& timeline = model.timelineEditor();
    // The fixture's cut, transition and camera tracks start empty, so these indices hit nothing.
    // The edit must still go out as one update.
    const std::function<void()> edits[] = {
        [&] { timeline.moveKeyframe(40, 1); },
        [&] { timeline.deleteAllKeyframes(); },
        [&] { timeline.setCut(3, 1, 2); },
        [&] { timeline.setRetimeSpeed(-1, 2); },
        [&] { timeline.deleteCuts({4, 9}); },
        [&] { timeline.setTransitionReveal(7, 3); },
        [&] { timeline.updateKeyframes({1, 2}, [](CameraKeyframe& k) { k.scale = 2; }); },
    };
    for (const auto& edit : edits) {
        auto effect = effectOf(edit);
        EXPECT_EQ(effect.notifications, 1);
        EXPECT_EQ(effect.rebuilds, 1);
    }
}

TEST_F(TimelineEditorFixture, AddsAtThePlayheadSortAndSeekToTheNewItem) {
    playheadAt(9.9);
    auto& timeline = model.timelineEditor();
    timeline.addCutAtPlayhead();
    ASSERT_EQ(spec().cuts.size(), 1u);
    // The cut begins 0.25 s before the playhead (9.9 - 0.25 = 9.65) and is clipped at the reel's
    // end, 10 s.
    EXPECT_NEAR(spec().cuts[0].dropRange.startSec, 9.65, 1e-9);
    EXPECT_EQ(spec().cuts[0].dropRange.endSec, 10);
    playheadAt(0);
    timeline.addRetimeAtPlayhead();
    EXPECT_EQ(spec().retimeTrack[0].range, (TimeRangeSec{0, 0.5}));
    EXPECT_EQ(spec().retimeTrack[0].speedFactor, 3);
    EXPECT_EQ(h.player->seekTargets.back().seconds(), 0);

    playheadAt(4);
    timeline.addKeyframeAtPlayhead();
    timeline.addKeyframeAtPlayhead();
    ASSERT_EQ(spec().cameraTrack.size(), 2u);
    EXPECT_EQ(spec().cameraTrack[0].centerPx, (PixelPoint{1179 / 2.0, 2556 / 2.0}));
    // The retime plays 0 to 0.5 s three times as fast, in 1/6 s, which saves 1/3 s. Output time 4
    // is therefore 4 + 1/3 in the recording; the cut at 9.65 lies later and does not count.
    EXPECT_NEAR(spec().cameraTrack[1].tSec, 4 + 1 / 3.0, 1e-9) << "output 4 s plays pre-cut 4.33 after the retime";
    // Two keyframes may share one time; the second neither replaces the first nor is dropped.
    EXPECT_EQ(spec().cameraTrack[0].tSec, spec().cameraTrack[1].tSec);
}

TEST_F(TimelineEditorFixture, TransitionsFlipOnlyWithAnEnabledScene) {
    auto& timeline = model.timelineEditor();
    playheadAt(2);
    timeline.addTransitionAtPlayhead();
    ASSERT_EQ(spec().transitions.size(), 1u);
    EXPECT_EQ(spec().transitions[0].style, TransitionStyle::wipe);

    // Unlike an index out of range, a refused style is no update at all.
    auto refused = effectOf([&] { timeline.setTransitionStyle(0, TransitionStyle::flip); });
    EXPECT_EQ(refused.notifications, 0);
    EXPECT_EQ(refused.rebuilds, 0);
    EXPECT_EQ(spec().transitions[0].style, TransitionStyle::wipe);

    model.update([](EffectsSpec& s) {
        s.deviceScene = DeviceScene();
        s.deviceScene->enabled = true;
    });
    EXPECT_TRUE(timeline.canUseFlipStyle());
    timeline.setTransitionStyle(0, TransitionStyle::flip);
    EXPECT_EQ(spec().transitions[0].style, TransitionStyle::flip);
    EXPECT_EQ(spec().deviceScene->poseResponseSec, 0.7);
    playheadAt(5);
    timeline.addTransitionAtPlayhead();
    EXPECT_EQ(spec().transitions[1].style, TransitionStyle::flip);
}

TEST_F(TimelineEditorFixture, TransitionDeletesClearTheFacadesSelection) {
    playheadAt(2);
    model.addTransitionAtPlayhead();
    model.setSelectedTransitions({0});
    model.deleteTransitions({5});
    EXPECT_TRUE(model.selectedTransitions().empty()) << "even when nothing selected was deleted";
    EXPECT_EQ(spec().transitions.size(), 1u);
    // Selected again because the delete above emptied the selection, and the last check would
    // otherwise prove nothing.
    model.setSelectedTransitions({0});
    model.deleteTransition(0);
    EXPECT_TRUE(spec().transitions.empty());
    EXPECT_TRUE(model.selectedTransitions().empty());
}

}  // namespace
}  // namespace klipo
