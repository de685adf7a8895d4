/*
 * Checks the findings and the one-line summary that FlowSpecLint derives from a flow document.
 * Small builders assemble steps, cards and typography blocks, lint runs on the result, and the
 * returned list is mostly compared as a whole, so the wording, the level and the order of findings
 * are all part of the contract. Findings for the flow block come first, then cards, then step
 * typography, then transitions. Transitions are judged on steps sorted by index, not in document
 * order.
 */
#include <gtest/gtest.h>

#include "core/flow/FlowSpecLint.hpp"

namespace klipo {
namespace {

using Finding = FlowSpecLint::Finding;
using Level = Finding::Level;
using Findings = std::vector<Finding>;

// Builds an expected error; W below does the same for a warning. Level is part of the comparison,
// so the right text at the wrong level still fails.
Finding E(std::string m) { return {Level::error, std::move(m)}; }
Finding W(std::string m) { return {Level::warning, std::move(m)}; }

Step step(std::int64_t index, Interaction interaction = Interaction::tap) {
    Step s;
    s.index = index;
    s.interaction = interaction;
    s.target = Target(Target::Kind::accessibilityId, "id", std::nullopt, std::nullopt);
    return s;
}

// The default argument is an empty typography, not a missing one, so a step built here carries a
// typography block even when the caller passes none. Tests that need a plain caption set it on
// step() instead.
Step captioned(std::int64_t index, std::string caption, StepTypography typography = {}) {
    Step s = step(index);
    s.caption = std::move(caption);
    s.typography = std::move(typography);
    return s;
}

Step transition(std::int64_t index, std::optional<std::string> style, bool flip = false,
                Interaction interaction = Interaction::tap, std::optional<std::string> timing = std::nullopt) {
    Step s = step(index, interaction);
    s.transition = std::move(style);
    // flip is written only when true, so an ordinary step keeps the field's default instead of an
    // explicit false.
    if (flip) s.flip = true;
    s.transitionTiming = std::move(timing);
    return s;
}

FlowSpec flow(std::vector<Step> steps, std::optional<FlowTypography> block = std::nullopt,
              OutputConfig::Aspect aspect = OutputConfig::Aspect::landscape) {
    FlowSpec spec;
    spec.name = "flow";
    spec.output.aspect = aspect;
    spec.entry.rootViewType = "Root";
    spec.steps = std::move(steps);
    spec.typography = std::move(block);
    return spec;
}

// With no arguments this is a block that is present but empty, which lint treats differently from
// no block at all.
FlowTypography block(std::vector<CardSpec> cards = {}) {
    FlowTypography b;
    b.cards = std::move(cards);
    return b;
}

CardSpec card(std::string at, std::string headline = "Hello", std::optional<std::int64_t> afterStep = std::nullopt) {
    CardSpec c;
    c.at = std::move(at);
    c.headline = std::move(headline);
    c.afterStep = afterStep;
    return c;
}

TEST(FlowSpecLint, CleanFlowWithoutTypographyHasNoFindingsAndNoSummary) {
    FlowSpec spec = flow({step(0), step(1)});
    EXPECT_EQ(FlowSpecLint::lint(spec), Findings{});
    EXPECT_EQ(FlowSpecLint::summary(spec), std::nullopt);
}

// One bad value per field shows that findings follow a fixed field order and that an unknown word
// does not stop the later checks.
TEST(FlowSpecLint, FlowBlockWordsAndTempo) {
    FlowTypography b;
    b.style = "wobble";
    b.speed = "fast";
    b.weight = "bold";
    b.intensity = "max";
    b.phoneChoreography = "on";
    // 300 is the highest tempo that is not an error, but it lies above 200 and so still earns the
    // warning.
    b.bpm = 300;
    b.offsetSec = -1;
    b.cards = {card("start"), card("start", "Second")};
    Findings expected{
        E("typography.style: unknown value \"wobble\" (use word-pop, line-rise, blur-in, char-cascade, tracking-in, "
          "slam, fade-up, karaoke-fill, slide-up, slide-down, slide-left, slide-right, none)"),
        E("typography.speed: unknown value \"fast\" (use snap, smooth, glacial)"),
        E("typography.weight: unknown value \"bold\" (use punchy, elegant, linear)"),
        E("typography.intensity: unknown value \"max\" (use low, medium, high)"),
        E("typography.phoneChoreography: unknown value \"on\" (use auto, off)"),
        W("typography.bpm 300.0 outside 40–200 — the grid is ignored with a note."),
        E("typography.offsetSec must be ≥ 0."),
        W("2 cards on anchor \"start\" — check pacing."),
    };
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(0, "Hi")}, b)), expected);
}

