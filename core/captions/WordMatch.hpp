#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klipo {

// Turns requested words and phrases into the word indices of a caption text
// (the positions of KineticMath::words, as emphasis spans use them). Words
// compare without surrounding punctuation, ignoring case, canonically.
struct WordMatch {
    struct Result {
        std::vector<std::int64_t> indices;    // ascending, each once
        std::vector<std::string> unmatched;  // as requested, in request order
        bool operator==(const Result&) const = default;
    };

    // Leading and trailing characters that are neither letters nor numbers
    // dropped, the rest lower-cased; "money!" → "money", "--" → "".
    static std::string normalize(std::string_view word);

    // Every occurrence of every request, overlapping ones included.
    static Result indices(const std::vector<std::string>& requests, std::string_view text);
};

}  // namespace klipo
