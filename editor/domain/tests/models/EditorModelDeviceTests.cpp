/*
 * Checks how the editor model edits the devices of a composition: their 3D scene, their placement
 * and the keyframe times the two share. The fixture writes a two-scene bundle to disk and opens
 * it; its tests then address a device by scene and layer index and read the result back from the
 * spec, the unsaved flag, the signals or the playhead. An edit shows in the spec as soon as the
 * call returns, so the edits need no settling before they are read. The last test loads its
 * composition in memory and checks how a playhead on the composition's timeline becomes a time on
 * the layer's own.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/choreography/DeviceMotionExpander.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

using namespace testing;
using Model = CompositionEditorModel;

// The fixed tilt differs from what the pose track gives, so a state that read the fixed tilt, or
// added it, would show: at 1 s the tests expect exactly {5, 10, 15}, halfway between the two pose
// keys.
DeviceScene3D keyedScene() {
    DeviceScene3D scene;
    scene.tiltDegrees = {1, 2, 3};
    scene.poseTrack = {{0, {0, 0, 0}}, {2, {10, 20, 30}}};
    scene.depthTrack = {{0, 0.4}};
    return scene;
}

DevicePlacementSpec placement(std::vector<DevicePlacementKeyframe> keys) {
    return DevicePlacementSpec(std::move(keys), 0.9, 0.85);
}

// Scene 0 (3 s): a 2D device, a text layer, a keyed 3D device with a
// placement. Scene 1 (2 s): a text layer.
struct DeviceTest : public ::testing::Test {
    void SetUp() override {
        bundle = h.writeBundle(document());
        reopen();
    }
    static CompositionSpec document() {
        return composition(
            {scene(3, std::nullopt,
                   {deviceLayer(), textLayer("Hi"),
                    deviceLayer(keyedScene(), placement({{0, {0, 0}, 1}, {2, {0.2, 0.4}, 0.5}}))}),
             scene(2)});
    }
    // Reads the bundle from disk again, which drops edits that were never saved. An ASSERT that
    // fails here leaves only this helper; inside a test's loop the test itself goes on.
    void reopen() {
        h.openBundle(bundle);
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
        ASSERT_FALSE(h.model->hasUnsavedChanges());
    }
    // The layer index comes first and the scene defaults to 0. The layer must be a device, since
    // the content is dereferenced unchecked. Call it again after an edit instead of keeping the
    // reference.
    const DeviceContent& device(std::size_t layer, std::size_t scene = 0) const {
        return *h.model->spec().scenes[scene].layers[layer].content.asDevice();
    }

    EditorHarness h;
    std::filesystem::path bundle;
};

// None of these calls may change the spec, but they differ in whether they mark the document
// unsaved. Switching a device that is already 3D to 3D still counts as an edit, while unifying the
// times of a device without keys does not. The FAIL() callbacks prove that an edit function is not
// run when the layer lacks the part it would edit.
TEST_F(DeviceTest, EditsMarkAsTheirPathSays) {
    struct Case {
        const char* edit;
        std::function<void(Model&)> apply;
        bool marks;
    } cases[] = {
        {"3D edit of a 2D device", [](Model& m) { m.updateDevice3D(0, 0, [](DeviceScene3D&) { FAIL(); }); }, true},
        {"placement edit without placement",
         [](Model& m) { m.updatePlacement(0, 0, [](DevicePlacementSpec&) { FAIL(); }); }, true},
        {"device edit of a text layer", [](Model& m) { m.updateDevice(0, 1, [](DeviceContent&) { FAIL(); }); }, true},
        {"3D switch of a 3D device", [](Model& m) { m.setDevice3D(0, 2, true); }, true},
        {"expanded motion out of range", [](Model& m) { m.applyDeviceMotion(5, 0, DeviceMotion{}); }, true},
        {"pose key on a 2D device", [](Model& m) { m.addPoseKeyframe(0, 0); }, true},
        {"unified removal on a text layer", [](Model& m) { m.removeUnifiedKeyframe(0, 1, 0); }, true},
        {"motion preset on a text layer",
         [](Model& m) { m.applyDeviceMotionPreset(0, 1, DeviceMotionPreset::reveal, {}); }, false},
        {"formation on a text layer",
         [](Model& m) { m.applyDeviceChoreographyPreset(0, 1, DeviceChoreographyPreset::fanDeck, {}); }, false},
        {"unify one merged time", [](Model& m) { m.unifyKeyframeTimes(0, 0); }, false},
        {"move a time that is no key", [](Model& m) { m.moveUnifiedKeyframe(0, 2, 1, 1.5); }, false},
        {"unified upsert on a text layer", [](Model& m) { m.upsertUnifiedKeyframe(0, 1, 0, {}, 0.5, {}, 1); }, false},
        {"placement upsert out of range", [](Model& m) { m.upsertPlacementKeyframe(0, 7, 0, {}, 1); }, false},
    };
    for (const Case& c : cases) {
        // The first case leaves the document marked, so without a fresh open the cases that expect
        // no mark would fail for the wrong reason.
        reopen();
        const CompositionSpec before = h.model->spec();
        c.apply(*h.model);
        EXPECT_EQ(h.model->hasUnsavedChanges(), c.marks) << c.edit;
        EXPECT_EQ(h.model->spec(), before) << c.edit;
    }
}

TEST_F(DeviceTest, TheStashRestoresA3DSceneAndIsEmptiedByClose) {
    QSignalSpy stashChanges(h.model.get(), &Model::scene3DStashChanged);
    h.model->setDevice3D(0, 2, false);
    EXPECT_EQ(device(2).scene3D, std::nullopt);
    EXPECT_EQ(stashChanges.count(), 1);
    h.model->setDevice3D(0, 2, true);
    EXPECT_EQ(device(2).scene3D, keyedScene());
    // The key is the scene index, a dot and the layer index. The entry is still there after the
    // restore, so switching back to 3D copies the stashed scene and does not use it up.
    EXPECT_EQ(h.model->scene3DStash().count("0.2"), 1u);

    // Another document with a 2D device at the same position gets a new
    // scene, not the other document's keys.
    h.model->setDevice3D(0, 2, false);
    h.openBundle(h.writeBundle(composition({scene(3, std::nullopt, {textLayer("a"), textLayer("b"), deviceLayer()})}),
                               "Other.klipocomp"));
    // The key holds only a position, and the new document has a device at 0.2 too. A surviving
    // entry would give it the keyed scene below instead of a default one.
    EXPECT_TRUE(h.model->scene3DStash().empty());
    h.model->setDevice3D(0, 2, true);
    EXPECT_EQ(device(2).scene3D, DeviceScene3D{});
}

TEST_F(DeviceTest, PresetsGoThroughOneEdit) {
    QSignalSpy specChanges(h.model.get(), &Model::specChanged);
    DeviceMotionParams params;
    params.durationSec = 3.5;
    const DeviceMotionPreset preset = *DeviceMotionPreset::fromRawValue("rise-up");
    h.model->applyDeviceMotionPreset(0, 0, preset, params);
    // The preset changes both the scene's length, from 3 s to 3.5 s, and the device's 3D scene,
    // yet listeners hear of it once and so never see one change without the other.
    EXPECT_EQ(specChanges.count(), 1);
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.model->spec().scenes[0].durationSec, 3.5);
    EXPECT_EQ(device(0).scene3D, DeviceMotionExpander::expand(preset, params).scene3D);
    EXPECT_TRUE(h.model->deviceHasAuthoredMotion(0, 0));

    h.model->selectLayer(0, 2);
    DeviceChoreographyParams formation;
    formation.count = 4;
    h.model->applyDeviceChoreographyPreset(0, 0, DeviceChoreographyPreset::fanDeck, formation);
    // The scene had 3 layers, and the device the formation is applied to counts as one of its 4,
    // so 3 are added: 3 + 3 = 6.
    EXPECT_EQ(h.model->spec().scenes[0].layers.size(), 6u);
    EXPECT_EQ(h.model->selectedLayerIndex(), 2) << "the selection is not moved";
}

// The steps build on each other: the merged times checked further down come from the keys added at
// the top, so the order matters.
TEST_F(DeviceTest, KeyframeOperationsReachTheTracks) {
    h.model->addPoseKeyframe(0, 2);
    // Without a time given, the new key lands 0.3 s after the last one, at 2 + 0.3 = 2.3, and
    // repeats its pose.
    EXPECT_EQ(device(2).scene3D->poseTrack.back(), (DevicePoseKeyframe{2.3, {10, 20, 30}}));
    h.model->upsertDepthKeyframe(0, 2, 1.0, 0.9);
    EXPECT_EQ(device(2).scene3D->depthTrack.back(), (DeviceScalarKeyframe{1.0, 0.9}));
    h.model->addPlacementKeyframe(0, 0);
    ASSERT_TRUE(device(0).placement);
    EXPECT_EQ(device(0).placement->track.size(), 1u);
    h.model->removePlacementKeyframe(0, 0, 0);
    // Removing the only key removes the whole placement, so no placement with an empty track is
    // left behind.
    EXPECT_EQ(device(0).placement, std::nullopt);

    // The union of the pose keys {0, 2, 2.3}, the depth keys {0, 1} and the placement keys {0, 2},
    // with times that coincide listed once.
    EXPECT_EQ(h.model->unifiedKeyframeTimes(0, 2), (std::vector<double>{0, 1, 2, 2.3}));
    h.model->moveUnifiedKeyframe(0, 2, 2.3, 9);
    EXPECT_EQ(h.model->unifiedKeyframeTimes(0, 2).back(), 3) << "the last key stops at the scene's end";
    h.model->unifyKeyframeTimes(0, 2);
    // Unifying gives the track a key at each merged time: depth had keys at 0 and 1 and gains
    // those at 2 and 3.
    EXPECT_EQ(device(2).scene3D->depthTrack.size(), 4u);
    // The time need not be exact: 1.01 finds the key at 1, which then goes from all the tracks.
    h.model->removeUnifiedKeyframe(0, 2, 1.01);
    EXPECT_EQ(h.model->unifiedKeyframeTimes(0, 2), (std::vector<double>{0, 2, 3}));

    h.model->upsertUnifiedKeyframe(0, 0, 1, {1, 1, 1}, 0.9, {0.1, 0.1}, 2);
    EXPECT_EQ(device(0).scene3D, std::nullopt) << "a 2D device gets only the placement key";
    EXPECT_EQ(device(0).placement->track.size(), 1u);
}

TEST_F(DeviceTest, UnifiedStateAndThePlayhead) {
    EXPECT_EQ(h.model->unifiedState(0, 1, 0), std::nullopt);
    // A 2D device without keys still has a state, made of neutral values; only a layer that is no
    // device yields none.
    EXPECT_EQ(h.model->unifiedState(0, 0, 0), (Model::DeviceUnifiedState{{0, 0, 0}, 0.5, {0, 0}, 1}));
    const auto half = h.model->unifiedState(0, 2, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->tilt, (Vector3{5, 10, 15}));
    // The placement scales from 1 at 0 s to 0.5 at 2 s, so halfway it is (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(half->scale, 0.75);

    // The layer now starts 0.5 s into the scene, so a playhead at 1.5 s stands at 1.5 - 0.5 = 1 s
    // of the layer's own time.
    h.model->update([](CompositionSpec& s) { s.scenes[0].layers[2].fromSec = 0.5; });
    h.model->seek(1.5);
    EXPECT_EQ(h.model->currentUnifiedState(0, 2), h.model->unifiedState(0, 2, 1));
}

TEST_F(DeviceTest, AppendingAKeyframeHoldsTheLastStateToTheNewEnd) {
    const auto atEnd = h.model->unifiedState(0, 2, 3);
    ASSERT_TRUE(atEnd);
    h.model->appendKeyframe(0, 2, 0);
    // An extension of 0 still lengthens the scene by the smallest step, 0.01 s, so the new key
    // gets a time of its own after the old end.
    EXPECT_DOUBLE_EQ(h.model->spec().scenes[0].durationSec, 3.01);
    EXPECT_EQ(h.model->unifiedKeyframeTimes(0, 2).back(), 3.01);
    EXPECT_EQ(h.model->unifiedState(0, 2, 3.01), atEnd);
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 3.01);

    h.model->seek(0);
    const CompositionScene textScene = h.model->spec().scenes[1];
    h.model->appendKeyframe(1, 0, 0.5);
    EXPECT_EQ(h.model->spec().scenes[1].durationSec, 2.5);
    EXPECT_EQ(h.model->spec().scenes[1].layers, textScene.layers);
    EXPECT_EQ(h.model->currentTime(), 0) << "only a device layer moves the playhead";

    // NaN counts like 0 and adds the smallest step: 2.5 + 0.01 = 2.51.
    h.model->appendKeyframe(1, 0, std::nan(""));
    EXPECT_EQ(h.model->spec().scenes[1].durationSec, 2.51);
}

TEST_F(DeviceTest, AppendingAKeyframeOnAnIndexOutOfRangeChangesNothing) {
    const CompositionSpec before = h.model->spec();
    QSignalSpy specChanges(h.model.get(), &Model::specChanged);
    // Layer 3 is one past scene 0's last, and layer 1 exists in scene 0 but not in scene 1, so the
    // layer has to be checked against its own scene.
    const std::pair<std::int64_t, std::int64_t> indexes[] = {{0, -1}, {0, 3}, {0, 99}, {1, 1}, {-1, 0}, {2, 0}};
    for (const auto& [scene, layer] : indexes) {
        SCOPED_TRACE(::testing::Message() << "scene " << scene << ", layer " << layer);
        h.model->appendKeyframe(scene, layer, 1);
        EXPECT_EQ(h.model->spec(), before);
        EXPECT_FALSE(h.model->hasUnsavedChanges());
    }
    EXPECT_EQ(specChanges.count(), 0);
    EXPECT_EQ(h.model->currentTime(), 0);
}

// The layer's own time counts from where the renderer places its scene: a
// scene length or a transition below 0 (which the lint stops before a new
// preview, so the playhead stays) counts as 0 on the composition timeline.
TEST(DeviceLayerTime, ThePlayheadOnALayersTimeStartsAtTheScenesPlaceOnTheTimeline) {
    struct Case {
        const char* name;
        double firstSec;
        double firstTransitionSec;
        double layerTime;  // at 6 s, for a layer starting 1 s into scene 1
    };
    // The layer time is 6 less the start of scene 1 less the layer's own 1 s. With the overlap,
    // scene 1 starts at 4 - 0.5 = 3.5, giving 1.5; with the transition counted as 0 it starts at
    // 4, giving 1; with the length counted as 0 it starts at 0, giving 5.
    const Case cases[] = {
        {"a transition overlaps", 4, 0.5, 1.5},
        {"a transition below 0 counts 0", 4, -0.5, 1},
        {"a length below 0 counts 0", -1, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHarness h;
        CompositionSpec spec = composition(
            {scene(4, 0.5), scene(8, std::nullopt, {deviceLayer(keyedScene(), std::nullopt, 1)}), scene(4)});
        h.model->loadInMemory(spec, h.root);
        h.settle();
        // The seek comes while the composition is still valid; the values under test are put in
        // afterwards.
        h.model->seek(6);
        h.model->update([&](CompositionSpec& s) {
            s.scenes[0].durationSec = c.firstSec;
            s.scenes[0].transition->durationSec = c.firstTransitionSec;
        });
        h.settle();
        // The expected layer times hold only for a playhead still at 6 s.
        ASSERT_EQ(h.model->currentTime(), 6);
        EXPECT_EQ(h.model->currentUnifiedState(1, 0), h.model->unifiedState(1, 0, c.layerTime));

        // A drag keys its changes at that time.
        h.model->beginDeviceDrag(1, 0);
        h.model->dragDeviceMove(50, 0, 500, DeviceMoveAxis::x);
        h.model->endDeviceDrag();
        const auto times = h.model->unifiedKeyframeTimes(1, 0);
        EXPECT_NE(std::find(times.begin(), times.end(), c.layerTime), times.end());

        // The new end is sought on the same timeline.
        h.model->appendKeyframe(1, 0, 0);
        // 6 - layerTime - 1 is the start of scene 1, and its 8 s have grown by the smallest step
        // to 8.01. In the first case that is 3.5 + 8.01 = 11.51.
        EXPECT_DOUBLE_EQ(h.model->currentTime(), 6 - c.layerTime - 1 + 8.01);
    }
}

}  // namespace
}  // namespace klipo
