/*
 * Checks the edits made to a single layer of a composition: its content, its enter and exit phases
 * and its effect list. Layers are addressed by scene and layer index, and an edit aimed at a
 * missing one leaves the composition unchanged. Setters report this by returning false, content
 * updates by not running the callback, and phase readers by returning the identity phase.
 */
#include <gtest/gtest.h>

#include "core/authoring/LayerAuthoring.hpp"

namespace klipo {
namespace {

using namespace LayerAuthoring;

// Scene 0, layer 0 is the only valid address in these tests, so any other index stands for a
// missing target.
CompositionSpec oneLayer(ContentKind kind) {
    CompositionSpec spec;
    spec.scenes.resize(1);
    spec.scenes[0].durationSec = 3;
    CompositionLayer layer;
    layer.content = ContentKinds::defaultContent(kind);
    spec.scenes[0].layers.push_back(layer);
    return spec;
}

TEST(LayerAuthoring, ContentEditsReachOnlyTheirOwnCase) {
    CompositionSpec spec = oneLayer(ContentKind::image);
    const CompositionSpec before = spec;
    int calls = 0;
    // Three ways to miss: the layer holds an image and not text, scene 9 does not exist, and layer
    // 1 equals the layer count. The callback must not run in any of them.
    updateContent<TextContent>(spec, 0, 0, [&](TextContent&) { ++calls; });
    updateContent<ImageContent>(spec, 9, 0, [&](ImageContent&) { ++calls; });
    updateContent<ImageContent>(spec, 0, 1, [&](ImageContent&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(spec, before);

    updateContent<ImageContent>(spec, 0, 0, [&](ImageContent& image) {
        ++calls;
        image.path = "shot.png";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spec.scenes[0].layers[0].content.asImage()->path, "shot.png");

    CompositionSpec fill = oneLayer(ContentKind::fill);
    updateContent<BackgroundFill>(fill, 0, 0, [](BackgroundFill& f) { f = BackgroundFill::solid(RGBAColor::white); });
    EXPECT_EQ(*fill.scenes[0].layers[0].content.asFill(), BackgroundFill::solid(RGBAColor::white));
}

TEST(LayerAuthoring, PhasesDefaultToIdentityAndClearWithNone) {
    CompositionSpec spec = oneLayer(ContentKind::text);
    EXPECT_EQ(enterPhase(spec, 0, 0), KineticPhase::identity());
    // Layer 5 does not exist, yet the reader still answers with identity, so a caller needs no
    // index check before reading.
    EXPECT_EQ(exitPhase(spec, 0, 5), KineticPhase::identity());
    EXPECT_EQ(KineticPhase::identity().durationSec, 0);
    EXPECT_EQ(KineticPhase::identity().opacity, 1);
    EXPECT_EQ(KineticPhase::identity().scale, 1);

    KineticPhase phase = KineticPhase::identity();
    phase.durationSec = 0.6;
    phase.opacity = 0;
    ASSERT_TRUE(setEnterPhase(spec, 0, 0, phase));
    ASSERT_TRUE(setExitPhase(spec, 0, 0, phase));
    EXPECT_EQ(enterPhase(spec, 0, 0), phase);
    EXPECT_EQ(exitPhase(spec, 0, 0), phase);
    // Passing nullopt removes the stored phase instead of storing an identity one, and the exit
    // phase stays untouched.
    ASSERT_TRUE(setEnterPhase(spec, 0, 0, std::nullopt));
    EXPECT_EQ(spec.scenes[0].layers[0].enter, std::nullopt);
    EXPECT_EQ(spec.scenes[0].layers[0].exit, phase);
    EXPECT_FALSE(setExitPhase(spec, 1, 0, std::nullopt));
}

TEST(LayerAuthoring, EffectKindsAndTheirDefaults) {
    ASSERT_EQ(effectKinds().size(), 9u);
    EXPECT_EQ(effectKinds().front(), "blur");
    EXPECT_EQ(effectKinds().back(), "chromaticAberration");
    // The name must survive the round trip: the effect built from a kind reports that same kind,
    // so the list and the factory have to be changed together.
    for (const std::string& kind : effectKinds()) {
        const std::optional<LayerEffect> effect = defaultEffect(kind);
        ASSERT_TRUE(effect.has_value()) << kind;
        EXPECT_EQ(effect->kindName(), kind);
    }
    const std::optional<LayerEffect> effect = defaultEffect("vignette");
    ASSERT_TRUE(effect.has_value());
    const auto* vignette = std::get_if<LayerEffect::Vignette>(&effect->value);
    ASSERT_NE(vignette, nullptr);
    EXPECT_EQ(vignette->intensity, 0.8);
    EXPECT_EQ(vignette->radius, 1.5);
    // Names are matched with their exact case, so "Vignette" is as unknown as "sepia".
    EXPECT_EQ(defaultEffect("Vignette"), std::nullopt);
    EXPECT_EQ(defaultEffect("sepia"), std::nullopt);
}

TEST(LayerAuthoring, EffectListEditsCheckEveryIndex) {
    CompositionSpec spec = oneLayer(ContentKind::shape);
    // The kind and the layer are both checked before anything is added; the count of 2 below also
    // proves that these failed calls left nothing behind.
    EXPECT_FALSE(addEffect(spec, 0, 0, "Vignette"));
    EXPECT_FALSE(addEffect(spec, 0, 1, "vignette"));
    ASSERT_TRUE(addEffect(spec, 0, 0, "vignette"));
    ASSERT_TRUE(addEffect(spec, 0, 0, "blur"));
    // This refers to the vector itself, not to an element, so it stays valid while effects are
    // added or removed.
    auto& effects = spec.scenes[0].layers[0].effects;
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].kindName(), "vignette");

    // Stored as given: limits are the renderer's business.
    LayerEffect strong{LayerEffect::Blur{5}};
    EXPECT_FALSE(setEffect(spec, 0, 0, 2, strong));
    ASSERT_TRUE(setEffect(spec, 0, 0, 1, strong));
    EXPECT_EQ(effects[1], strong);

    EXPECT_FALSE(removeEffect(spec, 0, 0, 2));  // index equal to the count
    EXPECT_FALSE(removeEffect(spec, 0, 0, -1));
    // Removing the first effect moves the blur from index 1 to index 0.
    ASSERT_TRUE(removeEffect(spec, 0, 0, 0));
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0], strong);
}

}  // namespace
}  // namespace klipo
