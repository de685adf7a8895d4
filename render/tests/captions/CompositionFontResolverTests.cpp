/*
 * Checks, in one table, how a font name from a composition becomes a PostScript name and, for a
 * font file, its path. The name is first looked up in the composition's own alias map; what comes
 * out may be a file under the assets folder or a catalogue entry, and otherwise it is kept as
 * written.
 */
#include "render/captions/CompositionFontResolver.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

using Resolved = CompositionFontResolver::ResolvedFont;

TEST(CompositionFontResolver, ResolvesAliasesFilesCatalogEntriesAndKeepsTheRest) {
    testing::TempFolder root;
    auto assets = root / "assets";
    testing::copyFont(testing::kDejaVuSansBold, assets / "fonts/Brand.ttf");
    std::map<std::string, std::string, std::less<>> fonts{
        {"brand", "fonts/Brand.ttf"},
        {"headline", "brand"},  // an alias of an alias is not followed
        {"serif", "Georgia"},
    };
    // An empty result means that no particular font was asked for, which covers a missing or empty
    // name as well as "system" and "app". Catalogue names match in any case, as "FUTURA" shows. A
    // name that matches nothing keeps even its blanks, and a path to a missing file is passed on
    // as a name without a path.
    struct Case {
        std::optional<std::string> name;
        Resolved expected;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"brand", {"DejaVuSans-Bold", (assets / "fonts/Brand.ttf").string()}},
        {"headline", {"brand", std::nullopt}},
        {"serif", {"Georgia", std::nullopt}},
        {"FUTURA", {"Futura-Medium", std::nullopt}},
        {"system", {}},
        {"System", {}},
        {"app", {}},
        {" Brand Sans ", {" Brand Sans ", std::nullopt}},
        {"fonts/Missing.ttf", {"fonts/Missing.ttf", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompositionFontResolver::resolve(c.name, fonts, assets), c.expected) << c.name.value_or("<none>");
}

}  // namespace
}  // namespace klipo
