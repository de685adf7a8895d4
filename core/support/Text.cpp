/*
 * Splits, trims, maps and compares UTF-8 text with ICU. The character functions and the word walk
 * share one list of grapheme boundaries, while trimming and decoding go by code point. Case
 * mapping and normalization pass through ICU's UTF-16 strings and back, and the two loose
 * comparisons are built on them. Offsets into the text are in bytes throughout, so results can be
 * cut straight from the input.
 */
#include "core/support/Text.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace klipo::Text {

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Byte offsets of every grapheme boundary of `text`, 0 and size included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    // The leading 0 is there even for empty text, so the list is never empty and callers may
    // subtract one from its size.
    std::vector<std::size_t> bounds{0};
    if (text.empty()) return bounds;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !it) {
        if (ut) utext_close(ut);
        // Without ICU data, fall back to code points.
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
        return bounds;
    }
    // A break iterator over a UTF-8 UText reports native indexes, which are byte offsets, so they
    // need no conversion from UTF-16.
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        bounds.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    return bounds;
}

}  // namespace

// Boundaries enclose the characters, so there is one fewer character than boundaries: "abc" has 0,
// 1, 2, 3 and counts 3; empty text has just 0 and counts 0.
std::size_t graphemeCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

std::vector<std::string> graphemeClusters(std::string_view text) {
    auto bounds = graphemeBoundaries(text);
    std::vector<std::string> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    auto bounds = graphemeBoundaries(text);
    // For "abc" with its four boundaries, a count of 2 cuts at bounds[2], byte 2, while a count of
    // 3 already covers the whole text.
    if (count + 1 >= bounds.size()) return std::string(text);
    return std::string(text.substr(0, bounds[count]));
}

bool isWhiteSpace(char32_t codePoint) { return u_isUWhiteSpace(static_cast<UChar32>(codePoint)); }

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves past an ill-formed sequence and gives a negative value, so the loop goes
        // on and each such sequence leaves one replacement character.
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromCodePoints(std::u32string_view cps) {
    std::string out;
    for (char32_t c : cps) {
        uint8_t buffer[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
        // Surrogates and values above 0x10FFFF have no UTF-8 form; U+FFFD takes their place.
        if (error) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

namespace {
// Calls `visit(begin, end, isSpace)` for each code point's byte span.
template <class F>
void forEachCodePoint(std::string_view text, F&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes count as non-space, so trimming keeps them.
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c >= 0 && u_isUWhiteSpace(c));
    }
}
}  // namespace

std::string trimmed(std::string_view text) {
    // A first equal to the size means no visible code point was seen yet. In " a " it becomes 1
    // and last becomes 2, leaving "a"; text of blanks alone never changes it and gives an empty
    // string.
    std::size_t first = text.size(), last = 0;
    forEachCodePoint(text, [&](std::size_t begin, std::size_t end, bool space) {
        if (space) return;
        if (first == text.size()) first = begin;
        last = end;
    });
    if (first == text.size()) return {};
    return std::string(text.substr(first, last - first));
}

// Walks the characters with one flag: a blank closes the open word at its own start, and a
// non-blank opens one if none is open. "ab cd" gives [0, 2) and [3, 5).
std::vector<ByteRange> wordRanges(std::string_view text) {
    std::vector<ByteRange> out;
    auto bounds = graphemeBoundaries(text);
    bool inWord = false;
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        // A copy of the boundary, because U8_NEXT advances the index it is given.
        int32_t at = static_cast<int32_t>(bounds[i]);
        UChar32 first;
        U8_NEXT(bytes, at, static_cast<int32_t>(text.size()), first);
        const bool space = first >= 0 && u_isUWhiteSpace(first);
        if (space && inWord) {
            out.push_back({wordStart, bounds[i]});
            inWord = false;
        } else if (!space && !inWord) {
            wordStart = bounds[i];
            inWord = true;
        }
    }
    // No blank follows a word that reaches the end of the text, so it is closed here.
    if (inWord) out.push_back({wordStart, text.size()});
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (auto range : wordRanges(text)) out.emplace_back(text.substr(range.begin, range.end - range.begin));
    return out;
}

std::string lowercased(std::string_view text) {
    auto u = toUnicode(text);
    // The root locale keeps the result free of the user's language: under Turkish rules "I" would
    // become a dotless i.
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string uppercased(std::string_view text) {
    auto u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUTF8(u);
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot supply the normalizer or normalizing fails, the text comes back unchanged,
    // so comparisons built on this fall back to the bytes as given.
    if (U_FAILURE(status)) return std::string(text);
    auto u = toUnicode(text);
    auto normal = normalizer->normalize(u, status);
    if (U_FAILURE(status)) return std::string(text);
    return toUTF8(normal);
}

// Equal bytes settle it without normalizing; otherwise a precomposed "é" matches "e" followed by a
// combining acute accent.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    // Composes first, so both spellings of an accented letter are lowercased alike. This is
    // lowercasing, not full case folding: "ß" and "SS" stay different.
    return a == b || lowercased(nfc(a)) == lowercased(nfc(b));
}

}  // namespace klipo::Text
