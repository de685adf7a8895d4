/*
 * Checks how a whole composition document is read and written: the defaults for missing keys,
 * which keys are left out on writing, and which input makes the decoding fail. writtenKeys shows
 * the top-level keys of the encoded form, while round trips show that writing loses nothing. The
 * last test covers a change made during decoding, where a choreography preset is replaced by the
 * layers it stands for.
 */
#include "core/composition/CompositionSpec.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Encodes to a node tree and lists its top-level keys. Callers compare the whole vector, so the
// alphabetical order of the keys is checked as well.
std::vector<std::string> writtenKeys(const CompositionSpec& spec) {
    JsonNode node = JsonWriter::encode(spec);
    return JsonReader(node).keys();
}

TEST(CompositionSpecTests, EmptyDocumentReadsDefaultsAndWritesFourKeys) {
    auto spec = decode<CompositionSpec>("{}");
    EXPECT_EQ(spec, CompositionSpec{});
    EXPECT_EQ(spec.schemaVersion, 1);
    EXPECT_EQ(spec.output, (CompositionOutput{1920, 1080, 60}));
    EXPECT_EQ(spec.background, BackgroundFill::solid(RGBAColor(0, 0, 0, 1)));
    EXPECT_EQ(writtenKeys(spec), (std::vector<std::string>{"background", "output", "scenes", "schemaVersion"}));
    EXPECT_NE(encodedJSON(spec).find("\"scenes\": []"), std::string::npos);
}

// A partial output block keeps the default of each key it does not name.
TEST(CompositionSpecTests, OutputKeysFallBackOneByOne) {
    EXPECT_EQ(decode<CompositionSpec>(R"({"output": {}})").output, (CompositionOutput{1920, 1080, 60}));
    EXPECT_EQ(decode<CompositionSpec>(R"({"output": {"fps": 30}})").output, (CompositionOutput{1920, 1080, 30}));
    EXPECT_EQ(decode<CompositionSpec>(R"({"output": {"widthPx": 1080, "heightPx": 1920}})").output,
              (CompositionOutput{1080, 1920, 60}));
    // The frame rate is a whole number, and a fraction is refused rather than rounded to 30.
    EXPECT_THROW(decode<CompositionSpec>(R"({"output": {"fps": 29.97}})"), DecodingError);
}

TEST(CompositionSpecTests, SeedFontsAndVersionFollowTheirWriteRules) {
    EXPECT_EQ(decode<CompositionSpec>(R"({"schemaVersion": null})").schemaVersion, 1);
    // A seed of 0 and an empty font map are written like keys that were never given: not at all.
    for (const char* json : {R"({"seed": 0})", "{}", R"({"fonts": {}})"}) {
        auto keys = writtenKeys(decode<CompositionSpec>(json));
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "seed"), 0) << json;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "fonts"), 0) << json;
    }
    // The version is not limited to known values while decoding, so -3 is accepted without an
    // error.
    auto spec = decode<CompositionSpec>(R"({"seed": 7, "fonts": {"Display": "fonts/D.otf"}, "schemaVersion": -3})");
    EXPECT_EQ(writtenKeys(spec), (std::vector<std::string>{"background", "fonts", "output", "scenes", "schemaVersion",
                                                           "seed"}));
    EXPECT_EQ(decode<CompositionSpec>(encodedJSON(spec)), spec);
}

TEST(CompositionSpecTests, WrongTypesFailTheWholeDocument) {
    // Null scenes read as an empty list, unlike the string in the next list, which fails.
    EXPECT_TRUE(decode<CompositionSpec>(R"({"scenes": null})").scenes.empty());
    // The unknown layer kind and the numeric font path sit deep inside the document; their errors
    // must reach the top instead of dropping just the bad entry.
    for (const char* json : {R"({"scenes": "x"})", "[]", R"("doc")", R"({"fonts": {"A": 1}})",
                             R"({"scenes": [{"layers": [{"kind": "hologram"}]}]})", R"({"seed": 1.5})",
                             R"({"audio": {"music": {"gain": "loud"}}})"})
        EXPECT_THROW(decode<CompositionSpec>(json), DecodingError) << json;
}

TEST(CompositionSpecTests, ALayerNamingBothPresetsBecomesItsChoreographyAlone) {
    // Clones name no preset, so the motion named beside the choreography
    // never reaches them.
    auto both = decode<CompositionSpec>(R"({"scenes": [{"durationSec": 1, "layers": [{"id": "hero", "kind": "device",
        "device": {"motionPreset": {"preset": "reveal"}, "choreographyPreset": {"preset": "fanDeck"}}}]}]})");
    auto choreographyOnly = decode<CompositionSpec>(R"({"scenes": [{"durationSec": 1, "layers": [{"id": "hero",
        "kind": "device", "device": {"choreographyPreset": {"preset": "fanDeck"}}}]}]})");
    // Comparing whole documents shows that the motion preset left no trace in any field, not just
    // in those checked below.
    EXPECT_EQ(both, choreographyOnly);
    ASSERT_EQ(both.scenes.at(0).layers.size(), 4u);  // the preset's natural count
    EXPECT_GT(both.scenes[0].durationSec, 1);         // lengthened to hold the formation
    // The presets are used up while decoding, so what remains are plain device layers that no
    // longer name one.
    for (const auto& layer : both.scenes[0].layers) {
        ASSERT_TRUE(layer.content.asDevice());
        EXPECT_FALSE(layer.content.asDevice()->motionPreset);
        EXPECT_FALSE(layer.content.asDevice()->choreographyPreset);
    }
    std::string saved = encodedJSON(both);
    // Both key names, motionPreset and choreographyPreset, contain this word, so one search covers
    // the two.
    EXPECT_EQ(saved.find("Preset"), std::string::npos);
    // With no preset left in the saved text, reading it again expands nothing: four layers stay
    // four.
    EXPECT_EQ(decode<CompositionSpec>(saved), both);
}

}  // namespace
}  // namespace klipo
