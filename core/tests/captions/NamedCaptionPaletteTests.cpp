/*
 * Checks the lookup from a colour name to a caption colour. Plain names come from a fixed table
 * and need no brand kit, while the two brand roles read the kit passed in and yield nothing
 * without one. Names are trimmed and compared without regard to case; an unknown name gives
 * `nullopt`, not a substitute colour.
 */
#include <gtest/gtest.h>

#include "core/captions/NamedCaptionPalette.hpp"

namespace klipo {
namespace {

BrandKit brand(std::optional<RGBAColor> secondary) {
    BrandKit kit;
    kit.accent = {0.1, 0.2, 0.3, 1};
    kit.secondary = secondary;
    return kit;
}

TEST(NamedCaptionPalette, HoldsSixteenOpaqueColours) {
    const auto& colors = NamedCaptionPalette::colors();
    EXPECT_EQ(colors.size(), 16u);
    for (const auto& [name, color] : colors) EXPECT_EQ(color.a, 1) << name;
    EXPECT_EQ(colors.at("red"), (RGBAColor{1.0, 0.23, 0.19, 1}));
    EXPECT_EQ(colors.at("indigo"), (RGBAColor{0.35, 0.34, 0.84, 1}));
}

TEST(NamedCaptionPalette, NamesResolveIgnoringCaseAndSurroundingSpace) {
    const RGBAColor red = NamedCaptionPalette::colors().at("red");
    for (const char* name : {"red", "RED", "  Red\n", "rEd"}) EXPECT_EQ(NamedCaptionPalette::resolve(name, std::nullopt), red) << name;
    // A brand kit is passed here, so these fail because of the name itself. Hex codes are not
    // parsed, and "brand" alone is not a role.
    for (const char* name : {"grey", "#ff0000", "ff3b30", "", "dark red", "brand"})
        EXPECT_EQ(NamedCaptionPalette::resolve(name, brand(std::nullopt)), std::nullopt) << name;
}

TEST(NamedCaptionPalette, BrandRolesNeedABrand) {
    const RGBAColor secondary{0.9, 0.8, 0.7, 1};
    const BrandKit withSecondary = brand(secondary);
    const BrandKit accentOnly = brand(std::nullopt);
    EXPECT_EQ(NamedCaptionPalette::resolve("brandprimary", withSecondary), withSecondary.accent);
    EXPECT_EQ(NamedCaptionPalette::resolve(" BRANDPRIMARY ", withSecondary), withSecondary.accent);
    // The role names do not mirror the field names: brandPrimary reads the kit's accent, while
    // brandAccent reads its secondary and falls back to the accent when that is unset.
    EXPECT_EQ(NamedCaptionPalette::resolve("brandAccent", withSecondary), secondary);
    EXPECT_EQ(NamedCaptionPalette::resolve("brandaccent", accentOnly), accentOnly.accent);
    EXPECT_EQ(NamedCaptionPalette::resolve("brandPrimary", std::nullopt), std::nullopt);
    EXPECT_EQ(NamedCaptionPalette::resolve("brandAccent", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace klipo
