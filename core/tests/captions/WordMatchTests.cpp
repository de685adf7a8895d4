/*
 * Checks how requested words and phrases are mapped to word positions in a caption text. Both
 * sides are normalized first, then each request is searched as a run of consecutive words. Every
 * hit adds its word indices to one merged list, and requests without a hit are returned
 * separately.
 */
#include <gtest/gtest.h>

#include "core/captions/WordMatch.hpp"

namespace klipo {
namespace {

using Indices = std::vector<std::int64_t>;
using Items = std::vector<std::string>;

// Just the outer punctuation goes: the apostrophe in "don't" and the inner dot of "a.b." stay.
// Lower-casing also covers accented letters.
TEST(WordMatch, NormalizeStripsOuterPunctuationAndLowerCases) {
    const std::pair<const char*, const char*> cases[] = {
        {"Money!", "money"}, {"\"Save,\"", "save"}, {"don't", "don't"}, {"--", ""},
        {"(ÉTÉ)", "été"},    {"#1", "1"},           {"", ""},           {"a.b.", "a.b"},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(WordMatch::normalize(word), expected) << word;
}

TEST(WordMatch, MatchesEveryOccurrenceOfWordsAndPhrases) {
    const std::string text = "Save time, save money";
    // Indices are merged, sorted and free of duplicates: "save" hits 0 and 2, "save time" hits 0
    // and 1, giving {0, 1, 2}. Unmatched requests come back in their original spelling and order,
    // including "!!", which normalizes to nothing, and a phrase longer than the text.
    const struct {
        Items requests;
        Indices indices;
        Items unmatched;
    } cases[] = {
        {{"save"}, {0, 2}, {}},
        {{"time save"}, {1, 2}, {}},
        {{"money!"}, {3}, {}},
        {{"save", "save time"}, {0, 1, 2}, {}},
        {{"!!", "save time save money now", "later"}, {}, {"!!", "save time save money now", "later"}},
        {{"  SAVE  MONEY "}, {2, 3}, {}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const WordMatch::Result result = WordMatch::indices(c.requests, text);
        EXPECT_EQ(result.indices, c.indices);
        EXPECT_EQ(result.unmatched, c.unmatched);
    }
}

TEST(WordMatch, PunctuationOnlyWordsKeepTheirIndex) {
    // "—" normalizes to nothing but still counts as word 1.
    EXPECT_EQ(WordMatch::indices({"fast"}, "Ship — fast").indices, Indices{2});
    // Overlapping runs of a repeated word all match.
    EXPECT_EQ(WordMatch::indices({"go go"}, "go go go").indices, (Indices{0, 1, 2}));
}

TEST(WordMatch, ComparesCanonicallyEquivalentText) {
    // "café" precomposed in the text, decomposed in the request.
    EXPECT_EQ(WordMatch::indices({"cafe\u0301"}, "Le caf\u00e9 ouvert").indices, Indices{1});
}

}  // namespace
}  // namespace klipo
