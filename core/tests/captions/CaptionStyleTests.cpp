/*
 * Pins down how a caption style is read from and written to JSON. The first test fixes every field
 * of `CaptionStyle::standard()` to literal values; the later tests then use that style as the base
 * for what they expect. Decoding fills absent or null keys from it, rejects wrong types and leaves
 * out-of-range numbers alone. Key checks go through `JsonWriter::encode`, while round trips go
 * through `encodedJSON` and `decode` and depend on the style's equality operator.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/captions/CaptionStyle.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Collects the top-level keys in the order the encoded node iterates them; the expected lists are
// alphabetical, so this checks order as well as presence.
std::vector<std::string> writtenKeys(const CaptionStyle& style) {
    const JsonNode node = JsonWriter::encode(style);
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.objectValue()) keys.push_back(key);
    return keys;
}

TEST(CaptionStyle, StandardHasTheDocumentedLook) {
    const CaptionStyle& s = CaptionStyle::standard();
    EXPECT_EQ(s.fontSizeFraction, 0.026);
    EXPECT_EQ(s.textColor, RGBAColor(1, 1, 1, 1));
    EXPECT_EQ(s.barColor, RGBAColor(0.05, 0.05, 0.07, 0.62));
    EXPECT_EQ(s.cornerRadius, 0.018);
    EXPECT_EQ(s.safeInsetFraction, 0.05);
    EXPECT_EQ(s.fadeSec, 0.3);
    EXPECT_EQ(s.maxBarWidthFraction, 1.0);
    EXPECT_FALSE(s.fontName || s.fontPath || s.fontWeight || s.textShadow || s.strokeWidthFraction ||
                 s.strokeColor || s.textGradient);
}

TEST(CaptionStyle, MissingOrNullKeysTakeTheStandardValue) {
    // Edits a copy of the standard style, so each expected value names just the fields that differ
    // from it.
    auto with = [](auto change) {
        CaptionStyle s = CaptionStyle::standard();
        change(s);
        return s;
    };
    struct Case {
        const char* json;
        CaptionStyle expected;
    };
    // An unknown weight name such as "ultra" decodes to regular, although a number under the same
    // key throws in the next test.
    const Case cases[] = {
        {"{}", CaptionStyle::standard()},
        {R"({"fontSizeFraction": null, "fontName": null, "textGradient": null})", CaptionStyle::standard()},
        {R"({"textColor": {"r": 1, "g": 0, "b": 0, "a": 1}})",
         with([](CaptionStyle& s) { s.textColor = RGBAColor(1, 0, 0, 1); })},
        {R"({"fadeSec": 0.5})", with([](CaptionStyle& s) { s.fadeSec = 0.5; })},
        {R"({"fontWeight": "heavy"})", with([](CaptionStyle& s) { s.fontWeight = FontWeight::heavy; })},
        {R"({"fontWeight": "ultra"})", with([](CaptionStyle& s) { s.fontWeight = FontWeight::regular; })},
        // Out-of-range values are stored as given.
        {R"({"fadeSec": -1, "fontSizeFraction": 5})", with([](CaptionStyle& s) {
             s.fadeSec = -1;
             s.fontSizeFraction = 5;
         })},
    };
    for (const auto& c : cases) {
        const CaptionStyle decoded = decode<CaptionStyle>(c.json);
        EXPECT_EQ(decoded, c.expected) << c.json;
        EXPECT_EQ(decode<CaptionStyle>(encodedJSON(decoded)), decoded) << c.json;
    }
}

// Defaults fill the style's own keys but not the members of a nested colour: one without "a"
// throws instead of becoming opaque.
TEST(CaptionStyle, WrongTypesFailTheWholeStyle) {
    for (const char* json : {
             R"({"fontWeight": 700})",
             R"({"textColor": {"r": 1, "g": 1, "b": 1}})",
             R"({"fadeSec": "0.3"})",
             R"({"fontName": 12})",
             R"({"textGradient": {"angleDegrees": 0}})",
             "[]",
         })
        EXPECT_THROW(decode<CaptionStyle>(json), DecodingError) << json;
}

TEST(CaptionStyle, StandardWritesOnlyItsSevenNonOptionalKeys) {
    EXPECT_EQ(writtenKeys(CaptionStyle::standard()),
              (std::vector<std::string>{"barColor", "cornerRadius", "fadeSec", "fontSizeFraction",
                                        "maxBarWidthFraction", "safeInsetFraction", "textColor"}));
    EXPECT_EQ(encodedJSON(CaptionStyle::standard()).find("null"), std::string::npos);
}

TEST(CaptionStyle, FullStyleRoundTripsIncludingAnEmptyGradient) {
    const auto style = decodeFromFile<CaptionStyle>(std::string(KLIPO_FIXTURES_DIR) + "/captions/caption-style-full.json");
    EXPECT_EQ(style.fontName, "AvenirNext-Medium");
    EXPECT_EQ(style.fontWeight, FontWeight::bold);
    ASSERT_TRUE(style.textGradient);
    EXPECT_TRUE(style.textGradient->stops.empty());
    // Seven non-optional keys plus the seven optional ones make 14, so the fixture has to set
    // every optional field.
    EXPECT_EQ(writtenKeys(style).size(), 14u);
    EXPECT_EQ(decode<CaptionStyle>(encodedJSON(style)), style);

    CaptionStyle otherPath = style;
    otherPath.fontPath = "/elsewhere.ttf";
    EXPECT_NE(otherPath, style);
}

}  // namespace
}  // namespace klipo
