/*
 * Checks the search for a part in a text that ignores case but respects accents and the user's
 * language. The language is ICU's default locale, which is state of the whole process.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "core/support/Collation.hpp"

namespace klipo {
namespace {

TEST(Collation, ContainsIgnoringCase) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // An empty part is found in every text, and spaces must match in number.
    const Case cases[] = {
        {"fanDeck", "FANDECK", true},
        {"Rise Up", "se u", true},
        {"Rise Up", "", true},
        {"", "a", false},
        {"Straße", "STRASSE", true},       // full case folding
        {"Café", "cafe\u0301", true},      // canonical forms compare equal
        {"Café", "cafe", false},           // accents still count
        {"Rise Up", "rise  up", false},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.part), c.contains) << c.text << " / " << c.part;
}

TEST(Collation, ContainmentFollowsTheUsersLanguage) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    const bool dotless = localizedCaseInsensitiveContains("ılık", "ILIK");
    // Restored before the checks: the last one needs the earlier, non-Turkish locale, and shows
    // that the first answer is not cached.
    icu::Locale::setDefault(before, status);
    EXPECT_TRUE(dotless);
    EXPECT_FALSE(localizedCaseInsensitiveContains("ılık", "ILIK"));
}

}  // namespace
}  // namespace klipo