// Two ranges apply: outside 0 < bpm ≤ 300 is an error, and inside it but outside 40–200 is a
// warning. An error replaces the warning, so 300.5 gives one finding, and both 40 and 200 are
// accepted.
TEST(FlowSpecLint, TempoBounds) {
    struct Case {
        std::optional<double> bpm;
        std::optional<double> offset;
        Findings expected;
    } cases[] = {
        {0, std::nullopt, {E("typography.bpm 0.0 out of range (0 < bpm ≤ 300).")}},
        {300.5, std::nullopt, {E("typography.bpm 300.5 out of range (0 < bpm ≤ 300).")}},
        {39.5, std::nullopt, {W("typography.bpm 39.5 outside 40–200 — the grid is ignored with a note.")}},
        {40, std::nullopt, {}},
        {200, 0.0, {}},
        {std::nullopt, -1.0,
         {E("typography.offsetSec must be ≥ 0."), E("typography.offsetSec present without a bpm.")}},
        {std::nullopt, 0.5, {E("typography.offsetSec present without a bpm.")}},
    };
    for (const auto& c : cases) {
        FlowTypography b;
        b.bpm = c.bpm;
        b.offsetSec = c.offset;
        EXPECT_EQ(FlowSpecLint::lint(flow({captioned(0, "Hi")}, b)), c.expected) << c.bpm.value_or(-1);
    }
}

TEST(FlowSpecLint, EmptyBlockWarningGoesAwayWithAnyContent) {
    const Finding noOp = W("typography block with zero captioned steps and zero cards is a no-op.");
    EXPECT_EQ(FlowSpecLint::lint(flow({step(0), step(1)}, block())), Findings{noOp});

    // A plain caption without step typography is already enough content for the block.
    Step withCaption = step(1);
    withCaption.caption = "Tap here";
    EXPECT_EQ(FlowSpecLint::lint(flow({step(0), withCaption}, block())), Findings{});
    EXPECT_EQ(FlowSpecLint::lint(flow({step(0)}, block({card("start")}))), Findings{});
    // The step's own typography draws the warning here, and the one about an empty flow block is
    // not added to it.
    Findings stepBlock = FlowSpecLint::lint(flow({captioned(0, "")}, block()));
    EXPECT_EQ(stepBlock, Findings{W("steps[0].typography on a caption-less step is a no-op.")});
}

// Each card breaks its own rules, and cards past the third are still checked although they would
// be dropped. The three afterStep cards count as one anchor whichever step they name, or even when
// they name none.
TEST(FlowSpecLint, CardRules) {
    Step flipStep = step(4);
    flipStep.flip = true;
    Step duplicate = step(4);
    CardSpec logo = card("end", "Bye");
    logo.showLogo = true;
    logo.preset = "zoom";
    logo.length = "huge";
    // The first headline is two spaces: for a card, blank counts as empty. Its afterStep 2 names
    // no step either, but only the mismatch with at is reported.
    std::vector<CardSpec> cards{card("start", "  ", 2), card("afterStep"), card("afterStep", "Hi", 9),
                                card("afterStep", "Hi", 4), card("middle", "Hi", 1), logo};
    Findings expected{
        W("typography.cards: 6 cards — extras beyond 3 are dropped at author time."),
        E("cards[0] has an empty headline."),
        E("cards[0].afterStep present but at != afterStep."),
        E("cards[1].at == afterStep but afterStep is missing."),
        E("cards[2].afterStep 9 names no step index."),
        W("cards[3] anchors after a flip step (visual overload)."),
        E("cards[4].at: unknown value \"middle\" (use start, afterStep, end)"),
        E("cards[4].afterStep present but at != afterStep."),
        E("cards[5].preset: unknown value \"zoom\" (use word-pop, line-rise, blur-in, char-cascade, tracking-in, "
          "slam, fade-up, karaoke-fill, slide-up, slide-down, slide-left, slide-right, none)"),
        E("cards[5].length: unknown value \"huge\" (use short, standard, long)"),
        W("cards[5].showLogo requires a themed run (--theme-from-app / --brand-bundle)."),
        W("3 cards on anchor \"afterStep\" — check pacing."),
        W("transitions on adjacent steps 4 and 4 — space them out so they don't flicker into each other."),
    };
    // The flip step comes first in the document, so it decides rule 3.8; the
    // duplicate without a flip only shows up in the transition pass as a neighbour.
    duplicate.transition = "wipe";
    Findings got = FlowSpecLint::lint(flow({flipStep, duplicate}, block(cards)));
    EXPECT_EQ(got, expected);

    // The other order: the first step 4 has no flip, so no overload warning.
    Findings reversed = FlowSpecLint::lint(flow({step(4), flipStep}, block({card("afterStep", "Hi", 4)})));
    EXPECT_EQ(reversed, Findings{});
}

