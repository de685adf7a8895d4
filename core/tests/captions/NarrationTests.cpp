/*
 * Covers the narration document, which holds captions, a base style, a placement and optional
 * kinetic defaults and beat grid. Decoding is tolerant of absent keys but strict about bad ones,
 * and an error at any tested depth fails the whole document. Captions are kept as given, without
 * sorting or correcting them. Several tests share one fixture file whose values the assertions
 * quote, so changing that file means changing them too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/captions/Narration.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

const std::string fullFixture = std::string(KLIPO_FIXTURES_DIR) + "/captions/narration-full.json";

// Takes a node instead of a narration, so that nested objects such as the style and the beat grid
// can be inspected too.
std::vector<std::string> keysOf(const JsonNode& node) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.objectValue()) keys.push_back(key);
    return keys;
}

TEST(Narration, EmptyObjectTakesEveryDefaultAndWritesThreeKeys) {
    const Narration n = decode<Narration>("{}");
    EXPECT_TRUE(n.captions.empty());
    EXPECT_EQ(n.style, CaptionStyle::standard());
    EXPECT_EQ(n.placement, Narration::Placement::lowerThird);
    EXPECT_FALSE(n.kineticDefaults || n.beatGrid);

    const JsonNode node = JsonWriter::encode(n);
    EXPECT_EQ(keysOf(node), (std::vector<std::string>{"captions", "placement", "style"}));
    // An empty caption list is still written, unlike the empty emphasis list of a single caption.
    EXPECT_TRUE(node.find("captions")->isArray() && node.find("captions")->arrayValue().empty());
    EXPECT_EQ(node.find("placement")->stringValue(), "lowerThird");
    // The style is written in full even when it equals the standard one, so a saved narration
    // carries its look explicitly.
    EXPECT_EQ(keysOf(*node.find("style")).size(), 7u);
    EXPECT_EQ(decode<Narration>(encodedJSON(n)), n);
}

// Null still means the default, but an unknown or differently cased name throws. This differs from
// font weights, where an unknown name decodes to regular.
TEST(Narration, PlacementsAreExactAndHaveNoFallback) {
    struct Case {
        const char* json;
        Narration::Placement expected;
    };
    const Case cases[] = {
        {R"({"placement": null})", Narration::Placement::lowerThird},
        {R"({"placement": "lowerThird"})", Narration::Placement::lowerThird},
        {R"({"placement": "anchoredChip"})", Narration::Placement::anchoredChip},
        {R"({"placement": "topStrip"})", Narration::Placement::topStrip},
    };
    for (const auto& c : cases) {
        const Narration n = decode<Narration>(c.json);
        EXPECT_EQ(n.placement, c.expected) << c.json;
        EXPECT_EQ(decode<Narration>(encodedJSON(n)), n) << c.json;
    }
    for (const char* json : {R"({"placement": "side"})", R"({"placement": "LowerThird"})", R"({"placement": 0})"})
        EXPECT_THROW(decode<Narration>(json), DecodingError) << json;
}

TEST(Narration, StyleKeysFallBackOneByOneToTheStandardStyle) {
    EXPECT_EQ(decode<Narration>(R"({"style": {}})").style, CaptionStyle::standard());
    // A partial style object changes one key and leaves the others at their standard values
    // instead of replacing the whole style.
    CaptionStyle slowFade = CaptionStyle::standard();
    slowFade.fadeSec = 0.5;
    EXPECT_EQ(decode<Narration>(R"({"style": {"fadeSec": 0.5}})").style, slowFade);
}

TEST(Narration, FullDocumentKeepsCaptionOrderAndRoundTrips) {
    const Narration n = decodeFromFile<Narration>(fullFixture);
    ASSERT_EQ(n.captions.size(), 3u);
    // Stored as given: out of order, overlapping, reversed and repeated steps.
    EXPECT_EQ(n.captions[0].window, TimeRangeSec(6.5, 9));
    // The window ends before it starts and the step index is negative; decoding accepts both, so
    // code using captions cannot assume ordered windows or valid steps.
    EXPECT_EQ(n.captions[1].window, TimeRangeSec(1, 0.5));
    EXPECT_EQ(n.captions[1].stepIndex, -1);
    EXPECT_EQ(n.captions[2].stepIndex, 2);
    EXPECT_EQ(n.placement, Narration::Placement::topStrip);
    ASSERT_TRUE(n.kineticDefaults);
    EXPECT_EQ(n.kineticDefaults->presetID, "fade-up");
    ASSERT_TRUE(n.beatGrid);
    EXPECT_EQ(*n.beatGrid, BeatGrid(100, 0));
    EXPECT_EQ(n.captions[0].emphasis.size(), 2u);

    // The first caption's "system" override resets the narration's font.
    const CaptionStyle first = n.captions[0].resolvedStyle(n.style);
    // Name and path are both cleared: resolving has to treat them as a pair, or one of them would
    // still point at the narration's font.
    EXPECT_FALSE(first.fontName || first.fontPath);
    EXPECT_EQ(first.fadeSec, 0.5);

    const JsonNode node = JsonWriter::encode(n);
    EXPECT_EQ(keysOf(*node.find("beatGrid")), (std::vector<std::string>{"bpm", "offsetSec"}));
    // The second caption's override is empty, yet it is written as an object with no keys, so
    // presence survives nesting inside a narration.
    EXPECT_EQ(node.find("captions")->arrayValue()[1].find("style")->objectValue().size(), 0u);
    EXPECT_EQ(decode<Narration>(encodedJSON(n)), n);
}

TEST(Narration, OneBadCaptionFailsTheWholeNarration) {
    // The first caption is valid and the second lacks its window; the bad entry is not skipped to
    // save the good one.
    EXPECT_THROW(decode<Narration>(R"({"captions": [{"window": {"startSec": 0, "endSec": 1}}, {"text": "x"}]})"),
                 DecodingError);
    EXPECT_THROW(decode<Narration>(R"({"beatGrid": {"bpm": "fast"}})"), DecodingError);
    EXPECT_THROW(decode<Narration>(R"({"style": {"textColor": {"r": 1}}})"), DecodingError);
    EXPECT_THROW(decode<Narration>(R"({"kineticDefaults": 3})"), DecodingError);
}

TEST(Narration, EqualityCoversPlacementAndKineticDefaults) {
    const Narration n = decodeFromFile<Narration>(fullFixture);
    Narration other = n;
    // The fixture uses topStrip, so this is a real change and the comparison must notice it.
    other.placement = Narration::Placement::lowerThird;
    EXPECT_NE(n, other);
    other = n;
    other.kineticDefaults.reset();
    EXPECT_NE(n, other);
    other = n;
    // Swapping two captions changes nothing but their order, which is enough to make the
    // narrations differ.
    std::swap(other.captions[0], other.captions[2]);
    EXPECT_NE(n, other);
}

}  // namespace
}  // namespace klipo
