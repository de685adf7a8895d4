/*
 * Checks the edits to a composition's scenes and layers: adding, duplicating, removing, moving,
 * changing the content kind and changing durations. Many of these functions take the selection
 * along with the composition and update both together, so that the selection still points at
 * something sensible afterwards. A refused edit returns false, and the tests check in several
 * places that it leaves the selection or the composition as it was. The later tests deal with side
 * effects on other data: transitions, sound cues past the end, animation tracks and the timing of
 * layers when a scene is rescaled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/authoring/SceneAuthoring.hpp"

namespace klipo {
namespace {

using namespace SceneAuthoring;

// An empty id leaves the field unset, which is not the same as storing an empty string.
CompositionScene sceneOf(double durationSec, std::string id = {}) {
    CompositionScene scene;
    scene.durationSec = durationSec;
    if (!id.empty()) scene.id = id;
    return scene;
}

// The ids show which scene ended up where after an edit. The different lengths, 1, 2 and 3 s, make
// the scenes distinct even without them.
CompositionSpec threeScenes() {
    CompositionSpec spec;
    spec.scenes = {sceneOf(1, "a"), sceneOf(2, "b"), sceneOf(3, "c")};
    return spec;
}

CompositionLayer layerWith(LayerContent content) {
    CompositionLayer layer;
    layer.content = std::move(content);
    return layer;
}

// The keyframe values do not matter to these tests; only the property and the times are looked at.
PropertyTrack track(AnimProperty property, std::vector<double> times = {0, 1}) {
    PropertyTrack t;
    t.property = property;
    for (double time : times) t.keyframes.push_back(CompositionKeyframe{time, 1, TimingCurve::linear(), {}, {}});
    return t;
}

TEST(ContentKinds, NamesSymbolsAndDefaultsOfTheSixKinds) {
    // The three arrays follow the order of ContentKinds::allCases and need an entry for each of
    // its kinds, because the loop below indexes them by position.
    const char* raw[] = {"text", "device", "image", "video", "shape", "fill"};
    const char* labels[] = {"Text", "Device", "Image", "Video", "Shape", "Fill"};
    const char* symbols[] = {"textformat", "iphone", "photo", "film", "square.on.circle", "rectangle.fill"};
    for (std::size_t i = 0; i < ContentKinds::allCases.size(); ++i) {
        const ContentKind kind = ContentKinds::allCases[i];
        EXPECT_EQ(ContentKinds::rawValue(kind), raw[i]);
        EXPECT_EQ(ContentKinds::label(kind), labels[i]);
        EXPECT_EQ(ContentKinds::systemImage(kind), symbols[i]);
        EXPECT_EQ(ContentKinds::fromRawValue(raw[i]), kind);
        // The kind is worked out from the content a layer holds, so each default content must lead
        // back to the kind it was made for.
        EXPECT_EQ(ContentKinds::of(layerWith(ContentKinds::defaultContent(kind))), kind);
    }
    // Raw names are matched with their exact case, and an unknown name gives nullopt instead of
    // some default kind.
    EXPECT_EQ(ContentKinds::fromRawValue("Text"), std::nullopt);
    EXPECT_EQ(ContentKinds::fromRawValue(""), std::nullopt);

    const LayerContent fill = ContentKinds::defaultContent(ContentKind::fill);
    ASSERT_NE(fill.asFill(), nullptr);
    EXPECT_EQ(*fill.asFill()->asSolid(), RGBAColor(0, 0, 0, 0.4));
    const LayerContent video = ContentKinds::defaultContent(ContentKind::video);
    EXPECT_TRUE(video.asVideo()->holdLastFrame);
    EXPECT_EQ(video.asVideo()->clip.path, "");
}

TEST(SceneAuthoring, AddSceneToAnEmptyCompositionSelectsIt) {
    CompositionSpec spec;
    // The stale layer index 4 must be cleared, because it cannot refer to a layer of the new,
    // empty scene.
    AuthoringSelection selection{std::nullopt, 4};
    EXPECT_TRUE(addScene(spec, selection));
    ASSERT_EQ(spec.scenes.size(), 1u);
    EXPECT_EQ(spec.scenes[0].durationSec, 3.0);
    EXPECT_TRUE(spec.scenes[0].layers.empty());
    EXPECT_FALSE(spec.scenes[0].background.has_value());  // shows the composition's background
    EXPECT_EQ(selection, (AuthoringSelection{0, std::nullopt}));
}

TEST(SceneAuthoring, DuplicateDropsIdAndTransitionOfTheCopyOnly) {
    CompositionSpec spec = threeScenes();
    spec.scenes[0].transition = SceneTransition{};
    spec.scenes[0].transition->durationSec = 0.5;
    CompositionLayer layer;
    layer.id = "keeps";
    spec.scenes[0].layers.push_back(layer);
    // The selection starts on another scene with a layer chosen, to show that duplicating moves it
    // to the copy at index 1 and clears the layer.
    AuthoringSelection selection{2, 0};
    ASSERT_TRUE(duplicateScene(spec, selection, 0));
    ASSERT_EQ(spec.scenes.size(), 4u);
    EXPECT_EQ(spec.scenes[0].id, "a");
    EXPECT_TRUE(spec.scenes[0].transition.has_value());
    // The copy goes directly after its original. Its scene id is dropped so that two scenes do not
    // share one, while the ids of its layers are copied as they are.
    EXPECT_EQ(spec.scenes[1].id, std::nullopt);
    EXPECT_EQ(spec.scenes[1].transition, std::nullopt);
    EXPECT_EQ(spec.scenes[1].layers[0].id, "keeps");
    EXPECT_EQ(selection, (AuthoringSelection{1, std::nullopt}));
    // There are four scenes by now, so index 4 is the first one out of range.
    EXPECT_FALSE(duplicateScene(spec, selection, 4));
    EXPECT_FALSE(duplicateScene(spec, selection, -1));
}

TEST(SceneAuthoring, RemoveSceneClampsTheSelection) {
    // The layer index starts at 3 in each case. It is cleared whenever a scene is selected, even
    // if that scene stays the same, and kept only when no scene is selected.
    struct Case {
        std::optional<std::int64_t> selected;
        std::int64_t removed;
        AuthoringSelection expected;
    } cases[] = {
        {2, 2, {1, std::nullopt}},             // the last scene removed: the new last one
        {2, 0, {1, std::nullopt}},             // a scene before it: the same scene
        {0, 2, {0, std::nullopt}},             // a scene after it: unchanged, layer cleared
        {1, 1, {1, std::nullopt}},             // the one that took its place
        {std::nullopt, 1, {std::nullopt, 3}},  // nothing selected: nothing changes
    };
    for (const Case& c : cases) {
        CompositionSpec spec = threeScenes();
        AuthoringSelection selection{c.selected, 3};
        EXPECT_TRUE(removeScene(spec, selection, c.removed));
        EXPECT_EQ(spec.scenes.size(), 2u);
        EXPECT_EQ(selection, c.expected) << "selected " << c.selected.value_or(-1) << " removed " << c.removed;
    }
}

// A transition joins its scene to the next one: when the last scene goes, the
// scene that becomes last loses its way out; any other removal keeps every
// remaining transition.
TEST(SceneAuthoring, RemovingTheLastSceneDropsTheTransitionIntoIt) {
    struct Case {
        std::int64_t removed;
        // An empty entry stands for a scene without a transition. The two durations differ, 0.5 s
        // for a and 0.4 s for b, so the list shows which transition survived.
        std::vector<std::optional<double>> transitions;  // of the scenes left, in order
    } cases[] = {
        {2, {0.5, std::nullopt}},  // b is last now
        {1, {0.5, std::nullopt}},  // a now joins c
        {0, {0.4, std::nullopt}},
    };
    for (const Case& c : cases) {
        CompositionSpec spec = threeScenes();
        auto transition = [](TransitionStyle style, double seconds) {
            SceneTransition t;
            t.style = style;
            t.durationSec = seconds;
            return t;
        };
        // Scene c gets no transition because nothing follows it. Removing c must therefore take
        // b's 0.4 s away, while removing a leaves b's in place.
        spec.scenes[0].transition = transition(TransitionStyle::fade, 0.5);
        spec.scenes[1].transition = transition(TransitionStyle::push, 0.4);
        AuthoringSelection selection{2, std::nullopt};
        ASSERT_TRUE(removeScene(spec, selection, c.removed));
        std::vector<std::optional<double>> left;
        for (const CompositionScene& scene : spec.scenes)
            left.push_back(scene.transition ? std::optional(scene.transition->durationSec) : std::nullopt);
        EXPECT_EQ(left, c.transitions) << "removed " << c.removed;
    }
}

// Scenes of 2 s each (6 s) under a 120 bpm grid, and cues labelled by their
// sound: on the clock at 1, 3.9, 4, 4.5, 5.9 and 6 s, past the end already at
// 7 s, at no time (NaN), and at beats 8 (4 s) and 11 (5.5 s).
CompositionSpec cuedScenes() {
    CompositionSpec spec = threeScenes();
    spec.audio = CompositionAudio{};
    spec.audio->music = MusicBed("song.m4a", 1, 0, 0, 0, 120, 0);
    const std::pair<const char*, double> timed[] = {{"1", 1},     {"3.9", 3.9}, {"4", 4},        {"4.5", 4.5},
                                                    {"5.9", 5.9}, {"6", 6},     {"past", 7}, {"nan", std::nan("")}};
    for (const auto& [label, at] : timed) spec.audio->cues.emplace_back(at, label, 1.0);
    // The seconds of the beat cues are 0, far from their beat times, so a result shows which of
    // the two was used.
    spec.audio->cues.emplace_back(0, "beat 8", 1.0, 8.0);
    spec.audio->cues.emplace_back(0, "beat 11", 1.0, 11.0);
    // The lengths 1, 2 and 3 s from threeScenes() also add up to 6 s, but equal scenes make the
    // total after a removal the same whichever scene goes.
    for (CompositionScene& scene : spec.scenes) scene.durationSec = 2;
    return spec;
}

// A scene edit that shortens the composition drops what it pushed past the
// new end, and only that: a cue at the new end still sounds, and one that was
// past the end before is the author's.
TEST(SceneAuthoring, ShorteningEditsDropTheCuesTheyPushPastTheEnd) {
    // What remains when the end moves to about 4 s. The cue at exactly 4 s and beat 8 stay, while
    // 4.5, 5.9, 6 and beat 11 go. The cues at 7 s and NaN were not inside the old 6 s, so this
    // edit did not push them out.
    const std::vector<std::string> unmoved = {"1", "3.9", "4", "past", "nan", "beat 8"};
    // Each edit returns true when it went as the case expects. The missing-scene case negates the
    // result, because there a refusal is expected.
    struct Case {
        const char* edit;
        std::function<bool(CompositionSpec&)> apply;
        std::vector<std::string> left;
    } cases[] = {
        {"remove a scene (4 s)", [](CompositionSpec& s) {
             AuthoringSelection selection;
             return removeScene(s, selection, 1);
         }, unmoved},
        {"rescale the last to the least (4.1 s)", [](CompositionSpec& s) { return setSceneDurationRescaling(s, 2, 0.1); },
         unmoved},
        {"set the first's length (5.5 s)", [](CompositionSpec& s) { return setSceneDuration(s, 0, 1.5); },
         {"1", "3.9", "4", "4.5", "past", "nan", "beat 8", "beat 11"}},
        {"lengthen (7 s)", [](CompositionSpec& s) { return setSceneDurationRescaling(s, 0, 3); },
         {"1", "3.9", "4", "4.5", "5.9", "6", "past", "nan", "beat 8", "beat 11"}},
        {"nothing shorter: a missing scene", [](CompositionSpec& s) { return !setSceneDuration(s, 3, 0.1); },
         {"1", "3.9", "4", "4.5", "5.9", "6", "past", "nan", "beat 8", "beat 11"}},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, since an edit that drops cues would change the starting point
        // of the next one.
        CompositionSpec spec = cuedScenes();
        ASSERT_TRUE(c.apply(spec)) << c.edit;
        std::vector<std::string> left;
        for (const SoundCue& cue : spec.audio->cues) left.push_back(cue.sound);
        EXPECT_EQ(left, c.left) << c.edit;
    }

    // Without a grid a cue counts at its seconds, beat or not.
    CompositionSpec ungridded = cuedScenes();
    // Removing the bed removes the tempo as well. Both beat cues then count at their stored 0 s
    // and stay, although beat 11 was dropped by the same shortening to 4 s when there was a grid.
    ungridded.audio->music.reset();
    AuthoringSelection selection;
    ASSERT_TRUE(removeScene(ungridded, selection, 0));
    std::vector<std::string> left;
    for (const SoundCue& cue : ungridded.audio->cues) left.push_back(cue.sound);
    EXPECT_EQ(left, (std::vector<std::string>{"1", "3.9", "4", "past", "nan", "beat 8", "beat 11"}));
}

TEST(SceneAuthoring, TheOnlySceneAndBadIndexesAreNotRemoved) {
    CompositionSpec one;
    one.scenes = {sceneOf(2)};
    AuthoringSelection selection{0, 0};
    // A composition keeps at least one scene, so removing the last remaining one is refused and
    // the selection, layer included, stays as it was.
    EXPECT_FALSE(removeScene(one, selection, 0));
    EXPECT_EQ(one.scenes.size(), 1u);
    EXPECT_EQ(selection, (AuthoringSelection{0, 0}));
    CompositionSpec three = threeScenes();
    EXPECT_FALSE(removeScene(three, selection, 3));
    EXPECT_FALSE(removeScene(three, selection, -1));
    // Comparing with a freshly built composition shows that the refused calls changed nothing at
    // all.
    EXPECT_EQ(three, threeScenes());
}

TEST(SceneAuthoring, MoveSceneClampsTheTarget) {
    CompositionSpec spec = threeScenes();
    AuthoringSelection selection{0, 1};
    // The target 10 is held to the last index, 2. The selection follows the moved scene and loses
    // its layer.
    ASSERT_TRUE(moveScene(spec, selection, 0, 10));
    EXPECT_EQ(spec.scenes[2].id, "a");
    EXPECT_EQ(spec.scenes[0].id, "b");
    EXPECT_EQ(selection, (AuthoringSelection{2, std::nullopt}));

    spec = threeScenes();
    ASSERT_TRUE(moveScene(spec, selection, 1, -3));
    EXPECT_EQ(spec.scenes[0].id, "b");
    EXPECT_EQ(spec.scenes[1].id, "a");
    EXPECT_EQ(selection, (AuthoringSelection{0, std::nullopt}));

    selection = {1, 1};
    // The target 7 is held to 2, where the scene already is, so this counts as no edit: the result
    // is false and the selection keeps its layer.
    EXPECT_FALSE(moveScene(spec, selection, 2, 7));  // already last
    EXPECT_FALSE(moveScene(spec, selection, 3, 0));
    EXPECT_EQ(selection, (AuthoringSelection{1, 1}));
}

TEST(SceneAuthoring, BackgroundOverrideStartsAsTheCompositionsAndKeepsItsOwn) {
    CompositionSpec spec = threeScenes();
    spec.background = BackgroundFill::solid(RGBAColor::black);
    // Turning the override on copies the composition's background into the scene, so the picture
    // does not change until the author edits it.
    EXPECT_TRUE(setSceneBackgroundOverride(spec, 0, true));
    EXPECT_EQ(spec.scenes[0].background, BackgroundFill::solid(RGBAColor::black));

    // A scene that already has its own background keeps it when the override is turned on again;
    // copying the composition's would lose the author's choice.
    spec.scenes[1].background = BackgroundFill::gradient(LinearGradient::standard());
    EXPECT_TRUE(setSceneBackgroundOverride(spec, 1, true));
    EXPECT_EQ(spec.scenes[1].background, BackgroundFill::gradient(LinearGradient::standard()));

    EXPECT_TRUE(setSceneBackgroundOverride(spec, 1, false));
    EXPECT_EQ(spec.scenes[1].background, std::nullopt);
    EXPECT_TRUE(setSceneBackgroundOverride(spec, 2, false));  // already none: still an edit
    // Index 3 is past the last scene, so this call is refused, unlike the one above, which changes
    // nothing but names a valid scene.
    EXPECT_FALSE(setSceneBackgroundOverride(spec, 3, true));
}

TEST(SceneAuthoring, AddLayerPutsTheDefaultAtTheCentreAndSelectsIt) {
    CompositionSpec spec = threeScenes();
    AuthoringSelection selection;
    ASSERT_TRUE(addLayer(spec, selection, 0, ContentKind::text));
    const CompositionLayer& layer = spec.scenes[0].layers[0];
    EXPECT_EQ(layer.position, (PixelPoint{960, 540}));
    EXPECT_EQ(layer.fromSec, 0);
    // No duration means the layer has no end of its own, as opposed to a layer with a length of 0.
    EXPECT_EQ(layer.durationSec, std::nullopt);
    EXPECT_EQ(layer.opacity, 1.0);
    ASSERT_NE(layer.content.asText(), nullptr);
    EXPECT_EQ(layer.content.asText()->text, "New text");
    EXPECT_EQ(layer.content.asText()->sizeFraction, 0.045);
    EXPECT_EQ(layer.content.asText()->kinetic.asPreset()->preset, "fade-up");
    // The selection had neither scene nor layer before; adding sets both, so the new layer can be
    // edited at once.
    EXPECT_EQ(selection, (AuthoringSelection{0, 0}));
    EXPECT_FALSE(addLayer(spec, selection, 3, ContentKind::fill));
}

TEST(SceneAuthoring, DuplicateAndReorderLayersMoveOnlyTheLayerSelection) {
    CompositionSpec spec = threeScenes();
    for (const char* id : {"l0", "l1", "l2"}) {
        CompositionLayer layer;
        layer.id = id;
        layer.tracks = {track(AnimProperty::opacity)};
        spec.scenes[1].layers.push_back(layer);
    }
    // The selected scene is 0 although the edits are made in scene 1. This shows that the layer
    // functions change only the layer part and leave the scene part to the caller.
    AuthoringSelection selection{0, 0};
    ASSERT_TRUE(duplicateLayer(spec, selection, 1, 0));
    EXPECT_EQ(spec.scenes[1].layers.size(), 4u);
    // As with scenes, the copy follows its original and loses its id, but it keeps its animation
    // tracks.
    EXPECT_EQ(spec.scenes[1].layers[1].id, std::nullopt);
    EXPECT_EQ(spec.scenes[1].layers[1].tracks, spec.scenes[1].layers[0].tracks);
    EXPECT_EQ(selection, (AuthoringSelection{0, 1}));

    // The order is l0, the copy, l1, l2. The target 99 is held to index 3, so l0 ends up last and
    // the selection follows it there.
    ASSERT_TRUE(reorderLayer(spec, selection, 1, 0, 99));
    EXPECT_EQ(spec.scenes[1].layers[3].id, "l0");
    EXPECT_EQ(selection, (AuthoringSelection{0, 3}));
    EXPECT_FALSE(reorderLayer(spec, selection, 1, 0, -5));  // already first
    EXPECT_FALSE(reorderLayer(spec, selection, 1, 4, 0));
    // Scene 0 has no layers, so even index 0 is out of range.
    EXPECT_FALSE(duplicateLayer(spec, selection, 0, 0));
}

TEST(SceneAuthoring, SwitchingToADeviceDropsPositionAndScaleTracks) {
    CompositionSpec spec = threeScenes();
    CompositionLayer layer = layerWith(ContentKinds::defaultContent(ContentKind::text));
    layer.opacity = 0.5;
    // Two tracks that a device layer cannot keep, x and scale, are mixed with two that it can, so
    // the test also shows that the order of the remaining ones is preserved.
    layer.tracks = {track(AnimProperty::opacity), track(AnimProperty::x), track(AnimProperty::scale),
                    track(AnimProperty::rotationDeg)};
    spec.scenes[0].layers.push_back(layer);

    // Choosing the kind the layer already has is refused, so existing content is not replaced by
    // the defaults.
    EXPECT_FALSE(setLayerContentKind(spec, 0, 0, ContentKind::text));
    ASSERT_TRUE(setLayerContentKind(spec, 0, 0, ContentKind::device));
    const CompositionLayer& device = spec.scenes[0].layers[0];
    ASSERT_NE(device.content.asDevice(), nullptr);
    EXPECT_EQ(device.content.asDevice()->mockup, DeviceMockup::iPhone16Pro());
    EXPECT_EQ(device.content.asDevice()->basePaddingPx, 82);
    ASSERT_EQ(device.tracks.size(), 2u);
    EXPECT_EQ(device.tracks[0].property, AnimProperty::opacity);
    EXPECT_EQ(device.tracks[1].property, AnimProperty::rotationDeg);
    EXPECT_EQ(device.opacity, 0.5);

    // Going on to another kind does not bring the dropped tracks back; only opacity and rotation
    // are left.
    ASSERT_TRUE(setLayerContentKind(spec, 0, 0, ContentKind::image));
    EXPECT_EQ(spec.scenes[0].layers[0].tracks.size(), 2u);
    EXPECT_FALSE(setLayerContentKind(spec, 0, 1, ContentKind::image));
}

TEST(SceneAuthoring, RescalingScalesTimelinePositionsOnly) {
    CompositionSpec spec;
    // The scene is filled with timed data of many kinds so that one rescale from 4 s to 2 s, a
    // factor of 0.5, shows which of them follow the scene length.
    CompositionScene scene = sceneOf(4);
    scene.transition = SceneTransition{};
    scene.transition->durationSec = 0.5;
    CompositionLayer layer;
    layer.fromSec = 1;
    layer.durationSec = 2;
    layer.fromBeat = 8;
    layer.enter = KineticPhase::identity();
    layer.enter->durationSec = 0.4;
    layer.tracks = {track(AnimProperty::opacity, {0, 3})};
    scene.layers.push_back(layer);
    CompositionLayer device = layerWith(ContentKinds::defaultContent(ContentKind::device));
    // This refers to the content inside the local layer, so it must be filled before the layer is
    // copied into the scene below; later changes would not reach that copy.
    DeviceContent& content = *device.content.asDevice();
    content.placement = DevicePlacementSpec{};
    content.placement->track = {DevicePlacementKeyframe{}, DevicePlacementKeyframe{}};
    content.placement->track[1].tSec = 2;
    content.scene3D = DeviceScene3D{};
    content.scene3D->poseTrack = {DevicePoseKeyframe{}};
    content.scene3D->poseTrack[0].tSec = 4;
    content.scene3D->depthTrack = {DeviceScalarKeyframe{}};
    content.scene3D->depthTrack[0].tSec = 1;
    content.screenOpacity = {CompositionKeyframe{2, 1, TimingCurve::linear(), {}, {}}};
    scene.layers.push_back(device);
    spec.scenes = {scene};

    ASSERT_TRUE(setSceneDurationRescaling(spec, 0, 2));
    const CompositionScene& done = spec.scenes[0];
    EXPECT_EQ(done.durationSec, 2);
    // The transition keeps its 0.5 s although the scene is halved.
    EXPECT_EQ(done.transition->durationSec, 0.5);
    EXPECT_EQ(done.layers[0].fromSec, 0.5);
    EXPECT_EQ(done.layers[0].durationSec, 1);
    // The beat position stays at 8, because it counts beats of the music and not a share of the
    // scene.
    EXPECT_EQ(done.layers[0].fromBeat, 8);
    // Phase lengths do scale, from 0.4 s to 0.2 s, as do the keyframe times of tracks, from 3 s to
    // 1.5 s.
    EXPECT_EQ(done.layers[0].enter->durationSec, 0.2);
    EXPECT_EQ(done.layers[0].tracks[0].keyframes[1].t, 1.5);
    const DeviceContent& scaled = *done.layers[1].content.asDevice();
    EXPECT_EQ(scaled.placement->track[1].tSec, 1);
    EXPECT_EQ(scaled.scene3D->poseTrack[0].tSec, 2);
    EXPECT_EQ(scaled.scene3D->depthTrack[0].tSec, 0.5);
    // Unlike the placement, pose and depth keys of the same device, the screen opacity key keeps
    // its time of 2.
    EXPECT_EQ(scaled.screenOpacity[0].t, 2);

    // Below the floor: the factor comes from the floor.
    ASSERT_TRUE(setSceneDurationRescaling(spec, 0, 0.05));
    EXPECT_EQ(spec.scenes[0].durationSec, 0.1);
    EXPECT_DOUBLE_EQ(spec.scenes[0].layers[0].fromSec, 0.025);
    // A NaN duration must not reach the composition: the call still succeeds and the scene is left
    // with the least length, 0.1 s.
    ASSERT_TRUE(setSceneDurationRescaling(spec, 0, std::nan("")));
    EXPECT_EQ(spec.scenes[0].durationSec, 0.1);
}

TEST(SceneAuthoring, AZeroLengthSceneIsOnlyGivenItsDuration) {
    CompositionSpec spec;
    // The old length is the divisor of the scale factor, so with 0 there is no usable factor. The
    // scene takes the new duration and its layer start stays at 1 s.
    CompositionScene scene = sceneOf(0);
    CompositionLayer layer;
    layer.fromSec = 1;
    scene.layers.push_back(layer);
    spec.scenes = {scene};
    ASSERT_TRUE(setSceneDurationRescaling(spec, 0, 2));
    EXPECT_EQ(spec.scenes[0].durationSec, 2);
    EXPECT_EQ(spec.scenes[0].layers[0].fromSec, 1);
    EXPECT_FALSE(setSceneDurationRescaling(spec, 1, 2));
}

}  // namespace
}  // namespace klipo
