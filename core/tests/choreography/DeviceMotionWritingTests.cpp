/*
 * Checks how a device motion gets into a composition: applied to one layer of a document, wrapped
 * in a one-phone preview, or expanded from a preset while a document is read. All three routes
 * give the layer its 3D scene, placement and enter phase, and set or stretch the scene's length to
 * fit. Expected values come from expanding the same preset directly, and round trips through JSON
 * check that the result can be stored without change.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/choreography/DeviceMotion.hpp"
#include "core/choreography/DeviceMotionExpander.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

std::string fixture(const char* name) { return std::string(KLIPO_FIXTURES_DIR) + "/choreography/" + name; }

CompositionLayer layerWith(LayerContent content, double fromSec = 0) {
    CompositionLayer layer;
    layer.fromSec = fromSec;
    layer.content = std::move(content);
    return layer;
}

// One 2-second scene: a text layer, then a device with a 3D scene, a
// placement, tracks and both preset references.
CompositionSpec document() {
    DeviceContent device;
    device.scene3D = DeviceScene3D{};
    device.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0.1, 0}, 1)}, 0.5, 0.9);
    device.motionPreset = DeviceMotionRef{DeviceMotionPreset::reveal, {}};
    device.choreographyPreset = DeviceChoreographyRef{DeviceChoreographyPreset::fanDeck, {}};
    CompositionLayer phone = layerWith(LayerContent{device});
    phone.tracks = {{AnimProperty::x, {{0, 0.3, TimingCurve::linear(), {}, {}}}}};
    // The exit phase and the choreography preset are here to survive apply; the tracks and the
    // motion preset are here to be cleared by it.
    phone.exit = KineticPhase::identity();
    CompositionScene scene;
    scene.durationSec = 2;
    scene.layers = {layerWith(LayerContent{TextContent{}}), phone};
    CompositionSpec spec;
    spec.scenes = {scene};
    return spec;
}

// With uses3D false the layer ends up with neither a 3D scene nor a placement, so a test can vary
// the motion's length alone.
DeviceMotion flatMotion(double sceneDurationSec) {
    DeviceMotion m;
    m.uses3D = false;
    m.sceneDurationSec = sceneDurationSec;
    return m;
}

TEST(DeviceMotionWritingTests, ApplyRefusesWhatIsNotADeviceLayer) {
    const CompositionSpec original = document();
    const DeviceMotion motion = DeviceMotionExpander::expand(DeviceMotionPreset::reveal, {});
    // In order: the text layer, a scene index below and past the end, then a layer index below and
    // past the end.
    const std::pair<std::ptrdiff_t, std::ptrdiff_t> refused[] = {{0, 0}, {-1, 1}, {1, 1}, {0, -1}, {0, 2}};
    for (auto [scene, layer] : refused) {
        CompositionSpec spec = original;
        EXPECT_FALSE(motion.apply(spec, scene, layer)) << scene << ", " << layer;
        // A refusal must leave the document as it was, not partly rewritten.
        EXPECT_EQ(spec, original);
    }
}

TEST(DeviceMotionWritingTests, ApplyReplacesTheLayersMotionAndKeepsTheRest) {
    CompositionSpec spec = document();
    ASSERT_TRUE(flatMotion(1).apply(spec, 0, 1));
    // This reference is read again after the second apply, so it relies on apply editing the layer
    // in place and not rebuilding the scene or layer vectors.
    const CompositionLayer& layer = spec.scenes[0].layers[1];
    const DeviceContent& device = *layer.content.asDevice();
    EXPECT_FALSE(device.scene3D);
    EXPECT_FALSE(device.placement);
    // Reading a document expands any motion preset it finds, so a reference left here would
    // compete with the applied motion once the file was opened again.
    EXPECT_FALSE(device.motionPreset);
    EXPECT_TRUE(device.choreographyPreset);
    EXPECT_TRUE(layer.tracks.empty());
    EXPECT_FALSE(layer.enter);
    EXPECT_TRUE(layer.exit);
    // A motion of 1 s fits in the 2-second scene, and apply does not shorten the scene to match.
    EXPECT_EQ(spec.scenes[0].durationSec, 2);

    const DeviceMotion reveal = DeviceMotionExpander::expand(DeviceMotionPreset::reveal, {});
    ASSERT_TRUE(reveal.apply(spec, 0, 1));
    EXPECT_EQ(layer.content.asDevice()->scene3D, reveal.scene3D);
    EXPECT_EQ(layer.content.asDevice()->placement, reveal.placement);
    EXPECT_EQ(layer.enter, reveal.enter);
    EXPECT_EQ(spec.scenes[0].durationSec, 2.4);
}

TEST(DeviceMotionWritingTests, ApplyLengthensOnlySecondTimedScenesThatAreTooShort) {
    struct Case {
        double sceneSec;
        std::optional<double> beats;
        double fromSec;
        double expected;
    } cases[] = {
        {2, {}, 0, 2.4},
        {3, {}, 0, 3},
        {2, 4.0, 0, 2},
        // A late layer's motion still plays to its end.
        {2, {}, 1, 3.4},
        {3, {}, 0.5, 3},
        {2, {}, -1, 2.4},
    };
    // A scene timed in seconds becomes the longer of its own length and the layer's start plus 2.4
    // s. A start at 1 s needs 3.4 s, while a start at 0.5 s needs 2.9 s and leaves a 3-second
    // scene alone. A start of -1 counts as 0: taken as it stands it would need only 1.4 s and the
    // scene would stay at 2. With beats set, the seconds are not touched.
    for (const Case& c : cases) {
        CompositionSpec spec = document();
        spec.scenes[0].durationSec = c.sceneSec;
        spec.scenes[0].durationBeats = c.beats;
        spec.scenes[0].layers[1].fromSec = c.fromSec;
        ASSERT_TRUE(flatMotion(2.4).apply(spec, 0, 1));
        EXPECT_DOUBLE_EQ(spec.scenes[0].durationSec, c.expected) << c.sceneSec << " from " << c.fromSec;
    }
}

TEST(DeviceMotionWritingTests, PreviewShowsOnePhoneAtTheGalleryStage) {
    const CompositionSpec preview = flatMotion(0).previewSpec("/tmp/screen.png", CompositionOutput{1080, 1920, 30});
    EXPECT_EQ(preview.output, (CompositionOutput{1080, 1920, 30}));
    EXPECT_EQ(preview.background, BackgroundFill::solid(RGBAColor(0.05, 0.05, 0.08, 1.0)));
    ASSERT_EQ(preview.scenes.size(), 1u);
    // The motion lasts 0 s, and the preview raises that to 0.1 s so that the scene has some
    // length.
    EXPECT_EQ(preview.scenes[0].durationSec, 0.1);
    ASSERT_EQ(preview.scenes[0].layers.size(), 1u);
    const CompositionLayer& layer = preview.scenes[0].layers[0];
    // The centre of a 1920 × 1080 stage, not of the portrait output asked for above, whose centre
    // would be 540, 960.
    EXPECT_EQ(layer.position, (PixelPoint{960, 540}));
    const DeviceContent* device = layer.content.asDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->screen, ScreenSource::still("/tmp/screen.png"));
    EXPECT_FALSE(device->scene3D);
    EXPECT_FALSE(device->placement);

    const DeviceMotion reveal = DeviceMotionExpander::expand(DeviceMotionPreset::reveal, {});
    const CompositionSpec revealPreview = reveal.previewSpec("s.png", {});
    EXPECT_EQ(revealPreview.scenes[0].durationSec, 2.4);
    EXPECT_EQ(revealPreview.scenes[0].layers[0].enter, reveal.enter);
    EXPECT_EQ(revealPreview.scenes[0].layers[0].content.asDevice()->scene3D, reveal.scene3D);
}

TEST(DeviceMotionWritingTests, FirstDeviceLayerIsFoundInDocumentOrder) {
    CompositionSpec spec;
    EXPECT_FALSE(DeviceMotion::firstDeviceLayer(spec));
    CompositionScene texts;
    texts.layers = {layerWith(LayerContent{TextContent{}})};
    CompositionScene mixed;
    mixed.layers = {layerWith(LayerContent{TextContent{}}), layerWith(LayerContent{ShapeContent{}}),
                    layerWith(LayerContent{DeviceContent{}}), layerWith(LayerContent{DeviceContent{}})};
    spec.scenes = {texts};
    EXPECT_FALSE(DeviceMotion::firstDeviceLayer(spec));
    spec.scenes.push_back(mixed);
    // Both indices count from 0. The scene of texts is passed over, then the text and the shape in
    // the second scene, and the device at layer 3 is not reached.
    EXPECT_EQ(DeviceMotion::firstDeviceLayer(spec), (std::pair<std::size_t, std::size_t>{1, 2}));
}

TEST(DeviceMotionWritingTests, ReadingBakesEveryMotionPreset) {
    // Presets are expanded during decoding, so the spec is already baked here without a separate
    // call.
    const auto spec = decodeFromFile<CompositionSpec>(fixture("motions.json"));
    ASSERT_EQ(spec.scenes.size(), 3u);
    // Motions of 2.4 s and 3.4 s in a 2-second scene.
    EXPECT_EQ(spec.scenes[0].durationSec, 3.4);
    EXPECT_EQ(spec.scenes[1].durationSec, 2);  // timed in beats
    // A layer starting at 1 s with a 2.4-second motion.
    EXPECT_DOUBLE_EQ(spec.scenes[2].durationSec, 3.4);

    const auto& layers = spec.scenes[0].layers;
    const DeviceMotion reveal = DeviceMotionExpander::expand(DeviceMotionPreset::reveal, {});
    EXPECT_EQ(layers[1].content.asDevice()->scene3D, reveal.scene3D);
    EXPECT_EQ(layers[1].enter, reveal.enter);
    EXPECT_FALSE(layers[2].content.asDevice()->motionPreset);
    EXPECT_EQ(layers[2].content.asDevice()->scene3D->keyLightDegrees, (Vector3{-28, -42, 0}));
    // Layers without a motion preset stay as read.
    EXPECT_EQ(layers[0].tracks.size(), 1u);
    EXPECT_FALSE(layers[3].content.asDevice()->scene3D);
    EXPECT_EQ(layers[3].content.asDevice()->placement->track[0].scale, 0.7);

    const auto& late = spec.scenes[2].layers[0];
    EXPECT_DOUBLE_EQ(late.content.asDevice()->placement->track[0].offset.x, 0.3);
    EXPECT_DOUBLE_EQ(late.content.asDevice()->scene3D->poseTrack[0].tiltDegrees.y, 105 - 20);

    // Baking a second time changes nothing: no preset reference is left to expand, and the scenes
    // are already long enough.
    EXPECT_EQ(DeviceMotionExpander::bake(spec), spec);
    const std::string written = encodedJSON(spec);
    EXPECT_EQ(written.find("motionPreset"), std::string::npos);
    EXPECT_EQ(decode<CompositionSpec>(written), spec);
    // Comparing the text as well as the values catches output that reads back equal but is written
    // differently the second time.
    EXPECT_EQ(encodedJSON(decode<CompositionSpec>(written)), written);
}

TEST(DeviceMotionWritingTests, OutOfRangeParametersExpandAtTheirBounds) {
    const auto spec = decodeFromFile<CompositionSpec>(fixture("clamped.json"));
    const auto& layers = spec.scenes[0].layers;
    // fanDeck: count 20 → 8 clones, 0.2 s → 1 s; then portalDive.
    ASSERT_EQ(layers.size(), 9u);
    // Ids count from 1 and indices from 0, so index 7 is the last clone and index 8 is the layer
    // of portalDive.
    EXPECT_EQ(layers[7].id, "deck-fan-8");
    EXPECT_EQ(layers[0].durationSec, 1.0);
    // Intensity 5 → 1.6 and spread 0.1 → 0.3 place clone 3 of 8.
    const double u = 2.0 * 3 / 7 - 1, w = 1 - std::abs(u);
    // Index 3 gives u = -1/7 and w = 6/7, so x is 0.12 × -1/7, about -0.017, and y is 1.6 × 6/7 ×
    // -0.09, about -0.123. Unclamped, the intensity of 5 would give a y of about -0.386.
    const NormalizedVec2 spreadOut = layers[3].content.asDevice()->placement->track[3].offset;
    EXPECT_DOUBLE_EQ(spreadOut.x, 0.3 * 0.4 * u);
    EXPECT_DOUBLE_EQ(spreadOut.y, 1.6 * w * (-0.09));

    const DeviceContent& dive = *layers[8].content.asDevice();
    EXPECT_NEAR(dive.placement->track.back().scale, 3.86, 1e-12);  // intensity 1.6
    EXPECT_DOUBLE_EQ(dive.placement->track.back().offset.x, -0.75);  // anchor −0.75
    EXPECT_EQ(dive.placement->track.back().tSec, 0.6);                // 0.6 s, no delay
    EXPECT_EQ(dive.scene3D->poseTrack.back().tiltDegrees.y, 45);      // turned in by 45°
    EXPECT_EQ(spec.scenes[0].durationSec, 1.0);
}

TEST(DeviceMotionWritingTests, EveryPresetPreviewsAndRoundTripsOnSmallAndPortraitCanvases) {
    const CompositionOutput outputs[] = {{64, 48, 12}, {1080, 1920, 30}};
    for (const auto& output : outputs) {
        for (const auto& preset : DeviceMotionPreset::allCases()) {
            SCOPED_TRACE(preset.rawValue());
            const DeviceMotion motion = DeviceMotionExpander::expand(preset, {});
            const CompositionSpec preview = motion.previewSpec("shots/home.png", output);
            // This holds because no preset is shorter than the 0.1 s to which a preview is raised.
            EXPECT_EQ(preview.scenes[0].durationSec, motion.sceneDurationSec);
            const std::string written = encodedJSON(preview);
            EXPECT_EQ(decode<CompositionSpec>(written), preview);
            EXPECT_EQ(encodedJSON(decode<CompositionSpec>(written)), written);
        }
    }
}

}  // namespace
}  // namespace klipo