TEST(FlowSpecLint, EmphasisFindingsInOrder) {
    CardSpec c = card("start", "three word headline");
    // The headline has three words, so the valid indexes are 0 to 2: of −1, 3 and 1 only the last
    // passes. The token is checked before the indexes, and a span without indexes is reported even
    // though its token is known.
    c.emphasis = {EmphasisSpanSpec{{-1, 3, 1}, "bold"}, EmphasisSpanSpec{{}, "accent"}};
    c.subline = "one";
    // The subline is measured by its own single word, not by the headline's three.
    c.sublineEmphasis = {EmphasisSpanSpec{{1}, "highlight"}};
    Findings expected{
        E("cards[0].emphasis.token: unknown value \"bold\" (use accent, scalePop, highlight)"),
        E("cards[0].emphasis has a negative word index -1."),
        E("cards[0].emphasis word index 3 is out of bounds (3 word(s))."),
        E("cards[0].emphasis has an empty wordIndices array."),
        E("cards[0].sublineEmphasis word index 1 is out of bounds (1 word(s))."),
    };
    EXPECT_EQ(FlowSpecLint::lint(flow({}, block({c}))), expected);
}

TEST(FlowSpecLint, StepRules) {
    StepTypography words;
    words.preset = "spin";
    words.speed = "x";
    words.weight = "y";
    words.intensity = "z";
    words.zone = "middle";
    words.phone = "orbit";
    // The step is first in the list but has index 7, and the messages must name the index, not the
    // position.
    Findings unknownWords = FlowSpecLint::lint(flow({captioned(7, "Hi", words)}));
    ASSERT_EQ(unknownWords.size(), 7u);
    // rfind with position 0 works as a starts-with test, so the long list of presets need not be
    // repeated.
    EXPECT_EQ(unknownWords[0].message.rfind("steps[7].typography.preset: unknown value \"spin\"", 0), 0u);
    EXPECT_EQ(unknownWords[4], E("steps[7].typography.zone: unknown value \"middle\" (use lower, upper, center, left, "
                                 "right)"));
    EXPECT_EQ(unknownWords[5], E("steps[7].typography.phone: unknown value \"orbit\" (use center, park-left, "
                                 "park-right, hero-zoom)"));
    // The scene requirement is reported on top of the unknown value, since it depends on phone
    // being set and not on its word.
    EXPECT_EQ(unknownWords[6], W("steps[7].typography.phone requires deviceScene: true at run time."));

    StepTypography emphasised;
    emphasised.emphasis = {EmphasisSpanSpec{{0}, "accent"}};
    Step noCaption = step(2);
    noCaption.typography = emphasised;
    // A missing caption counts zero words, so even index 0 is out of bounds.
    EXPECT_EQ(FlowSpecLint::lint(flow({noCaption})),
              (Findings{E("steps[2] has emphasis but no caption copy."),
                        E("steps[2].emphasis word index 0 is out of bounds (0 word(s))."),
                        W("steps[2].typography on a caption-less step is a no-op.")}));
    // A combining mark after a blank belongs to the gap, as in the typography
    // pass: "Go" plus that mark is one word, so index 1 is out of bounds.
    StepTypography second;
    second.emphasis = {EmphasisSpanSpec{{1}, "accent"}};
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(2, "Go \u0301", second)})),
              Findings{E("steps[2].emphasis word index 1 is out of bounds (1 word(s)).")});
    // Blank is not empty: it counts zero words but is no caption-less step.
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(2, "   ", emphasised)})),
              (Findings{E("steps[2] has emphasis but no caption copy."),
                        E("steps[2].emphasis word index 0 is out of bounds (0 word(s)).")}));
}

