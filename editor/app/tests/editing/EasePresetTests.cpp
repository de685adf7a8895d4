/*
 * Pins the names shown for timing curves, and the curves and order the ease menu offers.
 */
#include "editor/app/editing/EasePreset.hpp"

#include <gtest/gtest.h>

namespace klipo {
namespace {

// A bezier must match a preset in all its numbers: 0.99 in place of 1 turns Ease Out into Custom.
// Springs are matched by kind, so differing parameters still read Spring.
TEST(EasePreset, NamesACurveByExactEquality) {
    const struct {
        TimingCurve curve;
        const char* name;
    } cases[] = {
        {TimingCurve::linear(), "Linear"},
        {TimingCurve::bezier(0.16, 1, 0.3, 1), "Ease Out"},
        {TimingCurve::bezier(0.55, 0, 0.85, 1), "Ease In"},
        {TimingCurve::bezier(0.42, 0, 0.58, 1), "Ease In-Out"},
        {TimingCurve::bezier(0.34, 1.56, 0.64, 1), "Overshoot"},
        {TimingCurve::bezier(0.16, 1, 0.3, 0.99), "Custom"},
        {EasePreset::customCurve, "Custom"},
        {TimingCurve::spring(0.35, 0.8), "Spring"},
        {TimingCurve::spring(1.1, 0.3), "Spring"},
    };
    for (const auto& c : cases) EXPECT_EQ(EasePreset::name(c.curve), c.name);
}

// The order counts as well as the values, since the first and last entries are checked by
// position.
TEST(EasePreset, TheMenuCurvesAreFixed) {
    EXPECT_EQ(EasePreset::customCurve, TimingCurve::bezier(0.5, 0.0, 0.5, 1.0));
    EXPECT_EQ(EasePreset::springCurve, TimingCurve::spring(0.35, 0.8));
    ASSERT_EQ(EasePreset::named().size(), 5u);
    EXPECT_EQ(EasePreset::named().front().name, "Linear");
    EXPECT_EQ(EasePreset::named().back().name, "Overshoot");
}

}  // namespace
}  // namespace klipo
