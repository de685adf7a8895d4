/*
 * Checks expansion as a document meets it: decoding a composition replaces each layer that names a
 * choreography by its clones and lengthens the scene where needed. The results must survive
 * encoding and decoding unchanged, and baking them again must change nothing. One test pins the
 * limit on the number of expanded layers, and another runs every preset over small and portrait
 * canvases with extreme parameters, checking properties that hold for all formations rather than
 * exact values.
 */
#include "core/choreography/DeviceChoreographyExpander.hpp"

#include <gtest/gtest.h>

#include "core/composition/CompositionSpec.hpp"
#include "core/support/Failure.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// KLIPO_FIXTURES_DIR has to be defined by the build as a string, so the tests do not depend on the
// working directory.
std::string fixture(const char* name) { return std::string(KLIPO_FIXTURES_DIR) + "/choreography/" + name; }

std::vector<std::string> ids(const std::vector<CompositionLayer>& layers) {
    std::vector<std::string> out;
    for (const auto& l : layers) out.push_back(l.id.value_or("<none>"));
    return out;
}

CompositionLayer deviceSource(std::optional<std::string> id, ScreenSource screen = {}) {
    CompositionLayer layer;
    layer.id = std::move(id);
    DeviceContent device;
    device.screen = std::move(screen);
    layer.content.value = std::move(device);
    return layer;
}

TEST(DeviceChoreographyExpanderTests, ReadingReplacesTheSourceByItsClonesAndGrowsTheScene) {
    // No expander call is needed: decoding the document already expands it, so the spec holds
    // clones from here on.
    const auto spec = decodeFromFile<CompositionSpec>(fixture("formations.json"));
    ASSERT_EQ(spec.scenes.size(), 4u);

    const CompositionScene& late = spec.scenes[0];
    EXPECT_EQ(late.durationSec, 4.5);  // 0.5 + 4.0
    EXPECT_EQ(ids(late.layers), (std::vector<std::string>{"before", "hero-orbit-1", "hero-orbit-2", "hero-orbit-3",
                                                          "hero-orbit-4", "hero-orbit-5", "after"}));
    // Clones take the place of their source in the layer order, so indexes 1 to 5 are clones,
    // between "before" at 0 and "after" at 6.
    for (std::size_t i = 1; i <= 5; ++i) {
        const CompositionLayer& clone = late.layers[i];
        EXPECT_EQ(clone.durationSec, 4.0);
        EXPECT_EQ(clone.fromSec, 0.5);
        // The start is now held in seconds, so marks are cleared, while the beat numbers are
        // carried over to each clone.
        EXPECT_FALSE(clone.fromMark);
        EXPECT_FALSE(clone.toMark);
        EXPECT_EQ(clone.fromBeat, 1);
        EXPECT_EQ(clone.toBeat, 9);
        EXPECT_EQ(clone.position, (PixelPoint{700, 500}));
        EXPECT_EQ(clone.opacity, 0.8);
        // The source layer no longer exists, so clones are compared with the first clone. For i =
        // 1 that is a comparison with itself, and the size check on the next line is what shows
        // that the effect was kept.
        EXPECT_EQ(clone.effects, spec.scenes[0].layers[1].effects);
        EXPECT_EQ(clone.effects.size(), 1u);
        // Entrance, exit and tracks of the source are dropped, since the formation supplies the
        // movement itself.
        EXPECT_FALSE(clone.enter);
        EXPECT_FALSE(clone.exit);
        EXPECT_TRUE(clone.tracks.empty());
        const DeviceContent* device = clone.content.asDevice();
        ASSERT_TRUE(device);
        // Were the preset still on a clone, the next decoding would expand the clone again.
        EXPECT_FALSE(device->choreographyPreset);
        EXPECT_FALSE(device->motionPreset);
        EXPECT_EQ(device->basePaddingPx, 64);
        EXPECT_EQ(device->screen, ScreenSource::still("shots/home.png"));
        EXPECT_EQ(device->screenOpacity.size(), 1u);
        ASSERT_TRUE(device->scene3D);
        EXPECT_EQ(device->scene3D->finish, DeviceFinish::silver);  // the formation's look, not the source's
    }

    // A beat-timed scene keeps its seconds; a long scene stays long.
    EXPECT_EQ(spec.scenes[1].durationSec, 2);
    // Ids are built per source: these have no "hero-" prefix, and scene 2 repeats "orbit-1", so
    // clone ids need not be unique across scenes.
    EXPECT_EQ(ids(spec.scenes[1].layers)[0], "orbit-1");
    EXPECT_EQ(spec.scenes[2].durationSec, 10);
    EXPECT_EQ(ids(spec.scenes[2].layers),
              (std::vector<std::string>{"orbit-1", "orbit-2", "orbit-3", "orbit-4", "orbit-5"}));

    // The handoff's last device of eight leaves at 4.56 s: the scene holds it.
    EXPECT_NEAR(spec.scenes[3].durationSec, 4.56, 1e-9);
    EXPECT_EQ(spec.scenes[3].layers.size(), 3u + 3u + 8u);
}

