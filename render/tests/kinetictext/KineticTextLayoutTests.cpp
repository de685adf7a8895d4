#include "render/kinetictext/KineticTextLayout.hpp"

#include <gtest/gtest.h>

#include "render/tests/text/FontTesting.hpp"

namespace klipo {
namespace {

CaptionStyle style(double sizeFraction = 0.05) {
    CaptionStyle s;
    s.fontSizeFraction = sizeFraction;
    return s;
}

std::optional<KineticTextLayout::Result> build(std::string_view text, AnimationScope scope,
                                               const std::vector<EmphasisSpan>& emphasis = {},
                                               const CaptionStyle& s = style(), bool colorAnimated = false,
                                               std::optional<NormalizedPoint> position = std::nullopt,
                                               std::optional<std::string> alignment = std::nullopt,
                                               double W = 1920, double H = 1080) {
    return KineticTextLayout::build(text, emphasis, s, scope, position, colorAnimated, W, H, alignment);
}

EmphasisSpan span(std::vector<std::int64_t> words, EmphasisStyle look) {
    EmphasisSpan s;
    s.wordIndices = std::move(words);
    s.style = look;
    return s;
}

TEST(KineticTextLayout, EmptyAndBlankTexts) {
    EXPECT_FALSE(build("", AnimationScope::word));
    struct Case {
        AnimationScope scope;
        size_t elements;
    } cases[] = {{AnimationScope::character, 0}, {AnimationScope::word, 0}, {AnimationScope::line, 1},
                 {AnimationScope::block, 1}};
    for (const auto& c : cases) {
        auto r = build("   ", c.scope);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->elements.size(), c.elements);
    }
    auto small = build("Hi", AnimationScope::word, {}, style(0.05), false, std::nullopt, std::nullopt, 320, 10);
    EXPECT_DOUBLE_EQ(small->pointSize, 8);
}

TEST(KineticTextLayout, TooManyElementsMakeTheScopeCoarser) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "w ";
    struct Case {
        std::string text;
        AnimationScope asked, used;
        size_t elements;
    } cases[] = {
        {std::string(48, 'x'), AnimationScope::character, AnimationScope::character, 48},
        {std::string(49, 'x'), AnimationScope::character, AnimationScope::word, 1},
        {sixty, AnimationScope::word, AnimationScope::line, 0},
        {"one two", AnimationScope::block, AnimationScope::block, 1},
    };
    for (const auto& c : cases) {
        auto r = build(c.text, c.asked, {}, style(0.02));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->scope, c.used) << c.text;
        if (c.elements) {
            EXPECT_EQ(r->elements.size(), c.elements) << c.text;
        }
        for (size_t i = 0; i < r->elements.size(); ++i) EXPECT_EQ(r->elements[i].logicalIndex, int64_t(i));
    }
}

TEST(KineticTextLayout, EmphasisByWordIndexLaterSpansWin) {
    const RGBAColor red(1, 0, 0, 1), blue(0, 0, 1, 1), green(0, 1, 0, 1);
    std::vector<EmphasisSpan> spans = {span({1, -1, 3}, {red, 1.2, std::nullopt, std::nullopt}),
                                       span({1}, {blue, std::nullopt, std::nullopt, std::nullopt}),
                                       span({0}, {std::nullopt, std::nullopt, std::nullopt, green})};
    auto r = build("Make it pop", AnimationScope::word, spans);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->elements.size(), 3u);
    EXPECT_FALSE(r->elements[2].emphasis);
    EXPECT_EQ(r->elements[1].emphasis->textColor, blue);
    EXPECT_FALSE(r->elements[1].emphasis->scale);
    EXPECT_EQ(r->elements[1].restFill, blue);
    EXPECT_EQ(r->elements[0].restFill, RGBAColor::white);
    EXPECT_EQ(r->elements[0].emphasis->highlightColor, green);
    // The shaped text carries the emphasis colour.
    bool blueRun = false;
    for (const auto& run : r->elements[1].fragments[0].ctLine->runs()) blueRun |= run.color == blue;
    EXPECT_TRUE(blueRun);
    // Other scopes: no emphasis, the style's colour at rest.
    auto line = build("Make it pop", AnimationScope::line, spans);
    EXPECT_FALSE(line->elements[0].emphasis);
    EXPECT_EQ(line->elements[0].restFill, RGBAColor::white);
}

TEST(KineticTextLayout, ColourAnimatedTextIsShapedWhite) {
    CaptionStyle s = style();
    s.textColor = RGBAColor(0.2, 0.4, 0.6, 1);
    std::vector<EmphasisSpan> spans = {span({0}, {RGBAColor(1, 0, 0, 1), std::nullopt, std::nullopt, std::nullopt})};
    auto r = build("Tinted words", AnimationScope::word, spans, s, true);
    ASSERT_TRUE(r);
    for (const auto& run : r->elements[0].fragments[0].ctLine->runs()) EXPECT_EQ(run.color, RGBAColor::white);
    EXPECT_EQ(r->elements[0].restFill, RGBAColor(1, 0, 0, 1));
    EXPECT_EQ(r->elements[1].restFill, s.textColor);
    EXPECT_EQ(r->textColor, s.textColor);
}

