/*
 * Checks how scenes and their transitions are read from JSON and written back, and how a scene
 * gets its display name. Missing keys read as defaults, and unset optional fields are left out on
 * writing. An unknown transition style is tolerated, while a value of the wrong type throws a
 * DecodingError.
 */
#include "core/composition/CompositionScene.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(CompositionSceneTests, EmptySceneWritesDurationAndLayersOnly) {
    auto scene = decode<CompositionScene>("{}");
    EXPECT_EQ(scene, CompositionScene{});
    EXPECT_EQ(encodedJSON(scene), "{\n  \"durationSec\": 0,\n  \"layers\": []\n}");
    // An explicit null counts as a missing key, not as a transition with default values.
    EXPECT_FALSE(decode<CompositionScene>(R"({"transition": null})").transition);
}

TEST(CompositionSceneTests, UnknownOrMissingStyleReadsAsFade) {
    for (const char* json : {R"({"style": "dissolve"})", R"({"style": null})", "{}", R"({"style": "Flip"})"}) {
        auto t = decode<SceneTransition>(json);
        EXPECT_EQ(t, SceneTransition{}) << json;
        EXPECT_EQ(encodedJSON(t),
                  "{\n  \"curve\": {\n    \"kind\": \"linear\"\n  },\n  \"durationSec\": 0,\n  \"style\": \"fade\"\n}");
    }
    EXPECT_EQ(decode<SceneTransition>(R"({"style": "crosswarp"})").style, TransitionStyle::crosswarp);
    // The fallback covers unknown names only; a style that is not a string is still an error.
    EXPECT_THROW(decode<SceneTransition>(R"({"style": 3})"), DecodingError);
}

TEST(CompositionSceneTests, BothDurationsAreKeptAndWrongTypesFail) {
    auto scene = decode<CompositionScene>(
        R"({"id": "a", "durationSec": 2, "durationBeats": 4,
            "transition": {"style": "push", "durationSec": 0.5, "durationBeats": 1, "params": {"speed": 1}}})");
    // Decoding does not choose between seconds and beats, so both survive the round trip.
    EXPECT_EQ(scene.durationSec, 2);
    EXPECT_EQ(scene.durationBeats, 4);
    EXPECT_EQ(decode<CompositionScene>(encodedJSON(scene)), scene);
    EXPECT_THROW(decode<CompositionScene>(R"({"durationSec": "2"})"), DecodingError);
    EXPECT_THROW(decode<CompositionScene>(R"({"layers": 1})"), DecodingError);
}

TEST(CompositionSceneTests, DisplayNameIsTheIdOrTheIndex) {
    CompositionScene scene;
    EXPECT_EQ(scene.displayName(0), "scene-0");
    EXPECT_EQ(scene.displayName(2), "scene-2");
    scene.id = "";
    // An empty id is still an id and is returned as it is; only an unset one falls back to the
    // index.
    EXPECT_EQ(scene.displayName(2), "");
    scene.id = "outro";
    EXPECT_EQ(scene.displayName(7), "outro");
}

}  // namespace
}  // namespace klipo
