/*
 * Checks how an emphasis token, the caption's style, an optional brand kit, an intensity and an
 * optional background luminance turn into overrides for the emphasised words. Accent changes
 * colour and weight, highlight sets a backing and a text colour, and scale pop sets size and
 * weight. Fields a token does not touch stay unset, so the tests check for `nullopt` as well as
 * for values.
 */
#include <gtest/gtest.h>

#include "core/captions/CaptionStyle.hpp"
#include "core/theme/BrandKit.hpp"
#include "core/captions/EmphasisResolver.hpp"

namespace klipo {
namespace {

// Blended channels carry rounding error, hence the tolerance. The assertion on the optional
// returns from this helper before the dereferences below, but the calling test carries on.
void expectColorNear(const std::optional<RGBAColor>& actual, const RGBAColor& expected) {
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->r, expected.r, 1e-12);
    EXPECT_NEAR(actual->g, expected.g, 1e-12);
    EXPECT_NEAR(actual->b, expected.b, 1e-12);
    EXPECT_NEAR(actual->a, expected.a, 1e-12);
}

CaptionStyle captionIn(RGBAColor text, std::optional<FontWeight> weight = std::nullopt) {
    CaptionStyle s;
    s.textColor = text;
    s.fontWeight = weight;
    return s;
}

TEST(EmphasisResolver, AccentSeparatesFromTheTextColour) {
    // Weighted sum of the raw channels: 0.2126 × 1 + 0.7152 × 0.84 + 0.0722 × 0.04 = 0.816256. The
    // separation cases below build on this number.
    EXPECT_NEAR(EmphasisResolver::luminance(EmphasisResolver::defaultAccent), 0.816256, 1e-12);

    // White text has luminance 1, just 0.18 from the accent, so the accent moves 35 % towards
    // black: 0.84 × 0.65 = 0.546. An unset weight becomes bold.
    auto onWhite = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::white), nullptr,
                                             KineticIntensity::medium, std::nullopt);
    expectColorNear(onWhite.textColor, RGBAColor(0.65, 0.546, 0.026, 1));
    EXPECT_EQ(onWhite.fontWeight, FontWeight::bold);
    EXPECT_EQ(onWhite.scale, std::nullopt);
    EXPECT_EQ(onWhite.highlightColor, std::nullopt);

    // Black text is already 0.82 away, so the accent stays exact and can be compared without
    // tolerance. The weight goes up one step, from light to regular.
    auto onBlack = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::black, FontWeight::light),
                                             nullptr, KineticIntensity::medium, std::nullopt);
    EXPECT_EQ(onBlack.textColor, EmphasisResolver::defaultAccent);
    EXPECT_EQ(onBlack.fontWeight, FontWeight::regular);

    // A dark brand accent on dark text lightens, alpha moving towards 1 too.
    BrandKit brand;
    // Luminance is about 0.114 against 0.2 for the text, so the accent moves 35 % towards white:
    // 0.1 + 0.35 × 0.9 = 0.415, and alpha 0.5 + 0.35 × 0.5 = 0.675.
    brand.accent = RGBAColor(0.1, 0.1, 0.3, 0.5);
    auto darkBrand = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor(0.2, 0.2, 0.2, 1)), &brand,
                                               KineticIntensity::low, std::nullopt);
    expectColorNear(darkBrand.textColor, RGBAColor(0.415, 0.415, 0.545, 0.675));
}

TEST(EmphasisResolver, AccentSeparatesFromTheBackgroundAfterTheText) {
    // Text step first (towards black: L becomes about 0.5306), then 45 % towards black on a light background.
    auto r = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::white), nullptr,
                                       KineticIntensity::medium, 0.8);
    expectColorNear(r.textColor, RGBAColor(0.65 * 0.55, 0.546 * 0.55, 0.026 * 0.55, 1));
    // 0.9 is already 0.35 or more away from the darkened accent.
    auto apart = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::white), nullptr,
                                           KineticIntensity::medium, 0.9);
    expectColorNear(apart.textColor, RGBAColor(0.65, 0.546, 0.026, 1));

    // Black text needs no first step, so the background step works on the plain accent: 0.816 is
    // 0.216 from 0.6, and each colour channel is multiplied by 0.55.
    auto lightBackground = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::black), nullptr,
                                                     KineticIntensity::medium, 0.6);
    expectColorNear(lightBackground.textColor, RGBAColor(0.55, 0.84 * 0.55, 0.04 * 0.55, 1));

    BrandKit grey;
    // Luminance 0.3 is far enough from black text to skip the text step, but just 0.1 from the
    // background. On this darker background the blend goes towards white: 0.3 + 0.45 × 0.7 =
    // 0.615, alpha 0.6 + 0.45 × 0.4 = 0.78.
    grey.accent = RGBAColor(0.3, 0.3, 0.3, 0.6);
    auto darkBackground = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::black), &grey,
                                                    KineticIntensity::medium, 0.4);
    expectColorNear(darkBackground.textColor, RGBAColor(0.615, 0.615, 0.615, 0.78));

    auto far = EmphasisResolver::resolve(EmphasisToken::accent, captionIn(RGBAColor::black), nullptr,
                                         KineticIntensity::medium, 0.2);
    EXPECT_EQ(far.textColor, EmphasisResolver::defaultAccent);
}

TEST(EmphasisResolver, HighlightAndScalePop) {
    // The backing is the accent with alpha 0.92. Text on the bright default accent comes out
    // near-black, and white on the navy brand accent below.
    auto highlight = EmphasisResolver::resolve(EmphasisToken::highlight, captionIn(RGBAColor::black), nullptr,
                                               KineticIntensity::high, std::nullopt);
    EXPECT_EQ(highlight.highlightColor, RGBAColor(1, 0.84, 0.04, 0.92));
    EXPECT_EQ(highlight.textColor, RGBAColor(0.06, 0.06, 0.08, 1.0));
    EXPECT_EQ(highlight.fontWeight, std::nullopt);
    EXPECT_EQ(highlight.scale, std::nullopt);

    BrandKit navy;
    navy.accent = RGBAColor(0.1, 0.15, 0.4, 1);
    auto onDark = EmphasisResolver::resolve(EmphasisToken::highlight, captionIn(RGBAColor::white), &navy,
                                            KineticIntensity::medium, std::nullopt);
    EXPECT_EQ(onDark.highlightColor, RGBAColor(0.1, 0.15, 0.4, 0.92));
    EXPECT_EQ(onDark.textColor, RGBAColor::white);

    struct Case {
        KineticIntensity intensity;
        std::optional<FontWeight> weight;
        double scale;
        FontWeight bolder;
    };
    // Intensity sets the scale, and the weight rises one step from the caption's own: unset counts
    // as regular and gives bold, bold gives heavy, and black stays black because nothing is
    // heavier.
    const Case cases[] = {
        {KineticIntensity::low, std::nullopt, 1.08, FontWeight::bold},
        {KineticIntensity::medium, FontWeight::bold, 1.12, FontWeight::heavy},
        {KineticIntensity::high, FontWeight::black, 1.18, FontWeight::black},
    };
    for (const auto& c : cases) {
        auto pop = EmphasisResolver::resolve(EmphasisToken::scalePop, captionIn(RGBAColor::white, c.weight), nullptr,
                                             c.intensity, 0.5);
        EXPECT_EQ(pop.scale, c.scale);
        EXPECT_EQ(pop.fontWeight, c.bolder);
        EXPECT_EQ(pop.textColor, std::nullopt);
        EXPECT_EQ(pop.highlightColor, std::nullopt);
    }
}

}  // namespace
}  // namespace klipo
