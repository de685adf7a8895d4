/*
 * Checks how Typesetter divides a text into lines of a given width: after words, inside overlong
 * words and at line separators. The wrap helper turns the lines into their substrings, so the
 * expectations show which line keeps a space or newline. widthOf measures a string as a single
 * line, which ties the widths to the font in use instead of to fixed numbers.
 */
#include "render/text/Typesetter.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

std::u16string lineText(const AttributedText& text, const TextLine& line) {
    auto r = line.stringRange();
    return text.text().substr(r.begin, r.length());
}

std::vector<std::u16string> wrap(const AttributedText& text, double width) {
    std::vector<std::u16string> out;
    for (const auto& line : Typesetter(text).lines(width)) out.push_back(lineText(text, *line));
    return out;
}

double widthOf(std::string_view s, const Font& font) {
    AttributedText t(s, {font, RGBAColor::black, true});
    return TextLine::make(t, {0, t.length()})->typographicWidth();
}

TEST(Typesetter, BreaksAfterTheLastWordThatFits) {
    Font font = Font::system(20);
    AttributedText text("Hello wonderful world", {font, RGBAColor::black, true});
    double fits = widthOf("Hello wonderful", font);
    // Trailing spaces hang: the line keeps its space although the width
    // counts only up to the word.
    EXPECT_EQ(wrap(text, fits), (std::vector<std::u16string>{u"Hello wonderful ", u"world"}));
    // Half a pixel too little for "Hello wonderful" moves the second word to a line of its own.
    EXPECT_EQ(wrap(text, fits - 0.5), (std::vector<std::u16string>{u"Hello ", u"wonderful ", u"world"}));
    EXPECT_EQ(wrap(text, 10000), (std::vector<std::u16string>{u"Hello wonderful world"}));
    auto lines = Typesetter(text).lines(fits);
    // typographicWidth counts the hanging space too, so a line that fits can measure more than the
    // width it was given.
    EXPECT_GT(lines[0]->typographicWidth(), fits);
}

TEST(Typesetter, WordsTooLongBreakBetweenWholeCharacters) {
    Font font = Font::system(20);
    // One pixel is too narrow for these characters, so the width alone would allow nothing on a
    // line.
    struct Case {
        const char* text;
        double width;
        std::vector<std::u16string> lines;
    } cases[] = {
        // Never fewer than one character, never half of one.
        {"ab😀c", 1, {u"a", u"b", u"😀", u"c"}},
        {"e\xCC\x81x", 1, {u"e\u0301", u"x"}},
        {"", 1, {}},
    };
    for (const auto& c : cases) {
        AttributedText text(c.text, {font, RGBAColor::black, true});
        EXPECT_EQ(wrap(text, c.width), c.lines) << c.text;
    }
    // As many characters as fit, then the rest.
    AttributedText longWord("Supercalifragilistic", {font, RGBAColor::black, true});
    double fits = widthOf("Supercali", font);
    auto lines = wrap(longWord, fits);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"Supercali");
}

TEST(Typesetter, LineSeparatorsEndLinesAndTakeNoRoom) {
    Font font = Font::system(20);
    AttributedText text("one\ntwo\n\nthree", {font, RGBAColor::black, true});
    // A newline belongs to the line it ends, so the blank line is a lone "\n" and not an empty
    // range.
    EXPECT_EQ(wrap(text, 10000), (std::vector<std::u16string>{u"one\n", u"two\n", u"\n", u"three"}));
    auto lines = Typesetter(text).lines(10000);
    EXPECT_DOUBLE_EQ(lines[0]->typographicWidth(), widthOf("one", font));
    EXPECT_TRUE(lines[0]->runs().size() >= 1);
}

}  // namespace
}  // namespace klipo