// The preset that counts is the step's own, or else the block's style. Without either, as in the
// block that has just a card, length draws no finding.
TEST(FlowSpecLint, CaptionLengthAgainstTheEffectivePreset) {
    auto withPreset = [](const char* preset) {
        StepTypography t;
        t.preset = preset;
        return t;
    };
    FlowTypography cascade;
    cascade.style = "char-cascade";
    struct Case {
        // The limits are tested from both sides: karaoke-fill accepts five words and warns at one
        // and at six, and char-cascade accepts 14 characters and warns at 15. Ten words with
        // word-pop give two findings, the general length first.
        Step step;
        std::optional<FlowTypography> block;
        Findings expected;
    } cases[] = {
        {captioned(1, "Go", withPreset("karaoke-fill")), std::nullopt,
         {W("steps[1] karaoke-fill on 1 word has nothing to sweep.")}},
        {captioned(1, "a b c d e f", withPreset("karaoke-fill")), std::nullopt,
         {W("steps[1] karaoke-fill on 6 words downgrades to line scope.")}},
        {captioned(1, "a b c d e", withPreset("karaoke-fill")), std::nullopt, {}},
        {captioned(1, "a b c d e f g h i j", withPreset("word-pop")), std::nullopt,
         {W("steps[1] caption is 10 words — long for a kinetic preset."),
          W("steps[1] word-pop on 10 words downgrades to line scope.")}},
        {captioned(1, "Fifteen chars!!"), cascade, {W("steps[1] char-cascade on 15 chars downgrades to word scope.")}},
        {captioned(1, "Fifteen chars!!"), block({card("start")}), {}},
        {captioned(1, "Fifteen chars!!"), std::nullopt, {}},
        // Grapheme clusters, not bytes: 14 flags are 14 characters.
        {captioned(1, "🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷"), cascade, {}},
    };
    for (const auto& c : cases) {
        Findings got = FlowSpecLint::lint(flow({c.step}, c.block));
        EXPECT_EQ(got, c.expected) << *c.step.caption;
    }
}

TEST(FlowSpecLint, SideZonesInVerticalFormats) {
    StepTypography left;
    left.zone = "left";
    const Finding parks = W("steps[3] zone left parks only in 3D or wide formats — see the format→zones table.");
    // A vertical flat format leaves no room beside the phone, so a side zone without an explicit
    // phone move draws a warning, while the landscape flow below is accepted.
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(3, "Hi", left)}, std::nullopt, OutputConfig::Aspect::vertical)),
              Findings{parks});
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(3, "Hi", left)})), Findings{});
    // Naming the phone move replaces the zone warning with the one about the device scene.
    left.phone = "park-left";
    EXPECT_EQ(FlowSpecLint::lint(flow({captioned(3, "Hi", left)}, std::nullopt, OutputConfig::Aspect::vertical)),
              Findings{W("steps[3].typography.phone requires deviceScene: true at run time.")});
}

TEST(FlowSpecLint, UnknownStylesAndInPlaceInteractions) {
    // Steps stand in the order 2, 0, 5, 1, but findings come by index. "Flip" is unknown because
    // names are case-sensitive, and its flip flag does not rescue it: step 0 is left out of the
    // count of three and has no neighbor warning. Step 1 has both a style and the flag and counts
    // as a wipe, so there is no warning about two flips.
    FlowSpec spec = flow({transition(2, std::nullopt, true, Interaction::scroll), transition(0, "Flip", true),
                          transition(5, "crossZoom", false, Interaction::toggle), transition(1, "wipe", true)});
    Findings expected{
        E("steps[0].transition \"Flip\" is not a known style (flip, wipe, push, crossZoom, dreamyZoom, crosswarp, "
          "ripple, fade)."),
        E("steps[2] has a flip transition on a scroll — that interaction stays on one screen, so there is nothing to "
          "transition to."),
        W("steps[5] crossZoom on a toggle — usually an in-place change; keep the transition only if the whole screen "
          "swaps."),
        W("3 transitions — a reel reads best with ≤2; extras compete for attention."),
        W("transitions on adjacent steps 1 and 2 — space them out so they don't flicker into each other."),
        W("transitions on adjacent steps 2 and 5 — space them out so they don't flicker into each other."),
    };
    EXPECT_EQ(FlowSpecLint::lint(spec), expected);
}

TEST(FlowSpecLint, NeighboursAreJudgedByPositionInSortedSteps) {
    // Indexes 1 and 3 count as adjacent because no step lies between them in the sorted list,
    // although the numbers leave a gap.
    Findings withoutGap = FlowSpecLint::lint(flow({transition(4, "push"), transition(1, "wipe"), transition(3, "fade")}));
    Findings expected{
        W("3 transitions — a reel reads best with ≤2; extras compete for attention."),
        W("transitions on adjacent steps 1 and 3 — space them out so they don't flicker into each other."),
        W("transitions on adjacent steps 3 and 4 — space them out so they don't flicker into each other."),
    };
    EXPECT_EQ(withoutGap, expected);

    Findings withGap =
        FlowSpecLint::lint(flow({transition(4, "push"), transition(1, "wipe"), step(2), transition(3, "fade")}));
    // Step 2 now separates 1 and 3, so that single warning goes. The count and the pair 3 and 4
    // stay.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(withGap, expected);
}

