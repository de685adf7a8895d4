/*
 * Finds requested words in a caption text by comparing lists of normalized words. Text and
 * requests take the same path through comparableWords, and each request then slides along the text
 * as a run of adjacent words. Hits from all requests share one set, while requests without a hit
 * are handed back.
 */
#include "core/captions/WordMatch.hpp"

#include <set>

#include "core/support/Text.hpp"
#include "core/typography/CharacterKinds.hpp"
#include "core/typography/KineticMath.hpp"

namespace klipo {

namespace {

bool isLetterOrNumber(const std::string& character) {
    return CharacterKinds::isLetter(character) || CharacterKinds::isNumber(character);
}

// Normalized and in NFC, so canonically equal words compare equal bytewise.
std::vector<std::string> comparableWords(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& word : KineticMath::words(text)) out.push_back(Text::nfc(WordMatch::normalize(word.text)));
    return out;
}

}  // namespace

std::string WordMatch::normalize(std::string_view word) {
    const std::vector<std::string> characters = Text::graphemeClusters(word);
    // Trims only from the two ends, so the apostrophe in "don't!" stays. Working on whole clusters
    // keeps a letter together with its combining marks. If nothing qualifies, begin meets end and
    // the result is empty.
    std::size_t begin = 0, end = characters.size();
    while (begin < end && !isLetterOrNumber(characters[begin])) ++begin;
    while (end > begin && !isLetterOrNumber(characters[end - 1])) --end;
    std::string kept;
    for (std::size_t i = begin; i < end; ++i) kept += characters[i];
    return Text::lowercased(kept);
}

WordMatch::Result WordMatch::indices(const std::vector<std::string>& requests, std::string_view text) {
    // Empty normalized words keep their place so indices stay the text's.
    const std::vector<std::string> textWords = comparableWords(text);
    // A set sorts the indices and merges words hit by several requests.
    std::set<std::int64_t> matched;
    Result result;
    for (const auto& request : requests) {
        std::vector<std::string> wanted;
        // Unlike in the text, empty words are dropped here. A text word that normalizes to nothing
        // still breaks a run.
        for (auto& word : comparableWords(request))
            if (!word.empty()) wanted.push_back(std::move(word));
        bool found = false;
        // A request with no words left, such as "--", skips the search and ends up unmatched.
        if (!wanted.empty() && wanted.size() <= textWords.size()) {
            for (std::size_t start = 0; start + wanted.size() <= textWords.size(); ++start) {
                bool equal = true;
                for (std::size_t k = 0; k < wanted.size() && equal; ++k) equal = textWords[start + k] == wanted[k];
                // The search moves on by one word even after a hit: "a a" in "a a a" matches at 0
                // and 1 and marks words 0, 1 and 2.
                if (!equal) continue;
                found = true;
                for (std::size_t k = 0; k < wanted.size(); ++k) matched.insert(static_cast<std::int64_t>(start + k));
            }
        }
        if (!found) result.unmatched.push_back(request);
    }
    result.indices.assign(matched.begin(), matched.end());
    return result;
}

}  // namespace klipo
