/*
 * Checks edits made through the reel editor's model: the accent colour, emphasis on a title card's
 * words, and the selection after captions are deleted.
 */
#include "editor/domain/tests/reel/ReelEditingTesting.hpp"

namespace klipo {
namespace {

using EditorModelEditingFixture = testing::ReelEditingFixture;

TEST_F(EditorModelEditingFixture, TheAccentColourFollowsTheBrand) {
    // Without a brand kit a built-in colour applies; with one, its accent is used as it is, alpha
    // included.
    EXPECT_EQ(model.resolvedAccentColor(), (RGBAColor{1, 0.84, 0.04, 1}));
    model.update([](EffectsSpec& s) {
        s.brand = BrandKit{};
        s.brand->accent = {0.1, 0.2, 0.3, 0.5};
    });
    EXPECT_EQ(model.resolvedAccentColor(), (RGBAColor{0.1, 0.2, 0.3, 0.5}));
}

TEST_F(EditorModelEditingFixture, CardEmphasisKeepsATunedAccentColour) {
    model.addCard(TitleCardAnchor::atStart());
    model.setCardHeadlineText("one two three", 0);
    model.setCardEmphasis({{0, EmphasisToken::accent}}, false, 0);
    model.updateCardEmphasisStyle(false, 0, [](EmphasisStyle& s) { s.textColor = RGBAColor{0, 1, 0, 1}; });
    // The two accent words share one span and the pop gets its own, so three entries give two
    // spans. The span is rebuilt from the tokens but must keep the green set above.
    model.setCardEmphasis({{0, EmphasisToken::accent}, {2, EmphasisToken::accent}, {1, EmphasisToken::scalePop}},
                          false, 0);
    const auto& spans = spec().titleCards[0].headline.emphasis;
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].wordIndices, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(spans[0].style.textColor, (RGBAColor{0, 1, 0, 1}));
    EXPECT_EQ(spans[1].token, EmphasisToken::scalePop);
    auto none = effectOf([&] { model.setCardEmphasis({}, true, 0); });
    EXPECT_EQ(none.rebuilds, 0) << "no subline";
}

TEST_F(EditorModelEditingFixture, CaptionDeletesClearTheSelection) {
    model.addCaptionAtPlayhead();
    // Only one caption was added, so index 3 deletes nothing, yet the call still clears the
    // selection.
    for (const auto& remove : std::vector<std::function<void()>>{[&] { model.deleteCaption(3); },
                                                                  [&] { model.deleteAllCaptions(); }}) {
        model.setSelectedCaptions({0});
        remove();
        EXPECT_TRUE(model.selectedCaptions().empty());
    }
    EXPECT_TRUE(spec().narration->captions.empty());
}

}  // namespace
}  // namespace klipo
