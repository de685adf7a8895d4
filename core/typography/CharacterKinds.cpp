/*
 * Classifies single characters and trims or capitalises text, using ICU properties on code points
 * decoded from UTF-8. Letter and number tests look at the first code point alone, while the case
 * tests fall back on comparing case mappings when a cluster has several code points or lacks the
 * property.
 */
#include "core/typography/CharacterKinds.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/support/Text.hpp"

namespace klipo::CharacterKinds {

namespace {

// The first code point, or -1 for an empty or malformed text.
UChar32 firstCodePoint(std::string_view text) {
    // U8_NEXT reads a byte before it compares the index with the length, so empty text must not
    // reach it.
    if (text.empty()) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    return c;
}

// Expects non-empty text, which both callers check first. A letter followed by a combining accent
// is two code points and gives false.
bool isSingleCodePoint(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    return c >= 0 && static_cast<std::size_t>(i) == text.size();
}

}  // namespace

bool isLetter(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    // Covers more than decimal digits: "½" has a numeric type and counts.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLowercase(std::string_view character) {
    if (character.empty()) return false;
    // The property also covers lower-case characters without an upper-case form, such as "ª",
    // which the mapping test below would reject.
    if (isSingleCodePoint(character) && u_hasBinaryProperty(firstCodePoint(character), UCHAR_LOWERCASE)) return true;
    // The second comparison rules out characters without case, such as "1", which neither mapping
    // changes.
    return Text::lowercased(character) == character && Text::uppercased(character) != character;
}

bool isUppercase(std::string_view character) {
    if (character.empty()) return false;
    if (isSingleCodePoint(character) && u_hasBinaryProperty(firstCodePoint(character), UCHAR_UPPERCASE)) return true;
    return Text::uppercased(character) == character && Text::lowercased(character) != character;
}

bool isHorizontalWhiteSpace(char32_t codePoint) {
    // A no-break space is a space separator and counts; a line feed is a control character and
    // does not.
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::string trimmedHorizontal(std::string_view text) {
    // Byte offsets, so the kept middle is returned byte for byte.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        // Advances `next` past one whole code point; `begin` follows only if that was white space.
        // Malformed bytes stop the trimming and are kept.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isHorizontalWhiteSpace(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    // Stopping at `begin` keeps the two scans from crossing: for text that is all blanks, `begin`
    // is already at the end and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isHorizontalWhiteSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string capitalizedFirst(std::string_view text) {
    std::string first = Text::graphemePrefix(text, 1);
    // The rest is cut at the byte length of the original first character, because upper-casing can
    // change the number of bytes.
    return Text::uppercased(first) + std::string(text.substr(first.size()));
}

}  // namespace klipo::CharacterKinds
