/*
 * Exercises edits of device layers in a composition: switching between 2D and 3D, running editing
 * closures, and applying motion presets and formations. The operations find their layer by scene
 * and layer index and leave the composition unchanged when the index is out of range or the layer
 * is not a device. The 3D switch works with a stash that the caller owns and passes to each call,
 * so a scene switched off can be brought back later. The preset tests expand the same preset
 * themselves and compare the result with what was written into the composition.
 */
#include <gtest/gtest.h>

#include "core/authoring/DeviceAuthoring.hpp"
#include "core/authoring/SceneAuthoring.hpp"
#include "core/choreography/DeviceChoreographyExpander.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"

namespace klipo {
namespace {

using namespace DeviceAuthoring;

// With no arguments this is a plain 2D device without a placement, the starting point for tests
// that add one part at a time.
CompositionLayer deviceLayer(std::optional<DeviceScene3D> scene3D = std::nullopt,
                             std::optional<DevicePlacementSpec> placement = std::nullopt) {
    CompositionLayer layer;
    DeviceContent device;
    device.scene3D = std::move(scene3D);
    device.placement = std::move(placement);
    layer.content = {device};
    return layer;
}

CompositionLayer textLayer() {
    CompositionLayer layer;
    layer.content = ContentKinds::defaultContent(ContentKind::text);
    return layer;
}

// Scene 0 is the only scene, so -1 and 1 serve below as indexes without a scene.
CompositionSpec oneScene(std::vector<CompositionLayer> layers, double durationSec = 3) {
    CompositionSpec spec;
    spec.scenes.resize(1);
    spec.scenes[0].durationSec = durationSec;
    spec.scenes[0].layers = std::move(layers);
    return spec;
}

// A scene with keys on both tracks, so a restore is told from a new scene.
DeviceScene3D keyedScene() {
    DeviceScene3D scene;
    scene.finish = DeviceFinish::deepBlue;
    scene.tiltDegrees = {1, 2, 3};
    scene.poseTrack = {{0, {4, 5, 6}}, {1, {7, 8, 9}}};
    scene.depthTrack = {{0, 0.3}, {1, 0.7}};
    return scene;
}

// Dereferences without a check, so the layer must exist and be a device. The reference points into
// the composition and becomes invalid when that layer is erased or its vector reallocates.
const DeviceContent& deviceOf(const CompositionSpec& spec, std::size_t layer) {
    return *spec.scenes[0].layers[layer].content.asDevice();
}

// The dot keeps the two indexes apart: without it, scene 12 with layer 0 and scene 1 with layer 20
// would share the key "120".
TEST(DeviceAuthoring, StashKeyIsThePosition) {
    EXPECT_EQ(stashKey(0, 2), "0.2");
    EXPECT_EQ(stashKey(12, 0), "12.0");
}

// Switching off puts the scene in the stash before clearing it on the layer, and switching on
// copies it back, so the same entry can be used again.
TEST(DeviceAuthoring, SwitchingTo2DAndBackRestoresTheStashedScene) {
    CompositionSpec spec = oneScene({deviceLayer(keyedScene())});
    Scene3DStash stash;
    setDevice3D(spec, stash, 0, 0, false);
    EXPECT_EQ(deviceOf(spec, 0).scene3D, std::nullopt);
    ASSERT_EQ(stash.count("0.0"), 1u);
    setDevice3D(spec, stash, 0, 0, true);
    EXPECT_EQ(deviceOf(spec, 0).scene3D, keyedScene());
    EXPECT_EQ(stash.at("0.0"), keyedScene()) << "the entry stays";
}

TEST(DeviceAuthoring, ANeverSwitchedPositionGetsTheDefaultScene) {
    CompositionSpec spec = oneScene({deviceLayer()});
    Scene3DStash stash;
    setDevice3D(spec, stash, 0, 0, true);
    // The default scene is the new-scene table (its values are pinned with
    // the type): tilt (8, −14, 0), distance 3.2, fov 22, key light
    // (−35, 30, 0), blur 0.35, no keys.
    EXPECT_EQ(deviceOf(spec, 0).scene3D, DeviceScene3D{});
    // Switching on only reads the stash; entries are written on the way to 2D.
    EXPECT_TRUE(stash.empty());
}

TEST(DeviceAuthoring, SwitchesThatFindTheWantedStateChangeNothing) {
    CompositionSpec spec = oneScene({deviceLayer(keyedScene()), deviceLayer(), textLayer()});
    // Put there beforehand so that switching off a device that is already 2D would be noticed if
    // it erased or replaced the entry.
    Scene3DStash stash{{"0.1", DeviceScene3D{}}};
    const CompositionSpec before = spec;
    setDevice3D(spec, stash, 0, 0, true);   // already 3D
    setDevice3D(spec, stash, 0, 1, false);  // already 2D: the stash keeps its entry
    setDevice3D(spec, stash, 0, 2, true);   // not a device
    setDevice3D(spec, stash, 0, 3, true);   // no layer
    setDevice3D(spec, stash, -1, 0, true);
    EXPECT_EQ(spec, before);
    EXPECT_EQ(stash, (Scene3DStash{{"0.1", DeviceScene3D{}}}));
}

// The key is rebuilt from the indexes at every switch. The scene stashed under "0.1" therefore
// goes to whichever device stands at layer 1 later, and the device it came from finds no entry
// under "0.0" and gets the default scene.
TEST(DeviceAuthoring, TheStashFollowsThePositionNotTheLayer) {
    // Layer 1 is the keyed 3D device; layer 2 another 2D device.
    CompositionSpec spec = oneScene({textLayer(), deviceLayer(keyedScene()), deviceLayer()});
    spec.scenes[0].layers[1].id = "moved";
    Scene3DStash stash;
    setDevice3D(spec, stash, 0, 1, false);
    // Shifts both devices down by one while the stash keeps its old keys.
    spec.scenes[0].layers.erase(spec.scenes[0].layers.begin());
    // The device that was switched off now stands at 0, the other one at 1.
    setDevice3D(spec, stash, 0, 1, true);
    EXPECT_EQ(deviceOf(spec, 1).scene3D, keyedScene());
    setDevice3D(spec, stash, 0, 0, true);
    ASSERT_EQ(spec.scenes[0].layers[0].id, "moved");
    EXPECT_EQ(deviceOf(spec, 0).scene3D, DeviceScene3D{});
}

// The return value tells whether the closure ran. updateDevice needs only a device layer, while
// the other two also need the scene or placement to exist and do not create it.
TEST(DeviceAuthoring, ClosuresRunOnlyOnWhatTheyEdit) {
    DevicePlacementSpec placement({{0, {0.1, 0.2}, 1}}, 0.9, 0.85);
    CompositionSpec spec = oneScene({deviceLayer(), textLayer(), deviceLayer(keyedScene(), placement)});
    int calls = 0;
    EXPECT_FALSE(updateDevice3D(spec, 0, 0, [&](DeviceScene3D&) { ++calls; }));
    EXPECT_FALSE(updatePlacement(spec, 0, 0, [&](DevicePlacementSpec&) { ++calls; }));
    EXPECT_FALSE(updateDevice(spec, 0, 1, [&](DeviceContent&) { ++calls; }));
    EXPECT_FALSE(updateDevice(spec, 0, 3, [&](DeviceContent&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(deviceOf(spec, 0).scene3D, std::nullopt) << "no scene is created";
    EXPECT_EQ(deviceOf(spec, 0).placement, std::nullopt) << "no placement is created";

    EXPECT_TRUE(updateDevice3D(spec, 0, 2, [](DeviceScene3D& s) { s.fovDegrees = 30; }));
    EXPECT_TRUE(updatePlacement(spec, 0, 2, [](DevicePlacementSpec& p) { p.damping = 0.5; }));
    EXPECT_TRUE(updateDevice(spec, 0, 2, [](DeviceContent& d) { d.basePaddingPx = 10; }));
    const DeviceContent& edited = deviceOf(spec, 2);
    EXPECT_EQ(edited.scene3D->fovDegrees, 30);
    EXPECT_EQ(edited.placement->damping, 0.5);
    EXPECT_EQ(edited.basePaddingPx, 10);
    // The closures edit in place: fields they leave alone survive, and the three edits above add
    // up on one layer.
    EXPECT_EQ(edited.scene3D->poseTrack, keyedScene().poseTrack);
}

// Presence alone counts, not content: a scene or placement without keys is enough, and so is an
// enter phase. Property tracks, an exit phase and a preset reference do not count, even all
// together.
TEST(DeviceAuthoring, AuthoredMotion) {
    CompositionLayer entering = deviceLayer();
    entering.enter = KineticPhase{};
    CompositionLayer tracked = deviceLayer();
    tracked.tracks.push_back(PropertyTrack{AnimProperty::opacity, {}});
    tracked.exit = KineticPhase{};
    tracked.content.asDevice()->motionPreset = DeviceMotionRef{};
    // Gives a text layer the enter phase that makes a device count, so the false result must come
    // from the kind of content.
    CompositionLayer enteringText = textLayer();
    enteringText.enter = KineticPhase{};
    const CompositionSpec spec = oneScene({deviceLayer(DeviceScene3D{}), deviceLayer(std::nullopt, DevicePlacementSpec{}),
                                           entering, tracked, enteringText});
    EXPECT_TRUE(deviceHasAuthoredMotion(spec, 0, 0)) << "a bare 3D scene";
    EXPECT_TRUE(deviceHasAuthoredMotion(spec, 0, 1)) << "an empty placement";
    EXPECT_TRUE(deviceHasAuthoredMotion(spec, 0, 2)) << "an enter phase";
    EXPECT_FALSE(deviceHasAuthoredMotion(spec, 0, 3)) << "tracks, exit and a preset reference";
    EXPECT_FALSE(deviceHasAuthoredMotion(spec, 0, 4)) << "not a device";
    EXPECT_FALSE(deviceHasAuthoredMotion(spec, 0, 5));
    EXPECT_FALSE(deviceHasAuthoredMotion(spec, -1, 0));
}

// The scene gets the longer of its own duration and the motion's: 2 s grows to 3.5 s, while 5 s
// stays as it is.
TEST(DeviceAuthoring, AMotionPresetMakesA3DDeviceAndLengthensOnlyShortScenes) {
    // "rise-up" is a 2D motion whose placement track is empty.
    const DeviceMotionPreset preset = *DeviceMotionPreset::fromRawValue("rise-up");
    DeviceMotionParams params;
    params.durationSec = 3.5;
    const DeviceMotion motion = DeviceMotionExpander::expand(preset, params);
    // Guards the premise: if this preset became a 3D motion, the check that a 2D motion still
    // writes a scene would prove nothing.
    ASSERT_FALSE(motion.uses3D);
    ASSERT_EQ(motion.sceneDurationSec, 3.5);

    for (const auto& [sceneSec, expected] : {std::pair{2.0, 3.5}, std::pair{5.0, 5.0}}) {
        CompositionLayer layer = deviceLayer();
        DeviceContent& device = *layer.content.asDevice();
        // These fields are filled first to show what the preset touches. It clears the motion
        // reference and replaces the enter phase, but leaves the choreography reference, the
        // padding and the property tracks alone.
        device.motionPreset = DeviceMotionRef{};
        device.choreographyPreset = DeviceChoreographyRef{};
        device.basePaddingPx = 40;
        layer.enter = KineticPhase{};
        layer.tracks.push_back(PropertyTrack{AnimProperty::opacity, {}});
        CompositionSpec spec = oneScene({layer}, sceneSec);
        ASSERT_TRUE(applyDeviceMotionPreset(spec, 0, 0, preset, params));
        const CompositionLayer& applied = spec.scenes[0].layers[0];
        const DeviceContent& result = *applied.content.asDevice();
        EXPECT_EQ(spec.scenes[0].durationSec, expected);
        EXPECT_EQ(result.scene3D, motion.scene3D) << "3D although the motion is 2D";
        EXPECT_EQ(result.placement, motion.placement) << "kept although empty";
        EXPECT_EQ(result.motionPreset, std::nullopt);
        EXPECT_TRUE(result.choreographyPreset.has_value());
        EXPECT_EQ(result.basePaddingPx, 40);
        EXPECT_EQ(applied.enter, motion.enter);
        EXPECT_EQ(applied.tracks, layer.tracks) << "property tracks are not written";
    }
}

// A text layer, a missing layer and a missing scene are each refused with false, and the
// comparison at the end shows that no call made a partial edit first.
TEST(DeviceAuthoring, PresetsCheckBeforeTheyEdit) {
    CompositionSpec spec = oneScene({textLayer()});
    const CompositionSpec before = spec;
    EXPECT_FALSE(applyDeviceMotionPreset(spec, 0, 0, DeviceMotionPreset::reveal, {}));
    EXPECT_FALSE(applyDeviceMotionPreset(spec, 0, 1, DeviceMotionPreset::reveal, {}));
    EXPECT_FALSE(applyDeviceChoreographyPreset(spec, 0, 0, DeviceChoreographyPreset::fanDeck, {}));
    EXPECT_FALSE(applyDeviceChoreographyPreset(spec, 1, 0, DeviceChoreographyPreset::fanDeck, {}));
    EXPECT_EQ(spec, before);
}

// The device at index 1 gives way to four layers at 1 to 4, and the layer behind it moves from 2
// to 5. Indexes of later layers taken before the call no longer name the same layers.
TEST(DeviceAuthoring, AFormationReplacesTheLayerInPlace) {
    CompositionLayer source = deviceLayer();
    // A start other than zero shows that the offset counts towards the scene length; the formation
    // alone would give 4 s, not 5.
    source.fromSec = 1;
    CompositionLayer before = textLayer(), after = textLayer();
    before.id = "before";
    after.id = "after";
    CompositionSpec spec = oneScene({before, source, after}, 3);
    DeviceChoreographyParams params;
    params.count = 4;
    params.durationSec = 4;
    // Expanded from the same source layer, output and parameters that the call will use, as the
    // layers are compared for equality.
    const auto formation =
        DeviceChoreographyExpander::expand(DeviceChoreographyPreset::fanDeck, source, spec.output, params);
    ASSERT_TRUE(formation);
    ASSERT_EQ(formation->layers.size(), 4u);
    ASSERT_EQ(formation->durationSec, 4);

    ASSERT_TRUE(applyDeviceChoreographyPreset(spec, 0, 1, DeviceChoreographyPreset::fanDeck, params));
    const auto& layers = spec.scenes[0].layers;
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[0].id, "before");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layers[1 + i], formation->layers[i]) << i;
    EXPECT_EQ(layers[5].id, "after");
    EXPECT_EQ(spec.scenes[0].durationSec, 5) << "1 s start + 4 s formation";
}

}  // namespace
}  // namespace klipo
