/*
 * Checks that TextShadow fills gaps in its JSON from the standard shadow, rejects wrong types and
 * writes a fixed text that reads back to an equal value.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/typography/TextShadow.hpp"

namespace klipo {
namespace {

TEST(TextShadow, MissingKeysTakeTheStandardShadow) {
    const TextShadow& standard = TextShadow::standard();
    EXPECT_EQ(standard, TextShadow(RGBAColor(0, 0, 0, 1), 0.55, 0.008, NormalizedVec2{0, 0.004}));
    struct Case {
        const char* json;
        TextShadow expected;
    };
    // A null counts as a missing key. Numbers are kept without clamping, so opacity 2 and radius
    // -1 pass through. A given offset replaces the standard one as a whole: with only x present, y
    // becomes 0 and not 0.004.
    const Case cases[] = {
        {"{}", standard},
        {R"({"color": null, "opacity": null, "radiusFraction": null, "offset": null})", standard},
        {R"({"opacity": 0.3})", TextShadow(RGBAColor::black, 0.3, 0.008, {0, 0.004})},
        {R"({"opacity": 2, "radiusFraction": -1})", TextShadow(RGBAColor::black, 2, -1, {0, 0.004})},
        {R"({"color": {"r": 1, "g": 0, "b": 0, "a": 0.5}, "offset": {"x": -0.01}})",
         TextShadow(RGBAColor(1, 0, 0, 0.5), 0.55, 0.008, {-0.01, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(decode<TextShadow>(c.json), c.expected) << c.json;
}

TEST(TextShadow, BadValuesFailWithTheirOwnRules) {
    EXPECT_THROW(decode<TextShadow>(R"({"opacity": "0.5"})"), DecodingError);
    // The colour is a strict record of its own.
    EXPECT_THROW(decode<TextShadow>(R"({"color": {"r": 1, "g": 1, "b": 1}})"), DecodingError);
}

TEST(TextShadow, WritesAllFourKeysAndReadsBack) {
    const std::string json = encodedJSON(TextShadow::standard());
    // The exact text also fixes the layout: two-space indents and keys in alphabetical order,
    // whatever the order of the fields.
    EXPECT_EQ(json,
              "{\n  \"color\": {\n    \"a\": 1,\n    \"b\": 0,\n    \"g\": 0,\n    \"r\": 0\n  },\n"
              "  \"offset\": {\n    \"x\": 0,\n    \"y\": 0.004\n  },\n  \"opacity\": 0.55,\n"
              "  \"radiusFraction\": 0.008\n}");
    EXPECT_EQ(decode<TextShadow>(json), TextShadow::standard());
}

}  // namespace
}  // namespace klipo
