/*
 * Checks how a font is chosen and how its weight is described on two scales, the 100 to 900 weight
 * class and the signed weight trait. Fonts come from the system default, a name or a file, and are
 * then turned into heavier or lighter ones by picking another face, moving along a weight axis or
 * marking a synthetic bold copy. Each such step yields a new font, which the tests compare with
 * the one it came from.
 */
#include "render/text/Font.hpp"

#include <gtest/gtest.h>

#include "core/typography/FontWeight.hpp"
#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

TEST(Font, SystemFontIsInterWithUnhintedMetrics) {
    Font font = Font::system(20);
    EXPECT_EQ(font.postScriptName(), "Inter-Regular");
    EXPECT_EQ(font.size(), 20);
    const auto& m = font.face().metrics();
    // Metrics scale linearly from font units to the size of 20. The lower bounds further down
    // matter because all-zero metrics would satisfy these equalities.
    EXPECT_DOUBLE_EQ(font.ascent(), m.ascender * 20 / m.unitsPerEm);
    EXPECT_DOUBLE_EQ(font.descent(), m.descender * 20 / m.unitsPerEm);
    EXPECT_GT(font.ascent(), 10);
    EXPECT_GT(font.descent(), 2);
    EXPECT_GE(font.leading(), 0);
}

TEST(Font, NamesResolveByPostScriptFamilyAndIOSKind) {
    struct Case {
        const char* name;
        const char* postScriptName;
    } cases[] = {
        {"Inter-Bold", "Inter-Bold"},
        {"inter-bold", "Inter-Bold"},
        {"Inter", "Inter-Regular"},
        {"DejaVu Sans", "DejaVuSans"},
        {"DejaVu Sans Bold", "DejaVuSans-Bold"},
        // iOS fonts map to the local face of their kind and weight.
        {"HelveticaNeue-Bold", "Inter-Bold"},
        {"HelveticaNeue-Medium", "Inter-Medium"},
        {"AvenirNext-Heavy", "Inter-ExtraBold"},
        {"SFProDisplay-Semibold", "Inter-SemiBold"},
        {"Georgia", "DejaVuSerif"},
        {"Palatino-Bold", "DejaVuSerif-Bold"},
        {"Menlo-Regular", "DejaVuSansMono"},
        // Anything else: the system font.
        {"Comic Neue", "Inter-Regular"},
        {"", "Inter-Regular"},
    };
    // A family name alone gives the regular face, and letter case does not matter. No name fails:
    // an unknown or empty one still yields a usable font.
    for (const auto& c : cases) EXPECT_EQ(Font::named(c.name, 12).postScriptName(), c.postScriptName) << c.name;
}

TEST(Font, WeightTraitTableAndItsInverse) {
    struct Case {
        double weightClass, trait;
    } cases[] = {{100, -0.8}, {200, -0.6}, {300, -0.4}, {400, 0}, {500, 0.23},
                 {600, 0.3},  {700, 0.4},  {800, 0.56}, {900, 0.62}};
    // Each pair is checked in both directions, which works because no two classes share a trait.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Font::weightTraitOfClass(c.weightClass), c.trait) << c.weightClass;
        EXPECT_DOUBLE_EQ(Font::weightClassOfTrait(c.trait), c.weightClass) << c.trait;
    }
    // Between table entries the trait is interpolated: 650 lies halfway between 600 and 700, so it
    // reads (0.3 + 0.4) / 2 = 0.35. Classes beyond either end take the end's value.
    EXPECT_DOUBLE_EQ(Font::weightTraitOfClass(650), 0.35);
    EXPECT_DOUBLE_EQ(Font::weightTraitOfClass(1000), 0.62);
    EXPECT_DOUBLE_EQ(Font::weightTraitOfClass(50), -0.8);
    // Every FontWeight's trait is the one its weight class reads as.
    double classes[] = {300, 400, 500, 600, 700, 800, 900};
    // Pairing by index requires allFontWeights to run from class 300 upwards in this order, with
    // no more than seven entries.
    for (size_t i = 0; i < allFontWeights.size(); ++i)
        EXPECT_DOUBLE_EQ(Font::weightTraitOfClass(classes[i]), coreTextWeight(allFontWeights[i]));
}

TEST(Font, WeightTraitPicksTheFamilysNearestFace) {
    Font regular = Font::named("Inter-Regular", 30);
    EXPECT_DOUBLE_EQ(regular.weightTrait(), 0);
    // Trait 0.4 corresponds to class 700, so the bold face of the same family is chosen and the
    // size carries over. In the same way 0.62 means 900 and -0.4 means 300.
    Font bold = regular.withWeightTrait(0.4);
    EXPECT_EQ(bold.postScriptName(), "Inter-Bold");
    EXPECT_DOUBLE_EQ(bold.weightTrait(), 0.4);
    EXPECT_EQ(bold.size(), 30);
    EXPECT_EQ(regular.withWeightTrait(0.62).postScriptName(), "Inter-Black");
    EXPECT_EQ(regular.withWeightTrait(-0.4).postScriptName(), "Inter-Light");
    // DejaVu Sans has only a bold face: heavy lands on it and reads 0.4.
    Font heavy = Font::named("DejaVuSans", 30).withWeightTrait(0.56);
    EXPECT_EQ(heavy.postScriptName(), "DejaVuSans-Bold");
    EXPECT_DOUBLE_EQ(heavy.weightTrait(), 0.4);
}

TEST(Font, WeightAxisAndBoldCopy) {
    testing::TempFolder folder;
    auto file = folder / "Axis.ttf";
    testing::writeWithWeightAxis(testing::kDejaVuSans, file, 100, 400, 900);
    Font variable = Font::fromFile({file.string(), 0}, 16);
    ASSERT_TRUE(variable.weightAxis());
    auto heavier = variable.withWeightVariation(700);
    // The chosen variation is kept in the face request, and the trait follows it: 700 reads as 0.4
    // although the file's default is 400.
    ASSERT_TRUE(heavier);
    EXPECT_EQ(heavier->face().request().weightVariation, 700);
    EXPECT_DOUBLE_EQ(heavier->weightTrait(), 0.4);

    Font regular = Font::system(16);
    EXPECT_FALSE(regular.weightAxis());
    // Without a weight axis there is nothing to vary, so the result is empty rather than an
    // unchanged font.
    EXPECT_FALSE(regular.withWeightVariation(700));
    // The synthetic copy keeps the regular face's name, so the name cannot tell them apart.
    // Equality must therefore take the bold mark into account, and the source font stays unmarked.
    Font bold = regular.boldCopy();
    EXPECT_TRUE(bold.isSyntheticBold());
    EXPECT_FALSE(regular.isSyntheticBold());
    EXPECT_EQ(bold.postScriptName(), regular.postScriptName());
    EXPECT_FALSE(bold == regular);
}

}  // namespace
}  // namespace klipo