TEST(DeviceChoreographyExpanderTests, ExpandedDocumentsRoundTripAndExpandNothingMore) {
    const auto spec = decodeFromFile<CompositionSpec>(fixture("formations.json"));
    const std::string written = encodedJSON(spec);
    // Neither preset key may reach the written text, because decoding expands what it finds there.
    EXPECT_EQ(written.find("choreographyPreset"), std::string::npos);
    EXPECT_EQ(written.find("motionPreset"), std::string::npos);
    EXPECT_EQ(decode<CompositionSpec>(written), spec);
    // Byte for byte: no value is written as "-0", which reads back as 0.
    EXPECT_EQ(encodedJSON(decode<CompositionSpec>(written)), written);
    // Baking is idempotent: a spec that has been expanded comes back equal.
    EXPECT_EQ(DeviceChoreographyExpander::bake(spec), spec);
}

TEST(DeviceChoreographyExpanderTests, OnlyDeviceLayersExpand) {
    CompositionLayer text;
    text.content.value = TextContent{};
    // A layer without a device gives an empty result, which callers must test before using it.
    EXPECT_FALSE(DeviceChoreographyExpander::expand(DeviceChoreographyPreset::fanDeck, text, {}, {}));

    CompositionSpec empty;
    EXPECT_EQ(DeviceChoreographyExpander::bake(empty), empty);
}

// One scene of `count` device layers, each naming an eight-device fan deck.
std::string choreographedLayers(std::size_t count) {
    const std::string layer =
        R"({"kind": "device", "device": {"choreographyPreset": {"preset": "fanDeck", "params": {"count": 8}}}})";
    std::string json = R"({"scenes": [{"durationSec": 4, "layers": [)";
    for (std::size_t i = 0; i < count; ++i) json += (i ? "," : "") + layer;
    return json + "]}]}";
}

TEST(DeviceChoreographyExpanderTests, DocumentsThatWouldExpandBeyondTheLayerBoundAreRefused) {
    // The message is compared in full, so a change to its wording or to the limit has to be made
    // here too.
    const std::string message = "The composition holds more than 10000 layers once its device choreographies are "
                                "expanded.";
    // The fuzzed shape: 20,000 choreographed layers (1.8 MB) once became
    // 160,000 layers; refused before any expands.
    for (std::size_t count : {std::size_t{20000}, std::size_t{1300}}) {
        // Eight devices per source make 160,000 layers from 20,000 sources and 10,400 from 1,300,
        // the second only just over the limit. The trace names the count in a failure report.
        SCOPED_TRACE(count);
        try {
            decode<CompositionSpec>(choreographedLayers(count));
            // Reached only if decoding returns. Without it, a document that is wrongly accepted
            // would pass the test silently.
            ADD_FAILURE() << "read";
        } catch (const Failure& f) {
            EXPECT_EQ(f.message(), message);
        }
    }
    // 1,250 sources make exactly 10,000 layers.
    EXPECT_EQ(decode<CompositionSpec>(choreographedLayers(1250)).scenes[0].layers.size(), 10000u);
}

TEST(DeviceChoreographyExpanderTests, EveryPresetExpandsOnSmallAndPortraitCanvases) {
    const CompositionLayer source = deviceSource("p");
    const CompositionOutput outputs[] = {{64, 48, 12}, {1080, 1920, 30}};
    // The second and third sets use the limits that decoding clamps to: 1 and 12 s, 2 and 8
    // devices. With two canvases and nine presets this makes 54 expansions.
    const DeviceChoreographyParams variants[] = {
        {},
        DeviceChoreographyParams(1.0, 0.3, DeviceMotionDirection::reversed, 2, 0.3, 0.0),
        DeviceChoreographyParams(12.0, 1.6, DeviceMotionDirection::forward, 8, 1.6, 0.5),
    };
    for (const auto& output : outputs) {
        for (auto preset : DeviceChoreographyPresets::allCases) {
            for (const auto& params : variants) {
                SCOPED_TRACE(std::string(DeviceChoreographyPresets::rawValue(preset)));
                auto result = DeviceChoreographyExpander::expand(preset, source, output, params);
                ASSERT_TRUE(result);
                EXPECT_GE(result->layers.size(), 2u);
                EXPECT_GT(result->durationSec, 0);

                CompositionSpec spec;
                spec.output = output;
                CompositionScene scene;
                // One second is shorter than many of the formations. Equality after decoding
                // therefore also shows that layers already expanded do not lengthen their scene.
                scene.durationSec = 1;
                scene.layers = result->layers;
                spec.scenes.push_back(scene);
                const std::string written = encodedJSON(spec);
                EXPECT_EQ(decode<CompositionSpec>(written), spec);
                EXPECT_EQ(encodedJSON(decode<CompositionSpec>(written)), written);

                for (const auto& layer : result->layers) {
                    // Must come first, because the next check dereferences the optional duration.
                    ASSERT_TRUE(layer.durationSec);
                    // Every clone ends within the reported duration.
                    EXPECT_LE(layer.fromSec + *layer.durationSec, result->durationSec + 0.0005);
                    // The cards of uiBurst hold an image or a video, so device checks apply only
                    // where there is a device.
                    if (const DeviceContent* device = layer.content.asDevice()) {
                        EXPECT_EQ(device->scene3D.has_value(), DeviceChoreographyPresets::uses3DDevices(preset));
                        ASSERT_TRUE(device->placement);
                        // 0.05 is the smallest usable scale: DeviceSceneProjection::deviceRect
                        // gives the same rectangle for 0.01 as for 0.05.
                        for (const auto& key : device->placement->track) EXPECT_GE(key.scale, 0.05);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace klipo
