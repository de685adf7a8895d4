/*
 * Pins text handling and number formatting with literal inputs and exact expected bytes. The Text
 * cases cover grapheme clusters, white-space splitting, root-locale case mapping and normalised
 * comparison. The NumberText cases cover shortest-style descriptions and printf-style output. The
 * last test changes the locale of the whole process, so it must put it back before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "core/support/NumberText.hpp"
#include "core/support/Text.hpp"

namespace klipo {
namespace {

TEST(Text, CountsUserPerceivedCharacters) {
    // Each count is in clusters, not bytes or code points: the flag is eight bytes and two code
    // points but counts as 1.
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                                  // e + combining acute
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},           // thumbs up + skin tone
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},           // flag DE
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 1},  // ZWJ sequence
        {"\r\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Text::graphemeCount(c.text), c.count) << c.text;
}

TEST(Text, PrefixNeverSplitsACharacter) {
    EXPECT_EQ(Text::graphemePrefix("ae\xCC\x81z", 2), "ae\xCC\x81");
    // A limit beyond the end returns the whole text instead of failing.
    EXPECT_EQ(Text::graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(Text::graphemePrefix("ab", 0), "");
    EXPECT_EQ(Text::graphemeClusters("a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").size(), 2u);
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    // NBSP and ideographic space are White_Space; zero-width space is not.
    EXPECT_EQ(Text::trimmed("\t \xC2\xA0 Hi there\n\xE3\x80\x80"), "Hi there");
    EXPECT_EQ(Text::trimmed(" \n "), "");
    EXPECT_EQ(Text::words("  Tap\xC2\xA0the\n\nbutton  "), (std::vector<std::string>{"Tap", "the", "button"}));
    // The literal is split because a hex escape takes in as many hex digits as follow, so an
    // adjoining b would become part of it.
    EXPECT_EQ(Text::words("a\xE2\x80\x8B" "b"), (std::vector<std::string>{"a\xE2\x80\x8B" "b"}));
    EXPECT_TRUE(Text::words("").empty());
    // A combining acute after a blank belongs to the gap.
    EXPECT_EQ(Text::words("go \xCC\x81 now"), (std::vector<std::string>{"go", "now"}));
    // Ranges are half-open byte offsets: c sits at byte 4, giving {4, 5}.
    EXPECT_EQ(Text::wordRanges("ab  c"), (std::vector<Text::ByteRange>{{0, 2}, {4, 5}}));
}

TEST(Text, CaseMappingUsesTheRootLocale) {
    EXPECT_EQ(Text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(Text::lowercased("I\xC4\xB0"), "ii\xCC\x87");  // no Turkish dotless i
}

TEST(Text, EqualityUnderNormalisationAndCase) {
    EXPECT_TRUE(Text::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(Text::canonicallyEqual("cafe", "caf\xC3\xA9"));
    EXPECT_TRUE(Text::caseInsensitiveEqual("CAF\xC3\x89", "cafe\xCC\x81"));
    EXPECT_EQ(Text::nfc("e\xCC\x81"), "\xC3\xA9");
}

TEST(NumberText, DescriptionLikeSwift) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {300, "300.0"},      {119.9, "119.9"}, {0.1, "0.1"},      {-2.5, "-2.5"},
        {0, "0.0"},          {-0.0, "-0.0"},   {1e-4, "0.0001"},  {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"}, {1e15, "1000000000000000.0"},    {1e16, "1e+16"},
        {1.25e100, "1.25e+100"}, {123456.789, "123456.789"},
    };
    // Comparing text rather than values is what tells -0.0 from 0.0.
    for (const auto& c : cases) EXPECT_EQ(NumberText::description(c.value), c.text) << c.text;
    EXPECT_EQ(NumberText::description(std::nan("")), "nan");
    EXPECT_EQ(NumberText::description(-INFINITY), "-inf");
}

TEST(NumberText, PrintfStylesIgnoreTheProcessLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german) {
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, "1,5") << "locale not in effect";
    }
    // These checks run while the German locale is active, so a formatter that followed it would
    // give 3,00 here.
    EXPECT_EQ(NumberText::fixed(3, 2), "3.00");
    EXPECT_EQ(NumberText::fixed(2.345, 0), "2");
    EXPECT_EQ(NumberText::fixed(-0.005, 2), "-0.01");
    // Three significant digits: exponent -4 still prints in plain form, while 1234567 has exponent
    // 6 and switches to scientific.
    EXPECT_EQ(NumberText::general(0.000123456, 3), "0.000123");
    EXPECT_EQ(NumberText::general(1234567, 3), "1.23e+06");
    EXPECT_EQ(NumberText::general(2.5, 3), "2.5");
    EXPECT_EQ(NumberText::description(1.5), "1.5");
    // Restored before the installation check. The checks above are EXPECT, which carry on after a
    // failure, so this line is still reached.
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(german, nullptr) << "de_DE.UTF-8 is not installed; scripts/install-deps.sh generates it";
}

}  // namespace
}  // namespace klipo
