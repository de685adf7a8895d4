/*
 * Checks how a brand kit is turned into a canvas gradient, a caption style and finally a themed
 * document. The color tests compare against hand-computed values, while the apply tests reuse
 * canvasGradient and captionStyle as their reference, so they prove the wiring and not the color
 * math. The apply tests start from a JSON fixture and also verify that the fields outside the
 * theme, and the input itself, stay as they were.
 */
#include "core/effects/ThemeAuthor.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// Wide enough for rounding in the color math, far too narrow for a changed mixing factor to slip
// through.
constexpr double eps = 1e-12;

void expectColor(const RGBAColor& actual, const RGBAColor& expected, const char* what) {
    // Adds the label to each failure message, since a failing line in this helper would not tell
    // which color was wrong.
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.r, expected.r, eps);
    EXPECT_NEAR(actual.g, expected.g, eps);
    EXPECT_NEAR(actual.b, expected.b, eps);
    EXPECT_NEAR(actual.a, expected.a, eps);
}

BrandKit brand(RGBAColor accent, BrandKit::AppMode mode) {
    BrandKit b;
    b.accent = accent;
    b.appMode = mode;
    return b;
}

EffectsSpec fullFixture() {
    return decode<EffectsSpec>(readFile(std::string(KLIPO_FIXTURES_DIR) + "/effects/full.json"));
}

