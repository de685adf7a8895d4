/*
 * Checks how a map from word index to emphasis token becomes the emphasis spans of a caption text.
 * Words that share a token fall into one span, spans are ordered by their lowest word index, and
 * indices that match no word are left out. The look of a span comes from an existing span with the
 * same token, or else from EmphasisResolver with the same caption style.
 */
#include "core/reelediting/EmphasisBaking.hpp"

#include <gtest/gtest.h>

#include "core/captions/EmphasisResolver.hpp"

namespace klipo {
namespace {

// Expected look of a token nobody has tuned. The arguments must match the inputs that bake is
// given below (standard captions, no accent), or the style comparisons fail.
EmphasisStyle resolverStyle(EmphasisToken token) {
    return EmphasisResolver::resolve(token, CaptionStyle::standard(), nullptr, KineticIntensity::medium, std::nullopt);
}

TEST(EmphasisBakingTests, OneSpanPerTokenOrderedByItsFirstWord) {
    auto spans = EmphasisBaking::bake(
        {{0, EmphasisToken::accent}, {2, EmphasisToken::accent}, {1, EmphasisToken::scalePop}}, {},
        "one two three", CaptionStyle::standard(), std::nullopt);
    ASSERT_EQ(spans.size(), 2u);
    // accent holds words 0 and 2, scalePop word 1: accent leads through its word 0.
    EXPECT_EQ(spans[0].token, EmphasisToken::accent);
    EXPECT_EQ(spans[0].wordIndices, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(spans[0].style, resolverStyle(EmphasisToken::accent));
    EXPECT_EQ(spans[1].token, EmphasisToken::scalePop);
    EXPECT_EQ(spans[1].wordIndices, (std::vector<std::int64_t>{1}));
}

TEST(EmphasisBakingTests, WordsOutsideTheTextAreDropped) {
    // Three words give the valid indices 0 to 2, so 3 and -1 are dropped, and blank text has no
    // valid index at all. A token left without words yields no span: in the last case accent loses
    // its word 3 and highlight keeps word 1.
    struct Case {
        const char* text;
        std::map<std::int64_t, EmphasisToken> tokens;
        std::size_t spans;
    } cases[] = {
        {"one two three", {}, 0},
        {" \n\t ", {{0, EmphasisToken::accent}}, 0},
        {"one two three", {{3, EmphasisToken::accent}, {-1, EmphasisToken::highlight}}, 0},
        {"one two three", {{3, EmphasisToken::accent}, {1, EmphasisToken::highlight}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmphasisBaking::bake(c.tokens, {}, c.text, CaptionStyle::standard(), std::nullopt).size(), c.spans)
            << c.text;
}

TEST(EmphasisBakingTests, ATunedStyleIsKeptForItsTokenFromTheFirstSpan) {
    EmphasisStyle tuned;
    tuned.textColor = RGBAColor{0.1, 0.9, 0.3, 1};
    EmphasisStyle first;
    first.highlightColor = RGBAColor{1, 0, 0, 1};
    EmphasisStyle second;
    second.highlightColor = RGBAColor{0, 0, 1, 1};
    // The old word indices play no part, just token and style. highlight occurs twice here, and
    // the earlier style wins.
    std::vector<EmphasisSpan> existing{{{0}, EmphasisToken::accent, tuned},
                                       {{1}, EmphasisToken::highlight, first},
                                       {{2}, EmphasisToken::highlight, second}};
    auto spans = EmphasisBaking::bake(
        {{1, EmphasisToken::accent}, {3, EmphasisToken::accent}, {0, EmphasisToken::highlight},
         {2, EmphasisToken::scalePop}},
        existing, "a b c d", CaptionStyle::standard(), std::nullopt);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].token, EmphasisToken::highlight);
    EXPECT_EQ(spans[0].style, first);
    EXPECT_EQ(spans[1].token, EmphasisToken::accent);
    EXPECT_EQ(spans[1].wordIndices, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(spans[1].style, tuned);
    EXPECT_EQ(spans[2].style, resolverStyle(EmphasisToken::scalePop));
}

TEST(EmphasisBakingTests, TheAccentColourIsTheBrandsOrTheDefaultYellow) {
    EXPECT_EQ(EmphasisBaking::resolvedAccentColor(std::nullopt), (RGBAColor{1, 0.84, 0.04, 1}));
    BrandKit brand;
    brand.accent = {0.2, 0.3, 0.4, 0.5};
    EXPECT_EQ(EmphasisBaking::resolvedAccentColor(brand), (RGBAColor{0.2, 0.3, 0.4, 0.5}));
}

}  // namespace
}  // namespace klipo
