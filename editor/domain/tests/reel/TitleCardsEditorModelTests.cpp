/*
 * Checks title card edits, first on the card editor and then through the model, which also keeps
 * the selection. Cards stay in the order they were added, so an index is a place in the list and
 * not in time. Counts of notifications and rebuilds tell an edit that is dropped from one that
 * changes nothing yet still goes out as an update.
 */
#include "editor/domain/reel/TitleCardsEditorModel.hpp"

#include "editor/domain/tests/reel/ReelEditingTesting.hpp"

namespace klipo {
namespace {

using TitleCardsEditorFixture = testing::ReelEditingFixture;

TEST_F(TitleCardsEditorFixture, AddedCardsAreAppendedAtTheirAnchorsTime) {
    auto& cards = model.cardsEditor();
    playheadAt(4);
    EXPECT_EQ(cards.addCard(TitleCardAnchor::atEnd()), 0);
    EXPECT_EQ(cards.addCard(TitleCardAnchor::afterStep(3)), 1);
    EXPECT_EQ(cards.addCard(TitleCardAnchor::atStart()), 2) << "the last index, though it starts first";
    EXPECT_EQ(spec().titleCards[0].insertionSec, 10);
    EXPECT_EQ(spec().titleCards[1].insertionSec, 4);
    EXPECT_EQ(spec().titleCards[2].insertionSec, 0);
    EXPECT_EQ(spec().titleCards[2].durationSec, 2.5);
}

TEST_F(TitleCardsEditorFixture, OutOfRangeDeletesAndEmphasisDoNothingAtAllOthersStillRebuild) {
    auto& cards = model.cardsEditor();
    // Three cards make 0, 1 and 2 the valid indices, and none of them has a subline.
    for (int i = 0; i < 3; ++i) cards.addCard(TitleCardAnchor::custom());
    struct Case {
        const char* name;
        std::function<void()> edit;
        int updates;
    } cases[] = {
        {"delete past the end", [&] { cards.deleteCard(7); }, 0},
        {"emphasis past the end", [&] { cards.setCardEmphasis({{0, EmphasisToken::accent}}, false, 9); }, 0},
        {"emphasis of a missing subline", [&] { cards.setCardEmphasis({}, true, 0); }, 0},
        {"preset of a missing subline", [&] { cards.setCardPreset("word-pop", true, 0); }, 1},
        {"duration past the end", [&] { cards.setCardDuration(3, 5); }, 1},
    };
    // Taken once the cards exist, so the comparison at the end covers the five edits alone,
    // including the two that rebuild.
    auto before = spec();
    for (const auto& c : cases) {
        auto effect = effectOf(c.edit);
        EXPECT_EQ(effect.notifications, c.updates) << c.name;
        EXPECT_EQ(effect.rebuilds, c.updates) << c.name;
    }
    EXPECT_EQ(spec(), before);
}

TEST_F(TitleCardsEditorFixture, TheFacadeSelectsAddedCardsAndForgetsDeletedOnes) {
    model.setSelectedCaptions({1});
    model.setSelectedTransitions({0});
    model.addCard(TitleCardAnchor::atStart());
    model.addCard(TitleCardAnchor::atEnd());
    EXPECT_EQ(model.selectedCardIndex(), 1);
    EXPECT_EQ(model.selectedCaptions(), (std::set<std::int64_t>{1})) << "adding leaves the other selections";
    model.deleteCard(7);
    EXPECT_EQ(model.selectedCardIndex(), 1);
    model.selectCard(std::nullopt);
    EXPECT_FALSE(model.selectedCardIndex());
    EXPECT_EQ(model.selectedTransitions(), (std::set<std::int64_t>{0}));
    // Choosing a card clears the caption and transition selections, while adding a card or
    // choosing none leaves them.
    model.selectCard(0);
    EXPECT_TRUE(model.selectedCaptions().empty());
    EXPECT_TRUE(model.selectedTransitions().empty());
    // The card that remains moves down to index 0 and must not inherit the selection of the
    // deleted one.
    model.deleteCard(0);
    EXPECT_FALSE(model.selectedCardIndex());
    EXPECT_EQ(spec().titleCards.size(), 1u);
}

}  // namespace
}  // namespace klipo
