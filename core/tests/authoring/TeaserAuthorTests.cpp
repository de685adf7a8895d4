/*
 * Pins down how TeaserAuthor::author turns a short list of text beats into a full EffectsSpec.
 * Beats become title cards in order, and a beat's position decides both its insertion time and its
 * animation seeds. Expected animations come from resolved(), which asks KineticPresetCatalog
 * directly, so the tests follow changes to the catalog but fail when author() passes it other
 * arguments.
 */
#include <gtest/gtest.h>

#include "core/authoring/TeaserAuthor.hpp"
#include "core/typography/KineticPresetCatalog.hpp"

namespace klipo {
namespace {

TeaserSpec::Beat beat(std::string text) {
    TeaserSpec::Beat b;
    b.text = std::move(text);
    return b;
}

// Smooth speed and medium intensity are fixed here because author() is expected to use them for
// headlines and sublines alike. Only preset, text and seed vary between the tests.
KineticStyle resolved(std::string_view preset, const std::string& text, std::int64_t seed) {
    return KineticPresetCatalog::resolve(preset, KineticSpeed::smooth, std::nullopt, KineticIntensity::medium, text,
                                         seed, std::nullopt)
        .style;
}

TEST(TeaserAuthor, WithoutBeatsTheDocumentCutsThePlaceholderWhole) {
    TeaserSpec teaser;
    teaser.output.widthPx = 1920;
    teaser.output.heightPx = 1080;
    const EffectsSpec spec = TeaserAuthor::author(teaser);
    EXPECT_EQ(spec.schemaVersion, 4);
    EXPECT_EQ(spec.output, teaser.output);
    EXPECT_TRUE(spec.titleCards.empty());
    // Even with no beats the document carries one cut, a trim over 0 to 0.3 s.
    EXPECT_EQ(spec.cuts, (std::vector<Cut>{Cut(Cut::Kind::trim, TimeRangeSec(0, 0.3))}));
    EXPECT_EQ(spec.background.fill, teaser.background);
    EXPECT_EQ(spec.background.padding, 120);
    EXPECT_EQ(spec.background.shadow, Shadow::standard);
    EXPECT_EQ(spec.background.device, DeviceMockup::iPhone16Pro());
    EXPECT_EQ(spec.motion, MotionModel::spring(MotionSpring{0.45, 0.62, 1.0}));
    EXPECT_TRUE(spec.cameraTrack.empty() && spec.retimeTrack.empty() && spec.transitions.empty() &&
                spec.soundCues.empty());
    // Optional parts have to stay unset rather than be filled with default objects.
    EXPECT_FALSE(spec.narration || spec.brand || spec.deviceScene || spec.devicePlacement || spec.cutDressing ||
                 spec.sideCaptions);
}

TEST(TeaserAuthor, HeadlineSizeFollowsTheWordCountUnlessGiven) {
    TeaserSpec teaser;
    // These have two, four, six and zero words, giving 0.08, 0.065, 0.05 and 0.08. Empty text
    // therefore gets the same size as a short headline.
    teaser.beats = {beat("Plan less"), beat("Plan your whole week"), beat("Plan your whole week in minutes"),
                    beat("")};
    teaser.beats.push_back(beat("Big"));
    // One word alone would give 0.08, so 0.2 in the result shows that the explicit size wins.
    teaser.beats.back().sizeFraction = 0.2;
    const auto cards = TeaserAuthor::author(teaser).titleCards;
    ASSERT_EQ(cards.size(), 5u);
    const double expected[] = {0.08, 0.065, 0.05, 0.08, 0.2};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].headline.sizeFraction, expected[i]) << i;
        // Cards are inserted one second apart starting at 1: the first beat at 1 s, the fifth at 5
        // s.
        EXPECT_EQ(cards[i].insertionSec, static_cast<double>(i + 1));
        EXPECT_EQ(cards[i].anchor, TitleCardAnchor::custom());
    }
}

