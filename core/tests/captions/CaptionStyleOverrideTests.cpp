/*
 * Checks how a sparse set of caption style changes is laid over a complete base style and stored
 * as JSON. Fields that are present replace the base value, absent ones let it through, and the
 * font name and path are decided together by the name. The JSON form mirrors this by leaving
 * absent fields out, so an empty override is an empty object.
 */
#include <gtest/gtest.h>

#include "core/captions/CaptionStyleOverride.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Both font fields are set, so a test can tell a kept base value from a cleared one.
CaptionStyle avenirBase() {
    CaptionStyle base = CaptionStyle::standard();
    base.fontName = "AvenirNext-Medium";
    base.fontPath = "/fonts/AvenirNext.ttc";
    return base;
}

CaptionStyleOverride fontOverride(std::optional<std::string> name, std::optional<std::string> path) {
    CaptionStyleOverride o;
    o.fontName = std::move(name);
    o.fontPath = std::move(path);
    return o;
}

TEST(CaptionStyleOverride, EmptyOverrideResolvesToItsBase) {
    const CaptionStyleOverride empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.resolved(avenirBase()), avenirBase());
    EXPECT_EQ(empty.resolved(CaptionStyle::standard()), CaptionStyle::standard());
    // One field other than the font is enough to make an override count as not empty.
    CaptionStyleOverride barOnly;
    barOnly.barColor = RGBAColor::black;
    EXPECT_FALSE(barOnly.isEmpty());
}

TEST(CaptionStyleOverride, FontNameAndPathTravelAsAPair) {
    struct Case {
        const char* what;
        CaptionStyleOverride override;
        std::optional<std::string> fontName;
        std::optional<std::string> fontPath;
    };
    // A font file belongs to the name it came with. Keeping the base path under a new name would
    // pair Futura-Medium with the Avenir file, so a name without a path clears it, and a path
    // without a name changes nothing.
    const Case cases[] = {
        {"system sentinel clears both", fontOverride("system", "/ignored.ttf"), std::nullopt, std::nullopt},
        {"a path alone is not consulted", fontOverride(std::nullopt, "/other.ttf"), "AvenirNext-Medium", "/fonts/AvenirNext.ttc"},
        {"a name alone drops the base file", fontOverride("Futura-Medium", std::nullopt), "Futura-Medium", std::nullopt},
        {"a name and path replace both", fontOverride("Futura-Medium", "/f.ttf"), "Futura-Medium",
         "/f.ttf"},
        {"the sentinel is case-sensitive", fontOverride("System", "/s.ttf"), "System", "/s.ttf"},
    };
    for (const auto& c : cases) {
        const CaptionStyle resolved = c.override.resolved(avenirBase());
        EXPECT_EQ(resolved.fontName, c.fontName) << c.what;
        EXPECT_EQ(resolved.fontPath, c.fontPath) << c.what;
    }
}

TEST(CaptionStyleOverride, PresentFieldsReplaceWholeAndGeometryStaysWithTheBase) {
    const TextShadow shadow(RGBAColor(0.2, 0, 0, 1), 0.9, 0.02, NormalizedVec2{0.01, 0.01});
    // The base gets its own shadow and stroke so both outcomes show: the shadow is replaced as a
    // unit, without mixing single values, and the stroke stays.
    CaptionStyle base = CaptionStyle::standard();
    base.textShadow = TextShadow::standard();
    base.strokeColor = RGBAColor::black;
    CaptionStyleOverride o;
    o.fontSizeFraction = 0.05;
    o.textColor = RGBAColor(1, 0, 0, 1);
    o.fontWeight = FontWeight::black;
    o.textShadow = shadow;

    CaptionStyle expected = base;
    expected.fontSizeFraction = 0.05;
    expected.textColor = RGBAColor(1, 0, 0, 1);
    expected.fontWeight = FontWeight::black;
    expected.textShadow = shadow;
    const CaptionStyle resolved = o.resolved(base);
    EXPECT_EQ(resolved, expected);
    // Literal values back up the comparison above, which would also pass if the base itself had
    // changed.
    EXPECT_EQ(resolved.fadeSec, 0.3);
    EXPECT_EQ(resolved.barColor, RGBAColor(0.05, 0.05, 0.07, 0.62));
}

TEST(CaptionStyleOverride, WritesOnlyPresentFieldsAndReadsBack) {
    EXPECT_EQ(encodedJSON(CaptionStyleOverride{}), "{}");
    // An unknown key or a null leaves no trace, so the result still counts as empty.
    EXPECT_TRUE(decode<CaptionStyleOverride>(R"({"unknown": 1, "fontName": null})").isEmpty());

    // All seven fields are set by position, so this list depends on the declaration order of the
    // members.
    const CaptionStyleOverride full{"Futura-Medium", "/f.ttf", 0.04, RGBAColor::white, RGBAColor::black,
                                    FontWeight::light, TextShadow::standard()};
    // The count shows that each field reaches the JSON; a round trip alone would not tell which
    // side lost one.
    EXPECT_EQ(JsonWriter::encode(full).objectValue().size(), 7u);
    EXPECT_EQ(decode<CaptionStyleOverride>(encodedJSON(full)), full);
    CaptionStyleOverride sizeOnly;
    sizeOnly.fontSizeFraction = 0.04;
    EXPECT_EQ(encodedJSON(sizeOnly), "{\n  \"fontSizeFraction\": 0.04\n}");

    EXPECT_THROW(decode<CaptionStyleOverride>(R"({"fontSizeFraction": "big"})"), DecodingError);
    // An override may be partial, but a colour inside it may not: a red value alone is an error
    // and is not completed from the base.
    EXPECT_THROW(decode<CaptionStyleOverride>(R"({"textColor": {"r": 1}})"), DecodingError);
}

}  // namespace
}  // namespace klipo