TEST(ThemeAuthor, CanvasGradientFromTheAccentAndMode) {
    struct Case {
        const char* name;
        BrandKit brand;
        RGBAColor start;
        RGBAColor end;
    };
    BrandKit withSecondary = brand({0.2, 0.45, 0.95, 1}, BrandKit::AppMode::light);
    // The secondary color replaces the accent as the source of the end stop only; the start stop
    // still comes from the accent.
    withSecondary.secondary = RGBAColor(1, 0, 0, 1);
    // Light: raw start 0.2 + (0.05 − 0.2)·0.72 = 0.092 …, already saturated;
    // the end mixes that raw start 18 % towards the source, then 10 % to black.
    auto lightEnd = [](RGBAColor source) {
        // The constants are the raw start for this accent: green is 0.45 + (0.05 − 0.45)·0.72 =
        // 0.162 and blue is 0.95 + (0.08 − 0.95)·0.72 = 0.3236. With the accent as source, red
        // becomes 0.092 + 0.108·0.18 = 0.11144 and then 0.100296.
        RGBAColor raw(0.092 + (source.r - 0.092) * 0.18, 0.162 + (source.g - 0.162) * 0.18,
                      0.3236 + (source.b - 0.3236) * 0.18, 1);
        return RGBAColor(raw.r * 0.9, raw.g * 0.9, raw.b * 0.9, 1);
    };
    // The dark end is mixed from the raw grey 0.74, not from the lifted start: blue is 0.74·0.82 +
    // 0.1 = 0.7068, whereas starting from 0.84 would give 0.6888 before the floor.
    const Case cases[] = {
        // Black, dark: the raw start is the grey 0.74, whose blue the floor
        // lifts; the end is 0.74·0.82 grey, blue lifted, then 10 % to white.
        {"black accent, dark", brand({0, 0, 0, 1}, BrandKit::AppMode::dark), {0.74, 0.74, 0.84, 1},
         {0.6068 + 0.3932 * 0.1, 0.6068 + 0.3932 * 0.1, 0.7068 + 0.2932 * 0.1, 1}},
        {"saturated accent, light", brand({0.2, 0.45, 0.95, 1}, BrandKit::AppMode::light), {0.092, 0.162, 0.3236, 1},
         lightEnd({0.2, 0.45, 0.95, 1})},
        {"secondary colour", withSecondary, {0.092, 0.162, 0.3236, 1}, lightEnd({1, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinearGradient g = ThemeAuthor::canvasGradient(c.brand);
        ASSERT_EQ(g.stops.size(), 2u);
        EXPECT_EQ(g.angleDegrees, 0);
        EXPECT_EQ(g.stops[0].location, 0);
        EXPECT_EQ(g.stops[1].location, 1);
        expectColor(g.stops[0].color, c.start, "start");
        expectColor(g.stops[1].color, c.end, "end");
    }
}

TEST(ThemeAuthor, FloorSaturationLiftsOnlyWhatIsBelowTheFloor) {
    struct Case {
        RGBAColor in;
        RGBAColor out;
    };
    // The largest channel is kept and the others move away from it in proportion. For 0.5, 0.48,
    // 0.49 the lowest must reach 0.5·0.9 = 0.45, which stretches the spread 2.5 times, so 0.49
    // becomes 0.5 − 0.01·2.5 = 0.475. Grey has no spread to stretch and needs its own rule. Alpha
    // passes through.
    const Case cases[] = {
        {{0, 0, 0, 0.5}, {0, 0, 0, 0.5}},               // black: no largest channel to keep
        {{0.5, 0.45, 0.4, 1}, {0.5, 0.45, 0.4, 1}},     // saturation 0.2 already
        {{0.5, 0.48, 0.49, 0.3}, {0.5, 0.45, 0.475, 0.3}},  // spread lifted to exactly 0.1
        {{0.5, 0.5, 0.5, 1}, {0.5, 0.5, 0.6, 1}},       // grey: blue gains the floor
        {{0.95, 0.95, 0.95, 1}, {0.95, 0.95, 1, 1}},    // capped at 1
    };
    for (const Case& c : cases) expectColor(ThemeAuthor::floorSaturation(c.in, 0.1), c.out, "floor");
    // Measured with the separate saturation function, so the floor and the measure must agree on
    // one definition.
    RGBAColor lifted = ThemeAuthor::floorSaturation({0.5, 0.48, 0.49, 1}, 0.1);
    EXPECT_NEAR(saturation(lifted), 0.1, eps);
}

TEST(ThemeAuthor, CaptionStyleTakesTheModeSchemeAndTheBrandFontPiecewise) {
    // The three base values make it visible which fields the style inherits and which it replaces.
    CaptionStyle base;
    base.fontName = "Base-Regular";
    base.fontPath = "/fonts/base.ttf";
    base.fontSizeFraction = 0.04;

    CaptionStyle dark = ThemeAuthor::captionStyle(brand({0, 0, 0, 1}, BrandKit::AppMode::dark), base);
    EXPECT_EQ(dark.textColor, RGBAColor(1, 1, 1, 1));
    EXPECT_EQ(dark.barColor, RGBAColor(0.05, 0.05, 0.07, 0.62));
    EXPECT_EQ(dark.fontName, "Base-Regular");  // no brand font: the base's
    EXPECT_EQ(dark.fontPath, "/fonts/base.ttf");
    EXPECT_EQ(dark.fontSizeFraction, 0.04);

    BrandKit light = brand({0, 0, 0, 1}, BrandKit::AppMode::light);
    light.primaryFontName = "Brand-Medium";
    CaptionStyle styled = ThemeAuthor::captionStyle(light, base);
    EXPECT_EQ(styled.textColor, RGBAColor(0.07, 0.07, 0.09, 1));
    EXPECT_EQ(styled.barColor, RGBAColor(0.97, 0.97, 0.98, 0.78));
    EXPECT_EQ(styled.fontName, "Brand-Medium");
    EXPECT_EQ(styled.fontPath, "/fonts/base.ttf");  // name and path chosen apart

    light.primaryFontPath = "/app/Brand-Medium.ttf";
    EXPECT_EQ(ThemeAuthor::captionStyle(light, base).fontPath, "/app/Brand-Medium.ttf");
}

TEST(ThemeAuthor, ApplyReplacesOnlyTheThemedFields) {
    const EffectsSpec input = fullFixture();
    ASSERT_TRUE(input.narration);
    // The fixture must start with a solid fill, or finding a gradient afterwards would prove
    // nothing.
    ASSERT_TRUE(input.background.fill.asSolid());
    BrandKit kit = brand({0.9, 0.2, 0.1, 1}, BrandKit::AppMode::dark);
    kit.primaryFontName = "Brand-Medium";

    EffectsSpec themed = ThemeAuthor::apply(kit, input);

    ASSERT_TRUE(themed.background.fill.asGradient());
    EXPECT_EQ(*themed.background.fill.asGradient(), ThemeAuthor::canvasGradient(kit));
    // Of the shadow only the color is themed, as a desaturated accent; radius, opacity and offset
    // belong to the document.
    EXPECT_EQ(themed.background.shadow.color, desaturated(kit.accent, 0.55));
    EXPECT_EQ(themed.background.shadow.radius, input.background.shadow.radius);
    EXPECT_EQ(themed.background.shadow.opacity, input.background.shadow.opacity);
    EXPECT_EQ(themed.background.shadow.offsetY, input.background.shadow.offsetY);
    EXPECT_EQ(themed.background.padding, input.background.padding);
    EXPECT_EQ(themed.background.device, input.background.device);
    EXPECT_EQ(themed.brand, kit);
    ASSERT_TRUE(themed.narration);
    EXPECT_EQ(themed.narration->captions, input.narration->captions);
    EXPECT_EQ(themed.narration->placement, input.narration->placement);
    // The document's own style is the base, so its font settings survive wherever the kit names
    // none.
    EXPECT_EQ(themed.narration->style, ThemeAuthor::captionStyle(kit, input.narration->style));

    // Everything else is the input's.
    EffectsSpec restored = themed;
    // Putting back the three themed parts and comparing whole specs catches a change in any other
    // field that equality covers, without listing those fields.
    restored.background = input.background;
    restored.brand = input.brand;
    restored.narration = input.narration;
    EXPECT_EQ(restored, input);
}

TEST(ThemeAuthor, ApplyGivesADocumentWithoutNarrationABrandedOne) {
    EffectsSpec input = fullFixture();
    input.narration.reset();
    // An image fill shows that the gradient replaces more than solid backgrounds.
    input.background.fill = BackgroundFill::image(BackgroundImage::defaultImage());
    BrandKit previous = brand({0, 1, 0, 1}, BrandKit::AppMode::light);
    // An earlier brand must be replaced as a whole, not merged with the new kit.
    input.brand = previous;
    BrandKit kit = brand({0.2, 0.45, 0.95, 1}, BrandKit::AppMode::light);

    EffectsSpec themed = ThemeAuthor::apply(kit, input);
    ASSERT_TRUE(themed.narration);
    EXPECT_TRUE(themed.narration->captions.empty());
    EXPECT_EQ(themed.narration->placement, Narration::Placement::lowerThird);
    EXPECT_FALSE(themed.narration->kineticDefaults);
    EXPECT_FALSE(themed.narration->beatGrid);
    // With no narration to take a style from, the standard caption style serves as the base.
    EXPECT_EQ(themed.narration->style, ThemeAuthor::captionStyle(kit, CaptionStyle::standard()));
    EXPECT_TRUE(themed.background.fill.asGradient());
    EXPECT_EQ(themed.brand, kit);
    EXPECT_FALSE(input.narration);  // the input is a value: untouched
    EXPECT_EQ(input.brand, previous);
}

}  // namespace
}  // namespace klipo
