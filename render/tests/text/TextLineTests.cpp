/*
 * Checks line layout through TextLine::make: caret offsets, UTF-16 indexing, fallback fonts,
 * right-to-left order, and how attributes shape runs and glyphs. The tests build an
 * AttributedText, make a line from a half-open range of its units, and read back the line's runs,
 * width or carets. Indices count from the start of the whole text, even when the line begins
 * later.
 */
#include "render/text/TextLine.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

TEST(TextLine, CaretOffsetsRunFromZeroToTheWidth) {
    Font font = Font::system(24);
    AttributedText text("Kinetic type  ", {font, RGBAColor::white, true});
    auto line = TextLine::make(text, {0, text.length()});
    EXPECT_EQ(line->stringRange(), (TextRange{0, text.length()}));
    EXPECT_DOUBLE_EQ(line->offsetForStringIndex(0), 0);
    EXPECT_DOUBLE_EQ(line->offsetForStringIndex(text.length()), line->typographicWidth());
    // Below zero, so that the strict comparison accepts the first caret at offset 0.
    double previous = -1;
    for (size_t i = 0; i <= text.length(); ++i) {
        double x = line->offsetForStringIndex(i);
        EXPECT_GT(x, previous) << i;
        previous = x;
    }
    // The advance of "type" is the distance between its caret positions.
    AttributedText word("type", {font, RGBAColor::white, true});
    double alone = TextLine::make(word, {0, 4})->typographicWidth();
    // "Kinetic " takes units 0 to 7, so "type" runs from 8 to 12. The half pixel leaves room for
    // small differences next to other letters.
    EXPECT_NEAR(line->offsetForStringIndex(12) - line->offsetForStringIndex(8), alone, 0.5);
}

TEST(TextLine, PositionsAreUtf16UnitsOfTheSourceText) {
    Font font = Font::system(24);
    AttributedText text("a😀b", {font, RGBAColor::white, true});
    // One unit each for a and b, two for the emoji: 4 units from 6 bytes.
    EXPECT_EQ(text.length(), 4u);
    EXPECT_EQ(text.utf16Index(1), 1u);  // the emoji's first byte
    EXPECT_EQ(text.utf16Index(5), 3u);  // "b"
    auto line = TextLine::make(text, {1, 4});
    EXPECT_EQ(line->stringRange(), (TextRange{1, 4}));
    EXPECT_DOUBLE_EQ(line->offsetForStringIndex(1), 0);
}

TEST(TextLine, CharactersTheFontLacksComeFromAFallbackFace) {
    Font inter = Font::system(24);
    // A precondition: if the face had the snowman, no fallback would be needed and the checks
    // below would prove nothing.
    ASSERT_FALSE(inter.face().hasGlyph(U'☃'));
    AttributedText text("a☃b", {inter, RGBAColor::white, true});
    auto line = TextLine::make(text, {0, text.length()});
    ASSERT_EQ(line->runs().size(), 3u);
    EXPECT_EQ(line->runs()[0].font.postScriptName(), "Inter-Regular");
    EXPECT_TRUE(line->runs()[1].font.face().hasGlyph(U'☃'));
    EXPECT_EQ(line->runs()[1].font.size(), 24);
    for (const auto& run : line->runs())
        for (const auto& g : run.glyphs) EXPECT_NE(g.id, 0u);
}

TEST(TextLine, RightToLeftRunsAreLaidOutInVisualOrder) {
    Font font = Font::named("DejaVuSans", 24);
    AttributedText text("ab אבג", {font, RGBAColor::white, true});
    auto line = TextLine::make(text, {0, text.length()});
    // Alef (index 3) is the rightmost of the Hebrew word.
    double alef = line->offsetForStringIndex(3), gimel = line->offsetForStringIndex(5);
    EXPECT_GT(alef, gimel);
    EXPECT_GT(gimel, line->offsetForStringIndex(2));
    // The Hebrew word ends the line, so the caret before its first letter is at the line's right
    // edge.
    EXPECT_NEAR(alef, line->typographicWidth(), 1e-9);
}

TEST(TextLine, AttributeRunsKeepTheirColoursAndLigaturesCanBeTurnedOff) {
    Font font = Font::named("DejaVuSans", 24);
    AttributedText text("office", {font, RGBAColor::white, true});
    size_t withLigatures = TextLine::make(text, {0, 6})->runs()[0].glyphs.size();
    text.setLigatures({0, 6}, false);
    size_t without = TextLine::make(text, {0, 6})->runs()[0].glyphs.size();
    EXPECT_EQ(without, 6u);
    EXPECT_LT(withLigatures, without);

    // Splits the word into "of", "fi" and "ce". Ligatures are still off, so the middle run has one
    // glyph per letter.
    text.setColor({2, 4}, RGBAColor(1, 0, 0, 1));
    ASSERT_EQ(text.runs().size(), 3u);
    auto line = TextLine::make(text, {0, 6});
    ASSERT_EQ(line->runs().size(), 3u);
    EXPECT_EQ(line->runs()[1].color, RGBAColor(1, 0, 0, 1));
    EXPECT_EQ(line->runs()[1].glyphs.size(), 2u);
}

}  // namespace
}  // namespace klipo
