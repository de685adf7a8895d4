/*
 * Checks how on-screen text settings are read, defaulted and written back. Most cases decode a
 * small JSON object and inspect one field, then look at the encoded text to see which keys
 * survive. The kinetic field gets the closest look, because one JSON object may become either a
 * preset reference or a full style, and what is written must lead back to the same choice.
 */
#include "core/composition/TextContent.hpp"
#include "core/tests/support/DecodingErrors.hpp"

#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

TEST(TextContentTests, EmptyObjectReadsDefaultsAndWritesTheKeptKeys) {
    auto text = decode<TextContent>("{}");
    EXPECT_EQ(text, TextContent{});
    EXPECT_EQ(text.fontWeight, FontWeight::semibold);
    ASSERT_TRUE(text.kinetic.asPreset());
    EXPECT_EQ(*text.kinetic.asPreset(), (KineticPresetRef{"fade-up", KineticSpeed::smooth, std::nullopt,
                                                          KineticIntensity::medium}));
    JsonNode node = JsonWriter::encode(text);
    // The encoded tree is read back through a reader so that the exact key set can be compared. An
    // extra default being written, such as trackingEm, would fail here.
    JsonReader r(node);
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"color", "fontWeight", "kinetic", "maxWidthFraction",
                                                  "sizeFraction", "text"}));
    EXPECT_EQ(r.member("kinetic").keys(), std::vector<std::string>{"preset"});
}

TEST(TextContentTests, FontWeightMissingIsSemiboldButUnknownIsRegular) {
    EXPECT_EQ(decode<TextContent>(R"({"fontWeight": "ultra"})").fontWeight, FontWeight::regular);
    EXPECT_EQ(decode<TextContent>(R"({"fontWeight": null})").fontWeight, FontWeight::semibold);
}

TEST(TextContentTests, KineticProbeDecidesBetweenReferenceAndStyle) {
    EXPECT_TRUE(decode<TextContent>(R"({"kinetic": null})").kinetic.asPreset());
    auto style = decode<TextContent>(R"({"kinetic": {}})").kinetic;
    // With no "preset" key the object is a style, even when it is empty.
    ASSERT_TRUE(style.asStyle());
    EXPECT_EQ(style.asStyle()->presetID, "custom");

    // Presence of the key decides, not its value: a null preset still selects the reference, whose
    // name then falls back to "fade-up".
    auto nullPreset = decode<TextContent>(R"({"kinetic": {"preset": null, "speed": "snap"}})").kinetic;
    ASSERT_TRUE(nullPreset.asPreset());
    EXPECT_EQ(nullPreset.asPreset()->preset, "fade-up");
    EXPECT_EQ(nullPreset.asPreset()->speed, KineticSpeed::snap);

    auto both = decode<TextContent>(R"({"kinetic": {"preset": "slam", "presetID": "word-pop"}})").kinetic;
    ASSERT_TRUE(both.asPreset());
    EXPECT_EQ(both.asPreset()->preset, "slam");
    EXPECT_THROW(decode<TextContent>(R"({"kinetic": []})"), DecodingError);

    // A written style never holds "preset", so it reads back as a style.
    EXPECT_EQ(decode<KineticSelector>(encodedJSON(style)), style);
}

TEST(TextContentTests, ReferenceWritesOnlyNonDefaultKnobs) {
    EXPECT_EQ(encodedJSON(KineticSelector{}), "{\n  \"preset\": \"fade-up\"\n}");
    KineticPresetRef ref{"slam", KineticSpeed::snap, std::nullopt, KineticIntensity::medium};
    EXPECT_EQ(encodedJSON(ref), "{\n  \"preset\": \"slam\",\n  \"speed\": \"snap\"\n}");

    auto heavy = decode<KineticPresetRef>(R"({"weight": "heavy"})");
    // The text "heavy" reads as punchy, and the result must stay distinct from a reference that
    // gives no weight.
    EXPECT_EQ(heavy.weight, KineticWeight::punchy);
    EXPECT_NE(heavy, decode<KineticPresetRef>("{}"));
}

TEST(TextContentTests, TrackingAndEmphasisAreLeftOutWhenEmpty) {
    TextContent text;
    // Negative zero compares equal to 0, so the sign alone must not cause the key to be written.
    text.trackingEm = -0.0;
    EXPECT_EQ(encodedJSON(text).find("trackingEm"), std::string::npos);
    text.trackingEm = 0.05;
    EXPECT_NE(encodedJSON(text).find("\"trackingEm\": 0.05"), std::string::npos);
    auto emptyEmphasis = decode<TextContent>(R"({"emphasis": []})");
    EXPECT_TRUE(emptyEmphasis.emphasis.empty());
    EXPECT_EQ(encodedJSON(emptyEmphasis).find("emphasis"), std::string::npos);
}

TEST(TextContentTests, WrongTypesFailAtTheFirstBadKey) {
    {
        // All three values are bad, yet "text" is reported although it comes last both in the
        // document and alphabetically. The decoder's own reading order therefore decides which
        // error a user sees.
        const DecodingError e =
            testing::decodingError<TextContent>(R"({"kinetic": [], "sizeFraction": "big", "text": 3})");
        EXPECT_EQ(e.codingPath, std::vector<std::string>{"text"});
    }
}

}  // namespace
}  // namespace klipo
