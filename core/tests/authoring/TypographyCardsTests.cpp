/*
 * Checks the title cards that TypographyAuthor::apply writes into a spec: their order, text sizes,
 * kinetic styles, delays, durations, backgrounds and insertion times. A test describes requests
 * with card(), wraps them with withCards() and reads the result through authored(), which works on
 * its own copy of the spec. The report matters too, since a request with a problem adds a note or
 * an error but still yields a card. Expected styles come from calling KineticPresetCatalog
 * directly with the same inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/authoring/TypographyAuthor.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "core/typography/KineticTiming.hpp"

namespace klipo {
namespace {

using Notes = std::vector<std::string>;

CardSpec card(std::string at, std::optional<std::int64_t> afterStep = std::nullopt,
              std::string headline = "Plan ahead") {
    CardSpec c;
    c.at = std::move(at);
    c.afterStep = afterStep;
    c.headline = std::move(headline);
    return c;
}

EffectsSpec portrait() {
    EffectsSpec spec;
    spec.output.widthPx = 1080;
    spec.output.heightPx = 1920;
    return spec;
}

TypographyDirectives withCards(std::vector<CardSpec> cards,
                               KineticIntensity intensity = KineticIntensity::medium) {
    TypographyDirectives d;
    d.cards = std::move(cards);
    d.intensity = intensity;
    return d;
}

// The spec is taken by value, so the caller's object keeps its state and repeated calls do not
// affect each other. Just the cards are returned; pass report to see the notes and errors as well.
std::vector<TitleCard> authored(const TypographyDirectives& d, TypographyAuthor::Report* report = nullptr,
                                EffectsSpec spec = portrait(), const FlowSpec* flow = nullptr,
                                const Timeline& timeline = Timeline()) {
    const auto r = TypographyAuthor::apply(spec, d, flow, timeline);
    if (report) *report = r;
    return spec.titleCards;
}

// Sorting comes before the cap. The five requests sort as start, afterStep without an index, step
// 2, step 4 and end, so the last two are dropped although "end" was requested first.
TEST(TypographyCards, OrderedByAnchorAndCappedAtThree) {
    TypographyAuthor::Report report;
    const auto cards = authored(withCards({card("end"), card("afterStep", 4), card("start"), card("afterStep", 2),
                                           card("afterStep")}),
                                &report);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].anchor, TitleCardAnchor::atStart());
    EXPECT_EQ(cards[1].anchor, TitleCardAnchor::custom());  // afterStep without an index sorts as 0
    EXPECT_EQ(cards[2].anchor, TitleCardAnchor::afterStep(2));
    EXPECT_EQ(report.notes, Notes{"cards: dropped 2 beyond the 3-card cap."});
    EXPECT_EQ(report.errors, Notes{"card afterStep missing an index."});

    // Unknown words count as "end" and keep their request order.
    const auto others = authored(withCards({card("finale"), card("end"), card("start")}));
    EXPECT_EQ(others[0].anchor, TitleCardAnchor::atStart());
    EXPECT_EQ(others[1].anchor, TitleCardAnchor::atEnd());
    EXPECT_EQ(others[2].anchor, TitleCardAnchor::atEnd());
}

TEST(TypographyCards, HeadlineAndSublineSizesFollowWordsAndIntensity) {
    const struct {
        std::string headline;
        KineticIntensity intensity;
        double headlineSize, sublineSize;
    } cases[] = {
        {"Plan your whole week", KineticIntensity::high, 0.07392, 0.03696},
        {"Plan", KineticIntensity::low, 0.069, 0.0345},
        {"Plan your week in minutes, share it everywhere", KineticIntensity::low, 0.04784, 0.026},
        {"Plan your whole week ahead today", KineticIntensity::medium, 0.058, 0.029},
        {"A B C D E F G H I J K L M N O P Q R S T", KineticIntensity::high, 0.05824, 0.02912},
        {"Go", KineticIntensity::high, 0.084, 0.038},
    };
    for (const auto& c : cases) {
        CardSpec request = card("start", std::nullopt, c.headline);
        request.subline = "and more";
        const auto cards = authored(withCards({request}, c.intensity));
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_DOUBLE_EQ(cards[0].headline.sizeFraction, c.headlineSize) << c.headline;
        ASSERT_TRUE(cards[0].subline);
        EXPECT_DOUBLE_EQ(cards[0].subline->sizeFraction, c.sublineSize) << c.headline;
    }
}

TEST(TypographyCards, TextsCarryTheirStylesAndDelays) {
    CardSpec request = card("start", std::nullopt, "Plan your week");
    request.preset = "word-pop";
    request.subline = "in one glance";
    TypographyDirectives d = withCards({request, card("end", std::nullopt, "Try it")}, KineticIntensity::high);
    d.speed = KineticSpeed::snap;
    EffectsSpec spec = portrait();
    // Cards take their font name and path from the narration style, so a narration has to exist
    // here.
    spec.narration = Narration();
    spec.narration->style.fontName = "Futura-Medium";
    spec.narration->style.fontPath = "fonts/Futura.ttf";
    const auto cards = authored(d, nullptr, spec);

    // Seeds keep the texts apart: headlines count from 1000 by card, so the second card uses 1001,
    // and the first subline uses 2000.
    const KineticStyle headlineStyle =
        KineticPresetCatalog::resolve("word-pop", KineticSpeed::snap, std::nullopt, KineticIntensity::high,
                                      "Plan your week", 1000, std::nullopt)
            .style;
    const CardText& headline = cards[0].headline;
    EXPECT_EQ(headline.kinetic, headlineStyle);
    EXPECT_EQ(headline.fontWeight, FontWeight::bold);
    EXPECT_EQ(headline.fontName, "Futura-Medium");
    EXPECT_EQ(headline.fontPath, "fonts/Futura.ttf");
    EXPECT_EQ(headline.shadow, TextShadow::standard());
    EXPECT_EQ(headline.maxWidthFraction, 0.82);
    EXPECT_EQ(headline.delaySec, 0.12);
    // The standard dark gradient behind: light text.
    EXPECT_EQ(headline.color, (RGBAColor{1, 1, 1, 1}));

    // The subline: fade-up one intensity lower, after most of the headline's entry.
    const CardText& subline = *cards[0].subline;
    EXPECT_EQ(subline.kinetic, KineticPresetCatalog::resolve("fade-up", KineticSpeed::snap, std::nullopt,
                                                             KineticIntensity::medium, "in one glance", 2000,
                                                             std::nullopt)
                                   .style);
    const auto n = KineticTiming::elementCount(headlineStyle.scope, "Plan your week");
    // With a single element the stagger term below would be zero, and the delay formula would be
    // only half tested.
    EXPECT_GT(n, 1);
    // The headline's entry lasts for the stagger across n - 1 gaps plus one element's duration.
    // The subline waits for 60 % of that, plus the headline's own delay of 0.12 s.
    EXPECT_DOUBLE_EQ(subline.delaySec,
                     0.6 * (headlineStyle.stagger.delaySec * static_cast<double>(n - 1) +
                            headlineStyle.inPhase.durationSec) + 0.12);
    EXPECT_EQ(subline.fontWeight, FontWeight::medium);
    EXPECT_EQ(subline.maxWidthFraction, 0.78);

    // The second card: the default "line-rise" and the next seed.
    EXPECT_EQ(cards[1].headline.kinetic, KineticPresetCatalog::resolve("line-rise", KineticSpeed::snap, std::nullopt,
                                                                       KineticIntensity::high, "Try it", 1001,
                                                                       std::nullopt)
                                             .style);
    EXPECT_FALSE(cards[1].subline);
}

// Cards have no step, so their emphasis notes say caption[-1]. "Plan ahead" has words 0 and 1, so
// index 5 goes and 0 stays; "one two" loses its sole index 2 and with it the whole span.
TEST(TypographyCards, RequestProblemsAreReportedAndStillMakeCards) {
    CardSpec empty = card("start", std::nullopt, " \n ");
    empty.subline = "   ";
    CardSpec logo = card("end");
    logo.showLogo = true;
    logo.emphasis = {EmphasisSpanSpec{{0, 5}, "highlight"}};
    logo.subline = "one two";
    logo.sublineEmphasis = {EmphasisSpanSpec{{2}, "accent"}};
    TypographyAuthor::Report report;
    const auto cards = authored(withCards({empty, logo}), &report);
    ASSERT_EQ(cards.size(), 2u);
    // A blank headline is kept as it was written; the error is the one sign of the problem.
    EXPECT_EQ(cards[0].headline.text, " \n ");
    EXPECT_FALSE(cards[0].subline);  // spaces only: no subline and no note
    EXPECT_FALSE(cards[1].showLogo);
    ASSERT_EQ(cards[1].headline.emphasis.size(), 1u);
    EXPECT_EQ(cards[1].headline.emphasis[0].wordIndices, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(cards[1].headline.emphasis[0].token, EmphasisToken::highlight);
    EXPECT_TRUE(cards[1].subline->emphasis.empty());
    EXPECT_EQ(report.errors, Notes{"card 0 has an empty headline."});
    EXPECT_EQ(report.notes, (Notes{"caption[-1] dropped out-of-range emphasis indices.",
                                   "caption[-1] dropped out-of-range emphasis indices.",
                                   "card 1: showLogo requested but logo export is not available yet."}));
}

TEST(TypographyCards, DurationCoversTheAnimationAndRoundsToBeats) {
    CardSpec request = card("start", std::nullopt, "Go");
    request.length = "long";
    TypographyDirectives d = withCards({request});
    EXPECT_DOUBLE_EQ(authored(d)[0].durationSec, 3.2);
    // At 100 bpm a beat lasts 0.6 s, and 3.2 / 0.6 = 5.33 is rounded up to 6 beats, or 3.6 s.
    // Rounding down would give 3.0 and fall short of the requested length.
    d.beatGrid = BeatGrid(100, 0);
    EXPECT_NEAR(authored(d)[0].durationSec, 3.6, 1e-12);

    // Sixty lines rising one after another at glacial speed need more than the cap.
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line\n";
    TypographyDirectives glacial = withCards({card("start", std::nullopt, lines)});
    glacial.speed = KineticSpeed::glacial;
    EXPECT_EQ(authored(glacial)[0].durationSec, 8.0);

    // A short length never goes below what the headline needs.
    CardSpec quick = card("start", std::nullopt, "Plan your week in minutes");
    quick.length = "short";
    quick.preset = "word-pop";
    const TitleCard made = authored(withCards({quick}))[0];
    const CardText& h = made.headline;
    const auto n = KineticTiming::elementCount(h.kinetic.scope, h.text);
    // The time needed runs from the headline's delay through the entry of its last element, then
    // 0.2 s, then the exit. Of the fixed values below, 1.6 is the short length, and 1.2 can never
    // win beside it.
    const double need = h.delaySec + h.kinetic.inPhase.durationSec +
                        h.kinetic.stagger.delaySec * static_cast<double>(n - 1) + 0.2 + h.kinetic.outPhase.durationSec;
    EXPECT_DOUBLE_EQ(made.durationSec, std::max({1.6, need, 1.2}));
}

TEST(TypographyCards, BackgroundFollowsTheSceneOrTheBrand) {
    const TypographyDirectives d = withCards({card("start")});
    EXPECT_EQ(authored(d)[0].background, BackgroundFill::gradient(LinearGradient::standard()));

    EffectsSpec branded = portrait();
    BrandKit brand;
    brand.accent = {1, 0.5, 0, 0.5};
    branded.brand = brand;
    const auto background = authored(d, nullptr, branded)[0].background;
    ASSERT_TRUE(background && background->asGradient());
    const LinearGradient& g = *background->asGradient();
    EXPECT_EQ(g.angleDegrees, 30);
    ASSERT_EQ(g.stops.size(), 2u);
    // The accent is mixed with opaque black, by 0.55 at the first stop and 0.82 at the second. Red
    // 1 becomes 0.45 and then 0.18, while alpha 0.5 rises towards 1: 0.775, then 0.91.
    EXPECT_EQ(g.stops[0].color, (RGBAColor{0.45, 0.225, 0, 0.5 + 0.55 * 0.5}));
    EXPECT_EQ(g.stops[1].color, (RGBAColor{0.18, 0.09, 0, 0.5 + 0.82 * 0.5}));
    EXPECT_EQ(g.stops[1].location, 1);

    // An enabled 3D scene shows its backdrop (or the reel's fill), whatever the brand.
    EffectsSpec scene = branded;
    // The brand is still set in this copy, so a white card background shows that the scene takes
    // precedence.
    scene.background.fill = BackgroundFill::solid({1, 1, 1, 1});
    DeviceScene device;
    device.enabled = true;
    scene.deviceScene = device;
    const auto light = authored(d, nullptr, scene)[0];
    EXPECT_EQ(light.background, BackgroundFill::solid({1, 1, 1, 1}));
    EXPECT_EQ(light.headline.color, (RGBAColor{0.06, 0.06, 0.08, 1}));  // dark text on white
    scene.deviceScene->backdrop = BackgroundFill::solid({0, 0, 0, 1});
    EXPECT_EQ(authored(d, nullptr, scene)[0].background, BackgroundFill::solid({0, 0, 0, 1}));
}

// A card goes in once its step and the waits around it are over: 4.0 + 0.3 + 0.5 = 4.8. The dwells
// come from the flow in milliseconds, the event time from the timeline in seconds, and both are
// found by step index. A step found in neither gives 0.
TEST(TypographyCards, InsertionFollowsTheStepAndAvoidsCaptions) {
    FlowSpec flow;
    Step step;
    step.index = 2;
    step.dwellBeforeMs = 300;
    step.dwellAfterMs = 500;
    flow.steps = {step};
    Timeline timeline;
    Timeline::Event event;
    event.index = 2;
    event.type = "tap";
    event.tSec = 4.0;
    timeline.events = {event};

    const TypographyDirectives d = withCards({card("afterStep", 2), card("afterStep", 7), card("end")});
    const auto cards = authored(d, nullptr, portrait(), &flow, timeline);
    EXPECT_DOUBLE_EQ(cards[0].insertionSec, 4.8);  // the event plus both dwells
    EXPECT_EQ(cards[1].insertionSec, 0);           // no such step
    EXPECT_EQ(cards[2].insertionSec, 6.0);         // the media end: last event + 2

    // A repeated step index keeps the first step's dwells.
    FlowSpec repeated = flow;
    Step again = step;
    // If this later entry were used, the sum would be 4.0 + 0.3 + 3.0 = 7.3 instead.
    again.dwellAfterMs = 3000;
    repeated.steps.push_back(again);
    EXPECT_DOUBLE_EQ(
        authored(withCards({card("afterStep", 2)}), nullptr, portrait(), &repeated, timeline)[0].insertionSec, 4.8);

    // A caption window over 4.8 pushes the card to its nearer edge.
    EffectsSpec spec = portrait();
    Narration narration;
    Caption caption;
    caption.stepIndex = 9;
    caption.text = "Hold";
    caption.window = TimeRangeSec(4.5, 5.5);
    narration.captions = {caption};
    spec.narration = narration;
    spec.cuts = {Cut(Cut::Kind::trim, {4.5, 4.6})};  // keeps the caption a plain bar
    const auto moved = authored(withCards({card("afterStep", 2)}), nullptr, spec, &flow, timeline);
    // 4.8 snaps to the cut edge 4.6, which lies inside the caption: out to its nearer edge.
    EXPECT_DOUBLE_EQ(moved[0].insertionSec, 4.5);
}

}  // namespace
}  // namespace klipo
