#pragma once

#include <string>
#include <string_view>

namespace klipo {

// What kind of user-perceived character (one grapheme cluster, UTF-8) a
// cluster is, judged by its first code point where the question is about
// one property, and by its case mappings otherwise.
namespace CharacterKinds {

// Alphabetic first code point.
bool isLetter(std::string_view character);
// First code point with a numeric type (digits, fractions, Roman numerals...).
bool isNumber(std::string_view character);
// Lower-case letters change when upper-cased and not when lower-cased.
bool isLowercase(std::string_view character);
bool isUppercase(std::string_view character);

// A space separator (general category Zs) or a tab: white space that does
// not break a line.
bool isHorizontalWhiteSpace(char32_t codePoint);
// Strips horizontal white space from both ends; line breaks stay.
std::string trimmedHorizontal(std::string_view text);

// The first character upper-cased (root locale), the rest unchanged.
std::string capitalizedFirst(std::string_view text);

}  // namespace CharacterKinds
}  // namespace klipo
