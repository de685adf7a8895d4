#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// Text as a reader sees it: user-perceived characters (extended grapheme
// clusters), Unicode White_Space, root-locale case mapping and canonical
// equivalence. All input is UTF-8.
namespace Text {

std::size_t graphemeCount(std::string_view text);
std::vector<std::string> graphemeClusters(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string graphemePrefix(std::string_view text, std::size_t count);

bool isWhiteSpace(char32_t codePoint);
// Strips White_Space (spaces, tabs, newlines, NBSP, ...) from both ends.
std::string trimmed(std::string_view text);
// Words separated by runs of White_Space; never yields an empty word. The
// walk is by character: one whose first code point is White_Space is a gap,
// so a combining mark after a blank is no word of its own.
std::vector<std::string> words(std::string_view text);
// The same words as byte ranges [begin, end) into `text`.
struct ByteRange {
    std::size_t begin = 0, end = 0;
    bool operator==(const ByteRange&) const = default;
};
std::vector<ByteRange> wordRanges(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

std::string nfc(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// The code points of `text`; malformed bytes become U+FFFD.
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view codePoints);

}  // namespace Text
}  // namespace klipo
