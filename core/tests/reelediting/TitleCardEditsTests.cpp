/*
 * Checks the edits on a reel's title cards: creating, timing and moving them, and changing the
 * text, preset, font and emphasis of their headline or subline. Cards are addressed by index, and
 * a flag picks the subline (true) or the headline (false). Text edits carry existing emphasis over
 * to the new word positions. Headline and subline differ in their animation: new headline text
 * resolves it again, while an existing subline keeps the one it has.
 */
#include "core/reelediting/TitleCardEdits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {
namespace {

constexpr double D = 10;

// Card i is inserted at i seconds, so the cards are distinct and in time order.
EffectsSpec specWithCards(int count) {
    EffectsSpec spec;
    for (int i = 0; i < count; ++i) spec.titleCards.push_back(TitleCardEdits::newCard(TitleCardAnchor::custom(), i));
    return spec;
}

// Expected animation of a card text. Speed and intensity are fixed; preset, text, seed and accent
// vary, and each must equal what the edit passes on, or the styles may differ.
KineticStyle resolved(const std::string& preset, const std::string& text, std::int64_t seed,
                      std::optional<RGBAColor> accent) {
    return KineticPresetCatalog::resolve(preset, KineticSpeed::smooth, std::nullopt, KineticIntensity::medium, text,
                                         seed, accent)
        .style;
}

TEST(TitleCardEditsTests, AnchorsChooseTheInsertionTime) {
    struct Case {
        TitleCardAnchor anchor;
        double expected;
    } cases[] = {
        {TitleCardAnchor::atStart(), 0},
        {TitleCardAnchor::atEnd(), D},
        {TitleCardAnchor::afterStep(3), 4.5},
        {TitleCardAnchor::custom(), 4.5},
    };
    // Start and end ignore the playhead at 4.5. The other two anchors take it as it is, even the
    // one tied to a step: the step number does not enter the time.
    for (const auto& c : cases) EXPECT_EQ(TitleCardEdits::insertionSec(c.anchor, 4.5, D), c.expected);
}

TEST(TitleCardEditsTests, ANewCardIsABoldWhiteHeadlineOnTheStandardGradient) {
    auto card = TitleCardEdits::newCard(TitleCardAnchor::afterStep(2), 3);
    EXPECT_EQ(card.anchor, TitleCardAnchor::afterStep(2));
    // The second argument is the time itself; the step number 2 in the anchor does not change it.
    EXPECT_EQ(card.insertionSec, 3);
    EXPECT_EQ(card.durationSec, 2.5);
    EXPECT_EQ(card.background, BackgroundFill::gradient(LinearGradient::standard()));
    EXPECT_EQ(card.headline.text, "Headline");
    EXPECT_EQ(card.headline.sizeFraction, 0.052);
    EXPECT_EQ(card.headline.fontWeight, FontWeight::bold);
    EXPECT_EQ(card.headline.color, RGBAColor::white);
    EXPECT_EQ(card.headline.kinetic, CardText::defaultKinetic("Headline"));
    EXPECT_FALSE(card.subline);
    EXPECT_FALSE(card.showLogo);
    EXPECT_EQ(card.logoSizeFraction, 0.1);
}

TEST(TitleCardEditsTests, DurationAndMovesAreClamped) {
    auto spec = specWithCards(2);
    // Durations stay between 1.2 and 8 seconds. NaN must end at a bound too, here the lower one,
    // since it would otherwise be stored and compare unequal to everything.
    for (auto [asked, expected] :
         {std::pair{0.5, 1.2}, {20.0, 8.0}, {3.0, 3.0}, {std::numeric_limits<double>::quiet_NaN(), 1.2}}) {
        TitleCardEdits::setDuration(spec, 1, asked);
        EXPECT_EQ(spec.titleCards[1].durationSec, expected) << asked;
    }
    // A card moved by hand no longer belongs to the end, so the move turns its anchor into custom.
    // Otherwise anchor and time would contradict each other.
    spec.titleCards[0].anchor = TitleCardAnchor::atEnd();
    TitleCardEdits::moveCard(spec, 0, -1, D);
    EXPECT_EQ(spec.titleCards[0].insertionSec, 0);
    EXPECT_EQ(spec.titleCards[0].anchor, TitleCardAnchor::custom());
    TitleCardEdits::moveCard(spec, 0, 40, D);
    EXPECT_EQ(spec.titleCards[0].insertionSec, D);
    // A copy of the whole spec shows that indices 7 and -1 have no side effect on other cards
    // either.
    auto before = spec;
    TitleCardEdits::moveCard(spec, 7, 1, D);
    TitleCardEdits::setDuration(spec, -1, 3);
    EXPECT_EQ(spec, before);
}

TEST(TitleCardEditsTests, SublineTextRemovesMakesOrRewordsTheSubline) {
    auto spec = specWithCards(3);
    // There is no subline yet, so one is made. The text is kept with its spaces; blankness matters
    // just for the decision to remove it.
    TitleCardEdits::setSublineText(spec, 2, " word ");
    ASSERT_TRUE(spec.titleCards[2].subline);
    const auto& subline = *spec.titleCards[2].subline;
    EXPECT_EQ(subline.text, " word ");
    EXPECT_EQ(subline.sizeFraction, 0.028);
    EXPECT_EQ(subline.fontWeight, FontWeight::medium);
    // The expected seeds fit 2000 plus the card index for sublines and 1000 plus the index for
    // headlines, so texts on different cards animate differently but repeatably.
    EXPECT_EQ(subline.kinetic, resolved("fade-up", " word ", 2002, std::nullopt));

    spec.brand = BrandKit{};
    spec.brand->accent = {0, 0, 1, 1};
    // Preset, seed 7 and the missing accent all differ from what a fresh resolve would use now
    // that a brand is set, so a resolve by mistake would be noticed.
    spec.titleCards[2].subline->kinetic = resolved("line-rise", " word ", 7, std::nullopt);
    spec.titleCards[2].subline->emphasis = {{{0}, EmphasisToken::accent, {}}};
    TitleCardEdits::setSublineText(spec, 2, "a word");
    EXPECT_EQ(spec.titleCards[2].subline->kinetic, resolved("line-rise", " word ", 7, std::nullopt))
        << "a subline edit keeps its kinetic style";
    // The emphasis follows its word: "word" was word 0 and is word 1 in "a word".
    EXPECT_EQ(spec.titleCards[2].subline->emphasis[0].wordIndices, (std::vector<std::int64_t>{1}));

    // Whitespace alone counts as no text and removes the subline.
    TitleCardEdits::setSublineText(spec, 2, " \n\t ");
    EXPECT_FALSE(spec.titleCards[2].subline);
}

TEST(TitleCardEditsTests, HeadlineTextReResolvesItsKineticStyleWithTheBrandAccent) {
    auto spec = specWithCards(2);
    spec.brand = BrandKit{};
    spec.brand->accent = {0.2, 0.4, 0.6, 1};
    spec.titleCards[1].headline.emphasis = {{{0}, EmphasisToken::scalePop, {}}};
    TitleCardEdits::setHeadlineText(spec, 1, "Big Headline");
    const auto& headline = spec.titleCards[1].headline;
    EXPECT_EQ(headline.text, "Big Headline");
    // "Headline" moves from word 0 to word 1 behind "Big", and its emphasis goes with it.
    EXPECT_EQ(headline.emphasis[0].wordIndices, (std::vector<std::int64_t>{1}));
    // The animation depends on the text, so it is resolved again for the new words, this time with
    // the brand's accent.
    EXPECT_EQ(headline.kinetic, resolved("fade-up", "Big Headline", 1001, RGBAColor{0.2, 0.4, 0.6, 1}));
}

TEST(TitleCardEditsTests, PresetAndFontReachOnlyAnExistingText) {
    auto spec = specWithCards(1);
    auto before = spec;
    // Neither call may create a subline as a side effect; setSublineText does that.
    TitleCardEdits::setPreset(spec, 0, true, "line-rise");
    TitleCardEdits::setFont(spec, 0, true, FontOption("x", "X", "X-Bold", "x.ttf"));
    EXPECT_EQ(spec, before) << "no subline to change";

    TitleCardEdits::setPreset(spec, 0, false, "word-pop");
    EXPECT_EQ(spec.titleCards[0].headline.kinetic, resolved("word-pop", "Headline", 1000, std::nullopt));
    TitleCardEdits::setFont(spec, 0, false, FontOption("x", "X", "X-Bold", "x.ttf"));
    EXPECT_EQ(spec.titleCards[0].headline.fontName, "X-Bold");
    // The first standard option stands for no custom font, so name and path are both cleared, not
    // replaced.
    TitleCardEdits::setFont(spec, 0, false, FontCatalog::standardOptions().front());
    EXPECT_FALSE(spec.titleCards[0].headline.fontName);
    EXPECT_FALSE(spec.titleCards[0].headline.fontPath);
}

TEST(TitleCardEditsTests, EmphasisResolvesAgainstTheCardTextsOwnLook) {
    auto spec = specWithCards(1);
    // A reference into the spec, so the text and colour set here are what setEmphasis works with
    // later.
    auto& headline = spec.titleCards[0].headline;
    headline.text = "one two three";
    headline.color = {0.1, 0.2, 0.3, 1};
    auto style = TitleCardEdits::emphasisStyle(headline);
    // Colour, size and weight come from the card text and not from the caption style, so that
    // emphasised words are derived from the look around them.
    EXPECT_EQ(style.textColor, headline.color);
    EXPECT_EQ(style.fontSizeFraction, 0.052);
    EXPECT_EQ(style.fontWeight, FontWeight::bold);
    EXPECT_EQ(style.fadeSec, 0.3);

    TitleCardEdits::setEmphasis(spec, 0, false, {{1, EmphasisToken::highlight}});
    ASSERT_EQ(spec.titleCards[0].headline.emphasis.size(), 1u);
    // The callback edits the stored span in place, so the change has to show in the spec
    // afterwards.
    TitleCardEdits::updateEmphasisStyle(spec, 0, false, [](EmphasisStyle& s) { s.scale = 1.3; });
    EXPECT_EQ(spec.titleCards[0].headline.emphasis[0].style.scale, 1.3);
    // An empty map removes the emphasis, including the tuned scale.
    TitleCardEdits::setEmphasis(spec, 0, false, {});
    EXPECT_TRUE(spec.titleCards[0].headline.emphasis.empty());
}

}  // namespace
}  // namespace klipo