TEST(TeaserAuthor, BuildsTheHeadlineAndSublineOfEachBeat) {
    TeaserSpec teaser;
    teaser.background = BackgroundFill::solid({0.2, 0.1, 0.3, 1});
    TeaserSpec::Beat b = beat("Plan less");
    // The leading spaces must survive into the card and into the text used to resolve the
    // animation; sublines are not trimmed.
    b.subline = "  do more";
    b.preset = "slam";
    b.color = RGBAColor{1, 0.8, 0, 1};
    b.font = "Futura-Bold";
    b.fontPath = "fonts/Futura.ttf";
    b.holdSec = 3;
    teaser.beats = {b};
    // The card is copied because the spec returned by author() is a temporary that dies at the end
    // of this statement.
    const TitleCard card = TeaserAuthor::author(teaser).titleCards.at(0);

    const CardText headline("Plan less", {}, 0.08, "Futura-Bold", "fonts/Futura.ttf", FontWeight::bold,
                            RGBAColor{1, 0.8, 0, 1}, TextShadow::standard(), 0.92, 0.08,
                            resolved("slam", "Plan less", 1000));
    EXPECT_EQ(card.headline, headline);
    // The subline shares the beat's font and colour but not its preset: it animates as fade-up
    // although the headline uses slam. Its seed starts from 2000 instead of 1000.
    const CardText subline("  do more", {}, 0.04, "Futura-Bold", "fonts/Futura.ttf", FontWeight::medium,
                           RGBAColor{1, 0.8, 0, 1}, TextShadow::standard(), 0.8, 0.24,
                           resolved("fade-up", "  do more", 2000));
    EXPECT_EQ(card.subline, subline);
    // Three seconds lies within the permitted 1.2 to 8 s, so the hold passes through unchanged.
    EXPECT_EQ(card.durationSec, 3);
    EXPECT_EQ(card.background, teaser.background);
    EXPECT_FALSE(card.showLogo);
    EXPECT_FALSE(card.logoPath);
    EXPECT_EQ(card.logoSizeFraction, 0.1);
}

TEST(TeaserAuthor, DefaultsForAPlainBeat) {
    TeaserSpec teaser;
    teaser.beats = {beat("Hello"), beat("Hi")};
    // A subline of nothing but white space counts as absent, so the card gets none.
    teaser.beats[0].subline = " \t ";
    // Holds are clamped at both ends: 0.4 rises to 1.2 and 30 falls to 8.
    teaser.beats[0].holdSec = 0.4;
    teaser.beats[1].holdSec = 30;
    teaser.beats[1].preset = "no-such-preset";
    teaser.beats[1].font = "NotInTheCatalog";
    const auto cards = TeaserAuthor::author(teaser).titleCards;
    EXPECT_FALSE(cards[0].subline);
    EXPECT_EQ(cards[0].durationSec, 1.2);
    EXPECT_EQ(cards[1].durationSec, 8.0);
    EXPECT_EQ(cards[0].headline.color, RGBAColor::white);
    EXPECT_EQ(cards[0].headline.fontName, std::nullopt);
    EXPECT_EQ(cards[0].headline.kinetic, resolved("fade-up", "Hello", 1000));
    // An unknown preset animates as fade-up; an unknown font keeps its name.
    EXPECT_EQ(cards[1].headline.kinetic, resolved("fade-up", "Hi", 1001));
    EXPECT_EQ(cards[1].headline.fontName, "NotInTheCatalog");
}

// A headline's seed is 1000 plus the beat index and a subline's is 2000 plus it. After the swap,
// beat a sits at index 1 and gets 1001 and 2001, whatever its text. Reordering beats therefore
// changes their animation.
TEST(TeaserAuthor, SeedsFollowTheBeatPositions) {
    TeaserSpec teaser;
    TeaserSpec::Beat a = beat("Word pop one");
    a.preset = "word-pop";
    a.subline = "first subline here";
    TeaserSpec::Beat b = beat("Word pop two");
    b.preset = "word-pop";
    b.subline = "second subline here";
    teaser.beats = {a, b};
    const auto forward = TeaserAuthor::author(teaser).titleCards;
    teaser.beats = {b, a};
    const auto swapped = TeaserAuthor::author(teaser).titleCards;
    EXPECT_EQ(swapped[0].headline.kinetic.stagger.seed, 1000);
    EXPECT_EQ(swapped[1].subline->kinetic.stagger.seed, 2001);
    EXPECT_EQ(swapped[0].headline.kinetic, resolved("word-pop", "Word pop two", 1000));
    EXPECT_EQ(swapped[1].headline.kinetic, resolved("word-pop", "Word pop one", 1001));
    EXPECT_EQ(swapped[1].subline->kinetic, resolved("fade-up", "first subline here", 2001));
    EXPECT_EQ(forward[0].subline->kinetic, resolved("fade-up", "first subline here", 2000));
    // Authoring the same teaser twice must give equal documents, which holds only while seeds come
    // from positions and not from a random source.
    EXPECT_EQ(TeaserAuthor::author(teaser), TeaserAuthor::author(teaser));
}

}  // namespace
}  // namespace klipo
