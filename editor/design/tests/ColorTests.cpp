/*
 * Checks how colours are built, resolved for light and dark, and converted to and from Qt, and
 * then pins the default theme's values. Colours are compared for exact equality where nothing may
 * be rounded, and with a tolerance once they have passed through QColor and back. The theme
 * table's expected values do not go through Color's hex parsing, so an error there cannot hide
 * itself.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "editor/design/Color.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"

namespace klipo {
namespace {

// Splits 0xRRGGBB into channels from 0 to 1: 0x1D2022 gives 29/255, 32/255 and 34/255. In the
// theme table, rgb(0, 0.14) is black at 14 percent opacity.
RGBAColor rgb(std::uint32_t hex, double a = 1) {
    return RGBAColor(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, a);
}

TEST(Color, HexIgnoresTheTopByte) {
    EXPECT_EQ(Color::hex(0xFF007AFF), Color::hex(0x007AFF));
    EXPECT_EQ(Color::hex(0x007AFF).resolved(ColorScheme::light), RGBAColor(0, 122 / 255.0, 1, 1));
}

TEST(Color, DynamicColourResolvesPerAppearance) {
    const Color c = Color::dynamic(0xFFFFFF, 0x1D2022);
    EXPECT_EQ(c.resolved(ColorScheme::light), rgb(0xFFFFFF));
    EXPECT_EQ(c.resolved(ColorScheme::dark), rgb(0x1D2022));

    // The arguments are the light colour and its alpha, then the dark colour and its alpha, so
    // this one is invisible in light only.
    const Color halfHidden = Color::dynamic(0x123456, 0, 0x654321, 1);
    EXPECT_EQ(halfHidden.resolved(ColorScheme::light).a, 0);
    EXPECT_EQ(halfHidden.resolved(ColorScheme::dark).a, 1);

    // A plain colour is the same in both.
    EXPECT_EQ(Color::hex(0x336699).resolved(ColorScheme::dark), rgb(0x336699));
}

TEST(Color, DocumentColoursPassThroughUnchanged) {
    // Inputs that a detour would change: 0.999 stored in 8 bits would come back as 1, and clamping
    // would turn -0.5 into 0 and 2 into 1.
    for (const RGBAColor& in : {RGBAColor(0.1, 0.2, 0.3, 0.4), RGBAColor(1.0 / 3, 2.0 / 3, 0.999, 1),
                                RGBAColor(-0.5, 1.5, 2, 0.25), RGBAColor(0, 0, 0, 0)}) {
        EXPECT_EQ(Color(in).rgba(), in);
    }
    EXPECT_EQ(Color::clear().rgba(), RGBAColor(0, 0, 0, 0));
}

TEST(Color, QtColoursConvertBackAndInvalidOnesAreBlack) {
    EXPECT_EQ(colorFromQColor(QColor()).rgba(), RGBAColor(0, 0, 0, 1));
    const RGBAColor back = colorFromQColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 0.5f)).rgba();
    // QColor keeps 16 bits a channel: 0.25 returns as 16384/65535, about 0.250004, well within the
    // tolerance.
    EXPECT_NEAR(back.r, 0.25, 1e-4);
    EXPECT_NEAR(back.g, 0.5, 1e-4);
    EXPECT_NEAR(back.b, 1.0, 1e-4);
    EXPECT_NEAR(back.a, 0.5, 1e-4);
    // HSV colours are converted, not read as if they were RGB.
    const RGBAColor red = colorFromQColor(QColor::fromHsvF(0, 1, 1)).rgba();
    // Read as raw RGB, the HSV triple 0, 1, 1 would be cyan, with red 0 and green 1, so both
    // checks would fail.
    EXPECT_NEAR(red.r, 1, 1e-4);
    EXPECT_NEAR(red.g, 0, 1e-4);
}

TEST(Color, PaintingClampsOnlyWhenItDraws) {
    const Color wild(RGBAColor(-0.5, 1.5, 0.5, 1));
    EXPECT_EQ(wild.rgba().r, -0.5);
    const QColor drawn = qcolor(wild, ColorScheme::light);
    EXPECT_EQ(drawn.red(), 0);
    EXPECT_EQ(drawn.green(), 255);
}

TEST(ControlTheme, DefaultThemeHoldsBothAppearances) {
    const ControlTheme& t = ControlTheme::theme();
    // One row a field, so both appearances are checked in the same loop. The control.fill row
    // relies on that fill being a solid one, since it dereferences solidColor().
    struct Case {
        const char* field;
        Color color;
        RGBAColor light, dark;
    } cases[] = {
        {"accent", t.accent, rgb(0x007AFF), rgb(0x0A84FF)},
        {"accentGradientEnd", t.accentGradientEnd, rgb(0x0A84FF), rgb(0x409CFF)},
        {"onAccent", t.onAccent, rgb(0xFFFFFF), rgb(0xFFFFFF)},
        {"workspaceColor", t.workspaceColor, rgb(0xFFFFFF), rgb(0x292A2F)},
        {"panelColor", t.panelColor, rgb(0xF7F7F7), rgb(0x1D2022)},
        {"labelColor", t.labelColor, rgb(0x1C1C1E), rgb(0xE6E6E6)},
        {"valueColor", t.valueColor, rgb(0x61656A), rgb(0xAFB0B0)},
        {"secondaryColor", t.secondaryColor, rgb(0x6C7075), rgb(0x8E8F90)},
        {"card.shadow", t.card.shadow, rgb(0, 0.14), rgb(0, 0.32)},
        {"control.stroke", t.control.stroke, rgb(0, 0.08), rgb(0xFFFFFF, 0.08)},
        {"control.fill", *t.control.fill.solidColor(), rgb(0xEFEFF1), rgb(0x323536)},
        {"card.stroke", t.card.stroke, RGBAColor(0, 0, 0, 0), RGBAColor(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Names the field in a failure message; the line number is the same for each row.
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.color.resolved(ColorScheme::light), c.light);
        EXPECT_EQ(c.color.resolved(ColorScheme::dark), c.dark);
    }
    EXPECT_EQ(t.card.fill,
              SurfaceStyle::material(MaterialKind::regular, Color::dynamic(0xF4F4F6, 0x292A2F), 0.3));
    EXPECT_EQ(t.card.strokeWidth, 0);
    EXPECT_EQ(t.card.cornerRadius, 16);
    EXPECT_EQ(t.card.shadowRadius, 8);
    EXPECT_EQ(t.card.shadowY, 3);
    EXPECT_FALSE(t.card.highlight);
    EXPECT_EQ(t.card.padding, 12);
    EXPECT_EQ(t.control.strokeWidth, 1);
    EXPECT_EQ(t.control.cornerRadius, 8);
    EXPECT_EQ(t.density, Density::compact);
    EXPECT_FALSE(t.forcedScheme.has_value());
}

TEST(ControlTheme, PanelFollowsACopysPanelColour) {
    ControlTheme copy = ControlTheme::theme();
    copy.panelColor = Color::hex(0x102030);
    // The panel surface follows panelColor at the time of the call, so changing a copy's colour
    // needs no second field kept in step.
    EXPECT_EQ(copy.panel(), SurfaceStyle::solid(Color::hex(0x102030)));
    EXPECT_EQ(ControlTheme::theme().panel(), SurfaceStyle::solid(ControlTheme::theme().panelColor));
}

TEST(ControlTheme, DensitySpacings) {
    EXPECT_EQ(Density::compact.card(), 7);
    EXPECT_EQ(Density::compact.section(), 11);
    EXPECT_EQ(Density::regular.card(), 9);
    EXPECT_EQ(Density::regular.section(), 14);
    EXPECT_EQ(Density::roomy.card(), 12);
    EXPECT_EQ(Density::roomy.section(), 20);
}

}  // namespace
}  // namespace klipo
