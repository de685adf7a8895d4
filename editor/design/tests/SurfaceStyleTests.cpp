/*
 * Pins the value types that describe how a surface is filled, without painting anything. It covers
 * the geometry of gradients and bar corners, the equality of styles, and the opacity of materials.
 * Equality matters on both levels: the kind of fill and the values it carries.
 */
#include <gtest/gtest.h>

#include "editor/design/SurfaceStyle.hpp"

namespace klipo {
namespace {

// The points lie half a unit either side of the centre, with y growing downwards. At 45 degrees
// the start is 0.5 - 0.5 × 0.7071 = 0.1464 on both axes, so the line stops short of the corners.
TEST(SurfaceStyle, ThemeUnitPointsTurnClockwiseFromLeftToRight) {
    struct Case {
        double angle;
        UnitPoints expected;
    } cases[] = {
        {0, {0, 0.5, 1, 0.5}},
        {90, {0.5, 0, 0.5, 1}},
        {180, {1, 0.5, 0, 0.5}},
        {270, {0.5, 1, 0.5, 0}},
        {-90, {0.5, 1, 0.5, 0}},
        {360, {0, 0.5, 1, 0.5}},
        {45, {0.14644660940672627, 0.14644660940672627, 0.8535533905932737, 0.8535533905932737}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const UnitPoints p = themeUnitPoints(c.angle);
        EXPECT_NEAR(p.startX, c.expected.startX, 1e-12);
        EXPECT_NEAR(p.startY, c.expected.startY, 1e-12);
        EXPECT_NEAR(p.endX, c.expected.endX, 1e-12);
        EXPECT_NEAR(p.endY, c.expected.endY, 1e-12);
    }
}

// The radius is 0.32 of the height: 30 gives 9.6, 50 just reaches the limit of 16, and 60 would
// give 19.2 but is capped.
TEST(SurfaceStyle, BarRadiusGrowsWithHeightUpToTheCardRadius) {
    EXPECT_DOUBLE_EQ(barCornerRadius(30, 16), 9.6);
    EXPECT_DOUBLE_EQ(barCornerRadius(50, 16), 16);
    EXPECT_DOUBLE_EQ(barCornerRadius(60, 16), 16);
    EXPECT_DOUBLE_EQ(barCornerRadius(0, 16), 0);
}

TEST(SurfaceStyle, EqualityIsByCaseAndPayload) {
    const Color a = Color::hex(0xFF0000), b = Color::hex(0x0000FF);
    EXPECT_EQ(SurfaceStyle::clear(), SurfaceStyle::clear());
    EXPECT_EQ(SurfaceStyle::gradient({a, b}, 30), SurfaceStyle::gradient({a, b}, 30));
    EXPECT_NE(SurfaceStyle::gradient({a, b}, 30), SurfaceStyle::gradient({b, a}, 30));
    EXPECT_NE(SurfaceStyle::gradient({a, b}, 30), SurfaceStyle::gradient({a, b}, 31));
    EXPECT_NE(SurfaceStyle::solid(a), SurfaceStyle::solid(b));
    // A solid with a clear colour is still a different case from no fill.
    EXPECT_NE(SurfaceStyle::solid(Color::clear()), SurfaceStyle::clear());
    EXPECT_NE(SurfaceStyle::material(MaterialKind::thin, a, 0.3), SurfaceStyle::material(MaterialKind::thick, a, 0.3));
    EXPECT_NE(SurfaceStyle::material(MaterialKind::thin, a, 0.3), SurfaceStyle::material(MaterialKind::thin, a, 0.4));
    EXPECT_EQ(SurfaceStyle::blur(MaterialKind::bar, a, 0.5), SurfaceStyle::material(MaterialKind::bar, a, 0.5));
    // Dynamic colours compare both variants.
    EXPECT_NE(SurfaceStyle::solid(Color::dynamic(0x111111, 0x222222)),
              SurfaceStyle::solid(Color::dynamic(0x111111, 0x333333)));
}

// A gradient with a single stop or a material with a full tint still yields no solid colour.
TEST(SurfaceStyle, SolidColourOnlyForSolids) {
    EXPECT_EQ(SurfaceStyle::solid(Color::hex(0x123456)).solidColor(), Color::hex(0x123456));
    EXPECT_FALSE(SurfaceStyle::clear().solidColor());
    EXPECT_FALSE(SurfaceStyle::gradient({Color::hex(0x123456)}, 0).solidColor());
    EXPECT_FALSE(SurfaceStyle::material(MaterialKind::regular, Color::hex(0x123456), 1).solidColor());
}

TEST(SurfaceStyle, MaterialsThickenInOrder) {
    // Starting at 0 makes even the thinnest material need some opacity; the upper bound keeps the
    // thickest from being fully opaque.
    double previous = 0;
    for (MaterialKind kind : {MaterialKind::ultraThin, MaterialKind::thin, MaterialKind::regular, MaterialKind::thick,
                              MaterialKind::ultraThick}) {
        const double a = materialFill(kind).resolved(ColorScheme::light).a;
        EXPECT_GT(a, previous);
        EXPECT_LT(a, 1);
        previous = a;
    }
}

}  // namespace
}  // namespace klipo
