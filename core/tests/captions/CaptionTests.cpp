/*
 * Covers a single caption: what its JSON must contain, what is left out on writing, and when two
 * captions are equal. Just the time window is mandatory; the rest falls back to a default or stays
 * unset. An optional style override can be present yet empty, which must survive a round trip and
 * resolve to the base style.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/captions/Caption.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

std::vector<std::string> writtenKeys(const Caption& caption) {
    const JsonNode node = JsonWriter::encode(caption);
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.objectValue()) keys.push_back(key);
    return keys;
}

TEST(Caption, OnlyTheWindowIsRequired) {
    const Caption c = decode<Caption>(R"({"window": {"startSec": 1, "endSec": 2.5}})");
    EXPECT_EQ(c.stepIndex, 0);
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.window, TimeRangeSec(1, 2.5));
    EXPECT_FALSE(c.position || c.style || c.kinetic);
    EXPECT_TRUE(c.emphasis.empty());
    // The empty emphasis list is left out on writing, like the unset optionals, while the default
    // step index and empty text are still written.
    EXPECT_EQ(writtenKeys(c), (std::vector<std::string>{"stepIndex", "text", "window"}));
    EXPECT_EQ(decode<Caption>(R"({"window": {"startSec": 1, "endSec": 2.5}, "stepIndex": null, "text": null,
                                  "position": null, "style": null, "kinetic": null, "emphasis": null})"),
              c);
}

// Nested errors are not swallowed: a boolean font size inside the style override fails the whole
// caption. A step index of 1.5 is rejected, not rounded.
TEST(Caption, BadOrMissingValuesFailTheCaption) {
    for (const char* json : {
             R"({"text": "no window"})",
             R"({"window": null})",
             R"({"window": {"startSec": 1}})",
             R"({"window": {"startSec": 1, "endSec": 2}, "stepIndex": "3"})",
             R"({"window": {"startSec": 1, "endSec": 2}, "stepIndex": 1.5})",
             R"({"window": {"startSec": 1, "endSec": 2}, "position": {"x": 0.5}})",
             R"({"window": {"startSec": 1, "endSec": 2}, "style": {"fontSizeFraction": true}})",
             R"({"window": {"startSec": 1, "endSec": 2}, "emphasis": {}})",
         })
        EXPECT_THROW(decode<Caption>(json), DecodingError) << json;
}

TEST(Caption, AnEmptyOverrideIsPresentAndWrittenBack) {
    const Caption c = decode<Caption>(R"({"window": {"startSec": 0, "endSec": 1}, "style": {}})");
    ASSERT_TRUE(c.style);
    EXPECT_TRUE(c.style->isEmpty());
    const JsonNode node = JsonWriter::encode(c);
    const JsonNode* style = node.find("style");
    // The key has to be there with an empty object; dropping it would turn a present override into
    // an absent one on the next read.
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->isObject() && style->objectValue().empty());
    EXPECT_EQ(decode<Caption>(encodedJSON(c)), c);
    EXPECT_EQ(c.resolvedStyle(CaptionStyle::standard()), CaptionStyle::standard());
}

// The same two spans in reverse order make a different caption, so code that rebuilds the list
// must keep its order.
TEST(Caption, EqualityComparesEmphasisInOrder) {
    EmphasisSpan first;
    first.wordIndices = {0};
    EmphasisSpan second;
    second.wordIndices = {2};
    second.token = EmphasisToken::highlight;

    Caption a;
    a.text = "one two three";
    a.emphasis = {first, second};
    Caption b = a;
    EXPECT_EQ(a, b);
    b.emphasis = {second, first};
    EXPECT_NE(a, b);
    EXPECT_EQ(decode<Caption>(encodedJSON(a)), a);
}

}  // namespace
}  // namespace klipo