TEST(KineticTextLayout, LinesAlignOnTheWidestLine) {
    CaptionStyle s = style();
    s.maxBarWidthFraction = 0.3;
    const std::string text = "A short line\nand a much longer second line";
    auto center = build(text, AnimationScope::line, {}, s);
    auto capital = build(text, AnimationScope::line, {}, s, false, std::nullopt, "Left");
    auto left = build(text, AnimationScope::line, {}, s, false, std::nullopt, "left");
    auto right = build(text, AnimationScope::line, {}, s, false, std::nullopt, "right");
    ASSERT_TRUE(center && capital && left && right);
    ASSERT_GE(center->elements.size(), 2u);
    for (size_t i = 0; i < center->elements.size(); ++i) {
        const auto& c = center->elements[i].fragments[0];
        EXPECT_DOUBLE_EQ(capital->elements[i].fragments[0].lineOriginX, c.lineOriginX);
        EXPECT_DOUBLE_EQ((c.spanX0 + c.spanX1) / 2, 960);
    }
    double widest = 0, leftEdge = 1e9;
    for (const auto& e : center->elements) {
        widest = std::max(widest, e.fragments[0].spanX1 - e.fragments[0].spanX0);
        leftEdge = std::min(leftEdge, e.fragments[0].spanX0);
    }
    for (size_t i = 0; i < left->elements.size(); ++i) {
        EXPECT_DOUBLE_EQ(left->elements[i].fragments[0].lineOriginX, leftEdge);
        EXPECT_NEAR(right->elements[i].fragments[0].spanX1, leftEdge + widest, 1e-9);
    }
}

TEST(KineticTextLayout, PlacesTheBlock) {
    CaptionStyle s = style();
    Font font = Font::system(54);
    auto bottom = build("Centre", AnimationScope::block, {}, s);
    const auto& f = bottom->elements[0].fragments[0];
    EXPECT_NEAR(f.boxBottomY, 0.05 * 1080 + 0.5 * 54 + font.leading(), 1e-9);
    EXPECT_NEAR((f.spanX0 + f.spanX1) / 2, 960, 1e-9);
    EXPECT_NEAR(f.boxTopY - f.boxBottomY, font.ascent() + font.descent(), 1e-9);

    auto corner = build("Corner", AnimationScope::block, {}, s, false, NormalizedPoint{0, 0});
    const auto& c = corner->elements[0].fragments[0];
    double blockW = (c.spanX1 - c.spanX0) + 2 * 0.6 * 54;
    EXPECT_NEAR(c.spanX0, 0.6 * 54, 1e-9);  // the block's left edge on the canvas's
    EXPECT_NEAR(c.boxTopY + 0.5 * 54, 1080, 1e-9);
    EXPECT_GT(blockW, 0);

    CaptionStyle wide = s;
    wide.maxBarWidthFraction = 5;
    wide.safeInsetFraction = -2;
    auto overflow = build(std::string(200, 'W'), AnimationScope::line, {}, wide, false, NormalizedPoint{0.9, 0.5},
                          std::nullopt, 400, 1080);
    EXPECT_NEAR(overflow->elements[0].fragments[0].spanX0, 0.6 * 54, 1e-6);
}

TEST(KineticTextLayout, WordsBrokenInsideSpanTheirLines) {
    CaptionStyle s = style();
    s.maxBarWidthFraction = 0.2;
    auto r = build(std::string(60, 'm') + " end", AnimationScope::word, {}, s);
    ASSERT_TRUE(r);
    const auto& word = r->elements[0];
    ASSERT_GE(word.fragments.size(), 2u);
    EXPECT_LE(word.restRect.minY, word.fragments.back().boxBottomY);
    EXPECT_GE(word.restRect.maxY, word.fragments.front().boxTopY);
    EXPECT_DOUBLE_EQ(word.pivot.y, word.restRect.midY());
}

TEST(KineticTextLayout, BoxesUseTheBaseFontAndWeightsFallBackInOrder) {
    std::vector<EmphasisSpan> spans = {span({1}, {std::nullopt, std::nullopt, FontWeight::black, std::nullopt})};
    auto r = build("plain HEAVY", AnimationScope::word, spans);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->elements[0].fragments[0].boxTopY, r->elements[1].fragments[0].boxTopY);
    bool black = false;
    for (const auto& run : r->elements[1].fragments[0].ctLine->runs()) black |= run.font.postScriptName() == "Inter-Black";
    EXPECT_TRUE(black);

    Font inter = Font::system(40), dejavu = Font::named("DejaVuSans", 40);
    EXPECT_EQ(KineticTextLayout::applyWeight(inter, FontWeight::bold).postScriptName(), "Inter-Bold");
    EXPECT_DOUBLE_EQ(KineticTextLayout::achievedWeight(KineticTextLayout::applyWeight(inter, FontWeight::heavy)), 0.56);
    // DejaVu's bold reads 0.4, too far from heavy: the emboldened regular.
    Font heavy = KineticTextLayout::applyWeight(dejavu, FontWeight::heavy);
    EXPECT_EQ(heavy.postScriptName(), "DejaVuSans");
    EXPECT_TRUE(heavy.isSyntheticBold());
    EXPECT_EQ(KineticTextLayout::applyWeight(dejavu, FontWeight::bold).postScriptName(), "DejaVuSans-Bold");
    // Lighter weights it doesn't have leave it as it is.
    Font light = KineticTextLayout::applyWeight(dejavu, FontWeight::light);
    EXPECT_TRUE(light == dejavu);

    testing::TempFolder folder;
    auto file = folder / "Narrow.ttf";
    testing::writeWithWeightAxis(testing::kDejaVuSans, file, 450, 500, 600);
    Font variable = Font::fromFile({file.string(), 0}, 40);
    EXPECT_EQ(KineticTextLayout::applyWeight(variable, FontWeight::black).face().request().weightVariation, 600);
    EXPECT_EQ(KineticTextLayout::applyWeight(variable, FontWeight::light).face().request().weightVariation, 450);
    EXPECT_EQ(KineticTextLayout::applyWeight(variable, FontWeight::medium).face().request().weightVariation, 500);
}

}  // namespace
}  // namespace klipo
