/*
 * Checks how the typography blocks treat absent, null and empty values, and which defaults come
 * back when a block is written. Each test decodes a small literal, compares the value with one
 * built in code and often encodes it again. Reading checks the JSON type of a value but not
 * whether a word is known.
 */
#include <gtest/gtest.h>

#include "core/flow/FlowTypography.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

std::vector<std::string> keysOf(const std::string& json) { return JsonReader(JsonNode::parse(json)).keys(); }

TEST(FlowTypography, EmptyBlocksAndEmptyArraysVanishOnWriting) {
    // An absent, an empty and a null list all read as the same empty block, so the writer cannot
    // restore which one it was.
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
    // The token was absent in the text and is filled in as "accent".
    EXPECT_EQ(step.emphasis[0], (EmphasisSpanSpec{{0, 2}, "accent"}));
    EXPECT_EQ(step.zone, "middle");  // words are never judged while reading
    EXPECT_EQ(keysOf(encodedJSON(step.emphasis[0])), (std::vector<std::string>{"token", "wordIndices"}));

    CardSpec card = decode<CardSpec>(R"({"showLogo": null})");
    EXPECT_EQ(card, CardSpec{});
    EXPECT_EQ(card.at, "start");
    EXPECT_FALSE(card.showLogo);
    // Unlike the emphasis of a step, the empty emphasis lists of a card are written out, as is the
    // empty headline. Optional parts such as subline, preset and length stay out.
    EXPECT_EQ(keysOf(encodedJSON(card)),
              (std::vector<std::string>{"at", "emphasis", "headline", "showLogo", "sublineEmphasis"}));

    // Unknown words such as "wobble" and "bold" and even a word index of -1 pass through reading
    // and writing unchanged.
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
    // The step number must be whole: 2.5 is refused, not rounded.
    EXPECT_THROW(decode<CardSpec>(R"({"afterStep": 2.5})"), DecodingError);
    EXPECT_THROW(decode<EmphasisSpanSpec>(R"({"wordIndices": [0.5]})"), DecodingError);
    EXPECT_THROW(decode<StepTypography>(R"({"emphasis": {}})"), DecodingError);
}

}  // namespace
}  // namespace klipo
