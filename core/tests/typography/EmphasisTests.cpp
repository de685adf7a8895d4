/*
 * Tests how emphasis, stored as word indices into a text, survives an edit of that text, and how
 * spans and their styles are read and written. Remapping takes the old and the new text and
 * returns spans with fresh indices, leaving out a span that has no word left. Decoding does not
 * judge indices, so remapping has to cope with negative and too large ones.
 */
#include <gtest/gtest.h>

#include "core/support/JsonCoding.hpp"
#include "core/typography/Emphasis.hpp"

namespace klipo {
namespace {

using Indices = std::vector<std::int64_t>;

EmphasisSpan span(Indices indices, EmphasisToken token = EmphasisToken::accent) {
    return EmphasisSpan{std::move(indices), token, {}};
}

TEST(EmphasisRemap, CarriesWordsOverEdits) {
    struct Case {
        const char* oldText;
        const char* newText;
        Indices given;
        std::optional<Indices> expected;  // nullopt: the span is dropped
    };
    // The results fit pairing the nth occurrence of a word in the old text with its nth occurrence
    // in the new one. In "go now go" to "now go", the first "go" moves from 0 to 1, and the second
    // has no partner, so its span is dropped. Words must match in case and punctuation: "world" is
    // not "world!". Indices outside the text are skipped, while the order and repeats of the valid
    // ones are kept.
    const Case cases[] = {
        {"Save time today", "Save so much time today", {1}, Indices{3}},
        {"Save time today", "Save effort today", {1}, std::nullopt},
        {"go now go", "now go", {0}, Indices{1}},
        {"go now go", "now go", {2}, std::nullopt},
        {"go go now", "go now", {1}, std::nullopt},
        {"go go now", "go now", {0}, Indices{0}},
        {"Hello world", "Hello world!", {1}, std::nullopt},
        {"Hello world", "hello World", {0}, std::nullopt},
        {"one two three", "one two three", {2, 0, 2}, Indices{2, 0, 2}},
        {"one two", "one two", {5}, std::nullopt},
        {"one two", "one two", {-1, 1}, Indices{1}},
        {"a b", "b a b a", {0, 1}, Indices{1, 0}},
        {"caf\u00E9 time", "time at caf\u0065\u0301", {0}, Indices{2}},  // canonically equal
        {"", "anything", {0}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = EmphasisRemap::remap({span(c.given)}, c.oldText, c.newText);
        if (c.expected) {
            // Asserted, not expected, because reading result[0] from an empty vector would be
            // undefined.
            ASSERT_EQ(result.size(), 1u) << c.oldText << " → " << c.newText;
            EXPECT_EQ(result[0].wordIndices, *c.expected) << c.oldText << " → " << c.newText;
        } else {
            EXPECT_TRUE(result.empty()) << c.oldText << " → " << c.newText;
        }
    }
}

TEST(EmphasisRemap, KeepsSurvivingSpansInOrderWithTheirLook) {
    EmphasisSpan first{{0}, EmphasisToken::highlight, EmphasisStyle{RGBAColor::black, std::nullopt, FontWeight::bold,
                                                                    RGBAColor(1, 0.84, 0.04, 0.92)}};
    EmphasisSpan lost{{1}, EmphasisToken::scalePop, EmphasisStyle{std::nullopt, 1.2, std::nullopt, std::nullopt}};
    EmphasisSpan last{{2}, EmphasisToken::scalePop, EmphasisStyle{std::nullopt, 1.12, std::nullopt, std::nullopt}};
    auto result = EmphasisRemap::remap({first, lost, last}, "Ship faster today", "Now ship Ship today");
    // "Ship" goes to 2 since the lower-case "ship" at 1 does not match, "faster" is gone, and
    // "today" moves from 2 to 3.
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], (EmphasisSpan{{2}, first.token, first.style}));
    EXPECT_EQ(result[1], (EmphasisSpan{{3}, last.token, last.style}));
    EXPECT_TRUE(EmphasisRemap::remap({}, "a", "a").empty());
}

TEST(EmphasisSpan, EmptyObjectDecodesToDefaultsAndWritesAllKeys) {
    EXPECT_EQ(decode<EmphasisSpan>("{}"), EmphasisSpan());
    EXPECT_EQ(decode<EmphasisSpan>(R"({"wordIndices": null, "token": null, "style": null})"), EmphasisSpan());
    EXPECT_EQ(encodedJSON(EmphasisSpan()), "{\n  \"style\": {},\n  \"token\": \"accent\",\n  \"wordIndices\": []\n}");
    EXPECT_EQ(decode<EmphasisSpan>(R"({"token": "underline"})").token, EmphasisToken::accent);
    // The negative and the repeated index are stored as given.
    EXPECT_EQ(decode<EmphasisSpan>(R"({"token": "scalePop", "wordIndices": [3, -1, 3]})"),
              (EmphasisSpan{{3, -1, 3}, EmphasisToken::scalePop, {}}));
}

TEST(EmphasisStyle, WritesOnlyPresentFields) {
    // An absent style field means "not set" rather than a default value, so it must stay absent
    // when written back.
    auto style = decode<EmphasisStyle>(R"({"scale": 1.2})");
    EXPECT_EQ(style, (EmphasisStyle{std::nullopt, 1.2, std::nullopt, std::nullopt}));
    EXPECT_EQ(encodedJSON(style), "{\n  \"scale\": 1.2\n}");

    EmphasisStyle full{RGBAColor(0.65, 0.546, 0.026, 1), 1.18, FontWeight::black, RGBAColor(1, 1, 0, 0.92)};
    EXPECT_EQ(decode<EmphasisStyle>(encodedJSON(full)), full);
}

TEST(EmphasisSpan, WrongTypesFailTheDecode) {
    // One bad element or nested style field fails the whole span; only an unknown token text is
    // forgiven.
    for (const char* json : {R"({"wordIndices": ["1"]})", R"({"wordIndices": [1.5]})", R"({"token": 1})",
                             R"({"style": {"scale": "big"}})", R"({"style": {"textColor": "#fff"}})", R"([])"})
        EXPECT_THROW(decode<EmphasisSpan>(json), DecodingError) << json;
}

}  // namespace
}  // namespace klipo
