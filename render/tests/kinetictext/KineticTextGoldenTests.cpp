#include <gtest/gtest.h>

#include "core/typography/KineticPresetCatalog.hpp"
#include "render/kinetictext/KineticElementGroup.hpp"
#include "render/tests/kinetictext/KineticTesting.hpp"
#include "render/tests/support/GoldenTesting.hpp"

namespace klipo {
namespace {

using testing::headlineStyle;
using testing::layoutOf;
using testing::matchesGolden;
using testing::renderCanvas;

const char* kHeadline = "Ship reels in minutes";

KineticStyle preset(std::string_view id, std::string_view text) {
    return KineticPresetCatalog::resolve(id, KineticSpeed::smooth, std::nullopt, KineticIntensity::medium, text, 0,
                                         std::nullopt)
        .style;
}

Raster frame(std::string_view text, const KineticStyle& k, double u, const CaptionStyle& style = headlineStyle(),
             const std::vector<EmphasisSpan>& emphasis = {}) {
    bool colorAnimated = k.inPhase.color || k.outPhase.color;
    auto layout = layoutOf(text, k.scope, style, emphasis, colorAnimated);
    auto group = KineticElementGroup::make(layout, k, 4, 30, 0);
    if (!group) throw std::runtime_error("no group");
    return renderCanvas(group->render(u));
}

TEST(KineticTextGolden, WordPopHeadlineAtRestAndMidEntry) {
    KineticStyle k = preset("word-pop", kHeadline);
    EXPECT_TRUE(matchesGolden(frame(kHeadline, k, 2.0), "kinetic-word-pop-rest"));
    EXPECT_TRUE(matchesGolden(frame(kHeadline, k, 0.25), "kinetic-word-pop-entry"));
}

TEST(KineticTextGolden, CharacterScopeWithTilt) {
    KineticPhase in;
    in.durationSec = 0.8;
    in.opacity = 0.2;
    in.rotationDeg = {0, 80, 0};
    in.curve = TimingCurve::bezier(0.3, 0.6, 0.4, 1);
    KineticStyle k = testing::styleWithIn(in, AnimationScope::character);
    k.stagger = Stagger(0.07, StaggerOrder::normal, 0, 0);
    EXPECT_TRUE(matchesGolden(frame("Tilted type", k, 0.5), "kinetic-character-tilt"));
}

TEST(KineticTextGolden, HighlightedWord) {
    std::vector<EmphasisSpan> spans(1);
    spans[0].wordIndices = {1};
    spans[0].style.highlightColor = RGBAColor(1, 0.78, 0.1, 1);
    spans[0].style.textColor = RGBAColor(0.1, 0.1, 0.12, 1);
    KineticStyle k = testing::styleWithIn(KineticPhase(), AnimationScope::word);
    EXPECT_TRUE(matchesGolden(frame("Really fast exports", k, 2.0, headlineStyle(0.1), spans), "kinetic-highlight"));
}

TEST(KineticTextGolden, ShadowedText) {
    CaptionStyle style = headlineStyle();
    style.textShadow = TextShadow(RGBAColor::black, 0.9, 0.02, {0.01, 0.015});
    KineticStyle k = testing::styleWithIn(KineticPhase());
    EXPECT_TRUE(matchesGolden(frame("Soft shadow", k, 2.0, style), "kinetic-shadow"));
}

TEST(KineticTextGolden, ColourAnimatedTint) {
    KineticPhase in;
    in.color = RGBAColor(1, 0.2, 0.5, 1);
    in.offset = {0, 0.05};
    KineticStyle k = testing::styleWithIn(in, AnimationScope::word);
    k.stagger = Stagger(0.25, StaggerOrder::normal, 0, 0);
    EXPECT_TRUE(matchesGolden(frame("Colour comes in", k, 0.6), "kinetic-tint"));
}

}  // namespace
}  // namespace klipo
