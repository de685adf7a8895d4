#include <gtest/gtest.h>

#include "core/flow/FlowTypography.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

std::vector<std::string> keysOf(const std::string& json) { return JsonReader(JsonNode::parse(json)).keys(); }

TEST(FlowTypography, EmptyBlocksAndEmptyArraysVanishOnWriting) {
    for (const char* json : {"{}", R"({"cards": []})", R"({"cards": null})"}) {
        FlowTypography block = decode<FlowTypography>(json);
        EXPECT_EQ(block, FlowTypography{}) << json;
        EXPECT_EQ(encodedJSON(block), "{}") << json;
    }
    EXPECT_EQ(encodedJSON(decode<StepTypography>(R"({"emphasis": []})")), "{}");
}

TEST(FlowTypography, SpanAndCardDefaultsAreWrittenBack) {
    StepTypography step = decode<StepTypography>(R"({"emphasis": [{"wordIndices": [0, 2]}], "zone": "middle"})");
    ASSERT_EQ(step.emphasis.size(), 1u);
    EXPECT_EQ(step.emphasis[0], (EmphasisSpanSpec{{0, 2}, "accent"}));
    EXPECT_EQ(step.zone, "middle");  // words are never judged while reading
    EXPECT_EQ(keysOf(encodedJSON(step.emphasis[0])), (std::vector<std::string>{"token", "wordIndices"}));

    CardSpec card = decode<CardSpec>(R"({"showLogo": null})");
    EXPECT_EQ(card, CardSpec{});
    EXPECT_EQ(card.at, "start");
    EXPECT_FALSE(card.showLogo);
    EXPECT_EQ(keysOf(encodedJSON(card)),
              (std::vector<std::string>{"at", "emphasis", "headline", "showLogo", "sublineEmphasis"}));

    FlowTypography full = decode<FlowTypography>(
        R"({"style": "wobble", "speed": "snap", "weight": "punchy", "intensity": "high", "bpm": 120, "offsetSec": 0.5,
            "phoneChoreography": "auto", "cards": [{"at": "afterStep", "afterStep": 2, "headline": "Hi there",
            "subline": "sub", "emphasis": [{"wordIndices": [-1], "token": "bold"}], "showLogo": true,
            "preset": "slam", "length": "long"}]})");
    EXPECT_EQ(full.style, "wobble");
    EXPECT_EQ(full.bpm, 120.0);
    EXPECT_EQ(decode<FlowTypography>(encodedJSON(full)), full);
}

TEST(FlowTypography, WrongKindsFail) {
    EXPECT_THROW(decode<FlowTypography>(R"({"bpm": "120"})"), DecodingError);
    EXPECT_THROW(decode<FlowTypography>(R"({"style": 3})"), DecodingError);
    EXPECT_THROW(decode<CardSpec>(R"({"afterStep": 2.5})"), DecodingError);
    EXPECT_THROW(decode<EmphasisSpanSpec>(R"({"wordIndices": [0.5]})"), DecodingError);
    EXPECT_THROW(decode<StepTypography>(R"({"emphasis": {}})"), DecodingError);
}

TEST(KineticVocabulary, MappingsAreExactAndCaseSensitive) {
    using KV = KineticVocabulary;
    struct Length {
        std::optional<std::string> word;
        double seconds;
    } lengths[] = {{std::nullopt, 2.5}, {"short", 1.6}, {"long", 3.2}, {"Short", 2.5}, {"", 2.5}, {"standard", 2.5}};
    for (const auto& c : lengths) EXPECT_EQ(KV::cardLengthSeconds(c.word), c.seconds) << c.word.value_or("absent");

    struct Weight {
        const char* preset;
        const char* weight;
    } weights[] = {{"slam", "punchy"},     {"word-pop", "punchy"}, {"none", "linear"},      {"karaoke-fill", "linear"},
                   {"fade-up", "elegant"}, {"Word-Pop", "elegant"}, {"unknown", "elegant"}};
    for (const auto& c : weights) EXPECT_EQ(KV::defaultWeight(c.preset), c.weight) << c.preset;

    EXPECT_EQ(KV::presetIDs().size(), 13u);
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultPreset));
    EXPECT_TRUE(KV::contains(KV::presetIDs(), KV::defaultCardPreset));
    EXPECT_FALSE(KV::contains(KV::presetIDs(), "Fade-Up"));
    EXPECT_FALSE(KV::contains(KV::presetIDs(), " fade-up"));
}

TEST(KineticVocabulary, ProblemMessage) {
    using KV = KineticVocabulary;
    EXPECT_EQ(KV::problem("fade-up", KV::presetIDs(), "anything"), std::nullopt);
    EXPECT_EQ(KV::problem("wobble", KV::speeds(), "typography.speed"),
              "typography.speed: unknown value \"wobble\" (use snap, smooth, glacial)");
    EXPECT_EQ(KV::problem("", KV::cardAnchors(), "cards[0].at"),
              "cards[0].at: unknown value \"\" (use start, afterStep, end)");
}

}  // namespace
}  // namespace klipo