TEST(FlowSpecLint, StepsWithOneIndexAreJudgedInDocumentOrder) {
    // Enough steps that an unstable sort would reorder the equal indexes.
    std::vector<Step> steps;
    Findings expected;
    for (int i = 0; i < 40; ++i) {
        std::int64_t index = i % 2 == 0 ? 3 : 1;
        // The unknown names make each step report exactly one finding that carries its own number,
        // so the list shows the order in which the steps were visited. Unknown styles add no count
        // or neighbor warnings.
        steps.push_back(transition(index, "style" + std::to_string(i)));
    }
    // Builds the expected order by hand: first the odd i, which have index 1, then the even i with
    // index 3, both in rising order.
    for (std::int64_t index : {1, 3})
        for (int i = 0; i < 40; ++i)
            if ((i % 2 == 0 ? 3 : 1) == index)
                expected.push_back(E("steps[" + std::to_string(index) + "].transition \"style" + std::to_string(i) +
                                     "\" is not a known style (flip, wipe, push, crossZoom, dreamyZoom, crosswarp, "
                                     "ripple, fade)."));
    EXPECT_EQ(FlowSpecLint::lint(flow(steps)), expected);
}

TEST(FlowSpecLint, FlipsAccentsAndRepeatedStyles) {
    // Two neighboring flips break three rules at once: the flip count, the distance and the
    // repeated style. The transition count stays silent, as two are still allowed.
    EXPECT_EQ(FlowSpecLint::lint(flow({transition(1, std::nullopt, true), transition(2, std::nullopt, true)})),
              (Findings{
                  W("2 flips — keep one per reel; the flip is the single biggest context change and repeats dilute it."),
                  W("transitions on adjacent steps 1 and 2 — space them out so they don't flicker into each other."),
                  W("consecutive flip transitions (steps 1, 2) — vary the style so the reel doesn't feel repetitive."),
              }));

    // The empty steps between keep the neighbor warnings away. Step 1 is an accent by style and by
    // timing but counts once, under its style. Step 3 counts by its timing, and "Bouncy" in step 7
    // does not match because of its capital.
    FlowSpec accents = flow({transition(1, "ripple", false, Interaction::tap, "bouncy"), step(2),
                             transition(3, "fade", false, Interaction::tap, "bouncy"), step(4),
                             transition(5, "wipe", false, Interaction::tap, "gentle"), step(6),
                             transition(7, "push", false, Interaction::tap, "Bouncy")});
    Findings got = FlowSpecLint::lint(accents);
    // The first finding is not compared; four transitions exceed the limit of two, so it is the
    // warning about their number.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], W("2 accent transitions (ripple, bouncy) — one accent per reel; the rest should be "
                        "flip/wipe/push/crossZoom on a gentle/snappy timing."));
}

TEST(FlowSpecLint, Summary) {
    // The block sets no intensity and the text still says medium, so the summary fills in
    // defaults. Step 2 has no typography and is not counted.
    FlowTypography b = block({card("start")});
    b.style = "fade-up";
    b.bpm = 120;
    EXPECT_EQ(FlowSpecLint::summary(flow({captioned(0, "a"), captioned(1, "b"), step(2)}, b)),
              "Typography: style fade-up (medium), 2 kinetic step(s), 1 card(s). 120bpm grid.");

    FlowTypography slam;
    slam.style = "slam";
    // The tempo is cut to a whole number, not rounded: 119.9 prints as 119.
    slam.bpm = 119.9;
    EXPECT_EQ(FlowSpecLint::summary(flow({captioned(0, "a"), captioned(1, "b"), captioned(2, "c")}, slam)),
              "Typography: style slam (medium), 3 kinetic step(s), 0 card(s). 119bpm grid.");

    FlowTypography plain;
    // The summary does not validate: an unknown intensity is printed as it stands, and the missing
    // style shows as fade-up.
    plain.intensity = "wild";
    EXPECT_EQ(FlowSpecLint::summary(flow({}, plain)), "Typography: style fade-up (wild), 0 kinetic step(s), 0 card(s).");
    // A double this large does not fit an integer, and converting it would be undefined in C++, so
    // the grid part has to be left out.
    plain.bpm = 1e300;
    EXPECT_EQ(FlowSpecLint::summary(flow({}, plain)), "Typography: style fade-up (wild), 0 kinetic step(s), 0 card(s).");
    // Without a flow block only the steps are counted, with no style, cards or grid in the text.
    EXPECT_EQ(FlowSpecLint::summary(flow({captioned(0, "a")})), "Typography: 1 kinetic step(s).");
}

}  // namespace
}  // namespace klipo
