/*
 * Runs TypographyAuthor::apply on small specs built in memory and checks what it writes back:
 * caption windows, text sizes and colours, positions, emphasis and kinetic styles. A test builds a
 * spec with document() and caption(), sets directives and step events, calls apply and reads the
 * same spec, because apply edits it in place and returns a report of notes and errors. Much of the
 * expected timing follows from a 1.2 s minimum window and a media end two seconds after the last
 * event.
 */
#include <gtest/gtest.h>

#include "core/authoring/TypographyAuthor.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "core/typography/KineticTiming.hpp"

namespace klipo {
namespace {

using Notes = std::vector<std::string>;

// Style, position, emphasis and kinetic keep their defaults, so what a test finds there afterwards
// was put there by apply or by the test itself.
Caption caption(std::int64_t step, std::string text, double start, double end) {
    Caption c;
    c.stepIndex = step;
    c.text = std::move(text);
    c.window = TimeRangeSec(start, end);
    return c;
}

// A portrait reel on a dark background with the given captions.
EffectsSpec document(std::vector<Caption> captions) {
    EffectsSpec spec;
    spec.output.widthPx = 1080;
    spec.output.heightPx = 1920;
    spec.background.fill = BackgroundFill::solid({0.05, 0.05, 0.1, 1});
    Narration narration;
    narration.captions = std::move(captions);
    spec.narration = std::move(narration);
    return spec;
}

// Callers list their pairs in rising time, so the last pair also fixes the media end, two seconds
// later: a single event at 4.0 gives 6.0.
Timeline events(const std::vector<std::pair<std::int64_t, double>>& indexAndTime) {
    Timeline timeline;
    for (const auto& [index, t] : indexAndTime) {
        Timeline::Event event;
        event.index = index;
        event.type = "tap";
        event.tSec = t;
        timeline.events.push_back(event);
    }
    return timeline;
}

// Preset "none" animates nothing, so every caption needs the 1.2 s minimum.
TypographyDirectives still() {
    TypographyDirectives d;
    d.reelPreset = "none";
    return d;
}

StepTypography blockWithZone(std::string zone) {
    StepTypography block;
    block.zone = std::move(zone);
    return block;
}

TEST(TypographyAuthor, WithoutNarrationOrRequestsOnlyTheCardsAreCleared) {
    EffectsSpec spec = document({});
    spec.narration.reset();
    spec.titleCards = {TitleCard()};
    const auto report = TypographyAuthor::apply(spec, TypographyDirectives(), nullptr, Timeline());
    EXPECT_FALSE(spec.narration);
    EXPECT_TRUE(spec.titleCards.empty());
    EXPECT_EQ(report, TypographyAuthor::Report());
}

TEST(TypographyAuthor, ABeatGridCreatesAnEmptyNarrationWithTheReelDefaults) {
    EffectsSpec spec = document({});
    spec.narration.reset();
    TypographyDirectives d;
    d.reelPreset = "slam";
    d.beatGrid = BeatGrid(120, 0.25);
    TypographyAuthor::apply(spec, d, nullptr, Timeline());
    ASSERT_TRUE(spec.narration);
    EXPECT_TRUE(spec.narration->captions.empty());
    EXPECT_EQ(spec.narration->style, CaptionStyle::standard());
    EXPECT_EQ(spec.narration->beatGrid, BeatGrid(120, 0.25));
    // The reel defaults are resolved without a text and with seed 0, since they belong to no
    // single step. Captions use their own text and step index instead.
    EXPECT_EQ(spec.narration->kineticDefaults,
              KineticPresetCatalog::resolve("slam", KineticSpeed::smooth, std::nullopt, KineticIntensity::medium,
                                            std::nullopt, 0, std::nullopt)
                  .style);

    // An existing grid is cleared when the directives have none.
    TypographyAuthor::apply(spec, still(), nullptr, Timeline());
    EXPECT_FALSE(spec.narration->beatGrid);
}

TEST(TypographyAuthor, CaptionsBecomeKineticWithShadeSizeAndShadow) {
    EffectsSpec spec = document({caption(1, "Plan ahead", 1.0, 2.0)});
    // Fields the override already sets have to survive: the font name and the red bar colour are
    // still there after apply, while the text colour and the shadow, which are empty here, get
    // filled in.
    spec.narration->captions[0].style = CaptionStyleOverride{"Futura-Medium", std::nullopt, std::nullopt,
                                                             std::nullopt, RGBAColor{1, 0, 0, 1}, std::nullopt,
                                                             std::nullopt};
    TypographyDirectives d;
    d.reelPreset = "word-pop";
    const auto report = TypographyAuthor::apply(spec, d, nullptr, events({{1, 1.0}}));
    EXPECT_TRUE(report.notes.empty());
    const Caption& c = spec.narration->captions[0];
    ASSERT_TRUE(c.kinetic && c.style);
    EXPECT_EQ(c.kinetic->presetID, "word-pop");
    EXPECT_EQ(c.kinetic->stagger.seed, 1);  // seeded by the step
    EXPECT_EQ(c.style->textColor, (RGBAColor{1, 1, 1, 1}));  // light text on the dark background
    EXPECT_EQ(c.style->textShadow, TextShadow::standard());
    EXPECT_EQ(c.style->fontName, "Futura-Medium");
    EXPECT_EQ(c.style->barColor, (RGBAColor{1, 0, 0, 1}));
    EXPECT_FALSE(c.position);  // a portrait reel: the lower third
}

// A caption starts at the larger of the style's size and 0.03, then grows by 0.004 while it fits
// and stays within a target set by zone and word count. In the lower third, two words aim for
// 0.055 and three for 0.042. "Go" in the upper zone takes twelve steps: 0.03 + 12 * 0.004 = 0.078.
TEST(TypographyAuthor, SizeGrowsTowardsTheZoneTarget) {
    const struct {
        double styleSize;
        std::string text;
        std::string zone;
        double low, high;  // the fitted size lies in [low, high]
    } cases[] = {
        // From 0.03 in 0.004 steps up to 0.055: the last step is 0.054.
        {0.026, "Plan ahead", "lower", 0.0539, 0.0541},
        {0.06, "Plan ahead", "lower", 0.06, 0.06},
        // Four words already fill 0.78 of 80 % of the width at 0.034: 0.03 stays.
        {0.026, "Plan your whole week", "lower", 0.03, 0.03},
        {0.036, "Plan your whole week", "lower", 0.036, 0.036},
        // Three steps of 0.004 land on the 0.042 target itself, which is tried.
        {0.026, "Go to it", "lower", 0.0419, 0.0421},
        // Five words in the lower third keep the style's size.
        {0.026, "Plan your whole week ahead", "lower", 0.026, 0.026},
        // Too wide even at the start: the start is kept.
        {0.026, "Plan your whole week ahead", "center", 0.03, 0.03},
        {0.026, "Go", "upper", 0.0779, 0.0781},
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(0, c.text, 1, 2)});
        spec.narration->style.fontSizeFraction = c.styleSize;
        TypographyDirectives d = still();
        d.perStep[0] = blockWithZone(c.zone);
        TypographyAuthor::apply(spec, d, nullptr, Timeline());
        const double size = *spec.narration->captions[0].style->fontSizeFraction;
        // Rows with low equal to high demand the exact size, because no step was added. The others
        // allow 0.0001 for rounding in the repeated additions.
        EXPECT_GE(size, c.low) << c.text << " " << c.zone;
        EXPECT_LE(size, c.high) << c.text << " " << c.zone;
    }
}

// The start is the later of the old start and the event, and the window lasts at least 1.2 s where
// the media allows. Row one: 4.0 + 1.2 = 5.2 replaces the old end 4.5. Row two: 5.5 + 1.2 passes
// 6.0, so the start drops to 6.0 - 1.2 = 4.8, still after the event at 4.0.
TEST(TypographyAuthor, WindowsStartAtTheEventAndStayInsideTheMedia) {
    const struct {
        std::vector<std::pair<std::int64_t, double>> events;  // step 0 is the caption's
        TimeRangeSec old;
        TimeRangeSec expected;
    } cases[] = {
        {{{0, 4.0}}, {3.5, 4.5}, {4.0, 5.2}},
        // Media end 6.0 (the last event + 2): moved earlier to fit.
        {{{0, 4.0}}, {5.5, 5.9}, {4.8, 6.0}},
        // No event for the step: the old start anchors, and the window never
        // starts before it, even if shorter than the minimum.
        {{{9, 4.0}}, {5.5, 5.9}, {5.5, 6.0}},
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(0, "Go", c.old.startSec, c.old.endSec)});
        TypographyAuthor::apply(spec, still(), nullptr, events(c.events));
        const TimeRangeSec window = spec.narration->captions[0].window;
        EXPECT_NEAR(window.startSec, c.expected.startSec, 1e-12) << c.old.startSec;
        EXPECT_NEAR(window.endSec, c.expected.endSec, 1e-12) << c.old.startSec;
    }
}

// A beat comes every 60 / bpm seconds, counted from the grid's offset. At 40 bpm that is 1.5 s:
// 9.26 is 0.74 from the start at 10.0 and 10.76 is 0.76 away, so the nearest beat is the early one
// and is refused. At 100 bpm, 0.35 + 6 * 0.6 = 3.95 is refused the same way.
TEST(TypographyAuthor, StartsSnapToTheBeatNeverBeforeTheAnchor) {
    const struct {
        BeatGrid grid;
        double eventAt, oldStart;
        double expectedStart;
    } cases[] = {
        {BeatGrid(120, 0), 4.0, 4.1, 4.0},      // the nearest beat, earlier than the start
        {BeatGrid(40, 9.26), 10.0, 10.0, 10.76},  // 9.26 lies before the anchor: the next beat
        {BeatGrid(100, 0.35), 4.0, 4.0, 4.55},  // 3.95 is before the anchor: 4.55
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(0, "Go", c.oldStart, c.oldStart + 0.5)});
        TypographyDirectives d = still();
        d.beatGrid = c.grid;
        // The second event, ten seconds on, moves the media end to twelve seconds after the first,
        // so the fit to the media cannot disturb the snapped start.
        TypographyAuthor::apply(spec, d, nullptr, events({{0, c.eventAt}, {1, c.eventAt + 10}}));
        EXPECT_NEAR(spec.narration->captions[0].window.startSec, c.expectedStart, 1e-9) << c.grid.bpm;
    }
}

TEST(TypographyAuthor, NoSnapWhenTheBeatWouldRunPastTheMedia) {
    // Media end 6.0; the beat after the anchor is 5.5, and 5.5 + 1.2 > 6.0.
    EffectsSpec spec = document({caption(0, "Go", 4.0, 4.5)});
    TypographyDirectives d = still();
    d.beatGrid = BeatGrid(40, 5.5);
    TypographyAuthor::apply(spec, d, nullptr, events({{0, 4.0}}));
    EXPECT_EQ(spec.narration->captions[0].window, TimeRangeSec(4.0, 5.2));
}

// The overlap is judged on the window the caption would get, 4.0 to 5.2, not on its old one. The
// trim at 4.5 to 4.6 merely touches the old window 3.5 to 4.5, and the ramp starts at 5.0, after
// it, yet both rows end as plain bars.
TEST(TypographyAuthor, CaptionsCrossingACutOrRampStayPlainBars) {
    const struct {
        std::vector<Cut> cuts;
        std::vector<RetimeSegment> retime;
        bool legacy;
    } cases[] = {
        {{Cut(Cut::Kind::trim, {4.5, 4.6})}, {}, true},
        {{}, {RetimeSegment({5.0, 7.0}, 3)}, true},
        // Touching only at the edge is no overlap; a unit-speed segment is no ramp.
        {{Cut(Cut::Kind::trim, {5.2, 6.0})}, {RetimeSegment({4.2, 4.8}, 1.0000000001)}, false},
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(0, "Go now", 3.5, 4.5)});
        spec.cuts = c.cuts;
        spec.retimeTrack = c.retime;
        TypographyDirectives d = still();
        StepTypography block;
        block.emphasis = {EmphasisSpanSpec{{1}, "accent"}};
        d.perStep[0] = block;
        const auto report = TypographyAuthor::apply(spec, d, nullptr, events({{0, 4.0}, {1, 9}}));
        const Caption& result = spec.narration->captions[0];
        EXPECT_EQ(result.emphasis.size(), 1u);  // emphasis is written either way
        if (c.legacy) {
            EXPECT_EQ(report.notes, Notes{"caption[0] intersects a cut/ramp \u2192 legacy bar."});
            // The planned window is dropped as well: a plain bar keeps its old times, even a start
            // before the event.
            EXPECT_EQ(result.window, TimeRangeSec(3.5, 4.5));
            EXPECT_FALSE(result.kinetic || result.style);
        } else {
            EXPECT_TRUE(report.notes.empty());
            EXPECT_EQ(result.window, TimeRangeSec(4.0, 5.2));
            EXPECT_TRUE(result.kinetic);
        }
    }
}

// A caption without a position sits in the lower third, so an empty position is the expected
// result for both "lower" and the refused "left".
TEST(TypographyAuthor, ZonesFallBackToTheLowerThird) {
    const struct {
        std::string zone;
        bool positioned;
        Notes notes;
    } cases[] = {
        {"left", false, {"caption[3] zone left\u2192lower (didn't fit)."}},
        {"lower", false, {}},
        {"center", true, {}},
        {"middle-ish", true, {}},  // unrecognised words centre, silently
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(3, "Plan ahead", 1, 2)});
        TypographyDirectives d = still();
        d.perStep[3] = blockWithZone(c.zone);
        // The caption is first in the list but carries step 3, and the note says caption[3]: the
        // number in notes is the step index, not the place in the list.
        const auto report = TypographyAuthor::apply(spec, d, nullptr, Timeline());
        const Caption& result = spec.narration->captions[0];
        EXPECT_EQ(result.position.has_value(), c.positioned) << c.zone;
        if (c.positioned) {
            EXPECT_EQ(*result.position, (NormalizedPoint{0.5, 0.5}));
        }
        EXPECT_EQ(report.notes, c.notes) << c.zone;
    }
}

TEST(TypographyAuthor, LandscapeSideCaptionsTakeTheSideOppositeEachPark) {
    // Two clusters (more than the 4 s gap apart); the phone parks left first,
    // so the first cluster's caption goes right and the second's left.
    EffectsSpec spec = document({caption(0, "Go", 1, 2), caption(1, "Done", 20, 21)});
    spec.output.widthPx = 1920;
    spec.output.heightPx = 1080;
    spec.sideCaptions = SideCaptionSettings();
    const auto report = TypographyAuthor::apply(spec, still(), nullptr, Timeline());
    EXPECT_TRUE(report.notes.empty());
    const auto& captions = spec.narration->captions;
    ASSERT_TRUE(captions[0].position && captions[1].position);
    EXPECT_GT(captions[0].position->x, 0.5);
    EXPECT_LT(captions[1].position->x, 0.5);
    EXPECT_EQ(captions[0].position->y, 0.5);
    // A side zone aims for the larger side size, not the lower third's.
    EXPECT_NEAR(*captions[0].style->fontSizeFraction, 0.078, 1e-9);

    // Switched off, the same reel keeps its captions in the lower third.
    spec = document({caption(0, "Go", 1, 2), caption(1, "Done", 20, 21)});
    // The rebuilt spec is portrait again, so the landscape size has to be set a second time.
    // Otherwise the captions could stay low because of the format and not because of the switch.
    spec.output.widthPx = 1920;
    spec.output.heightPx = 1080;
    spec.sideCaptions = SideCaptionSettings(false, 4, true);
    TypographyAuthor::apply(spec, still(), nullptr, Timeline());
    EXPECT_FALSE(spec.narration->captions[0].position || spec.narration->captions[1].position);
}

// Indices are checked against the three words, 0 to 2. From {0, 7, -1} just 0 remains; {9} leaves
// nothing, so its whole span disappears. Both spans add one note, however many indices they lose.
// The duplicate in {2, 2} is in range and passes through unchanged.
TEST(TypographyAuthor, EmphasisKeepsIndicesInsideTheCaption) {
    EffectsSpec spec = document({caption(2, "Save time today", 1, 2)});
    TypographyDirectives d = still();
    StepTypography block;
    block.emphasis = {EmphasisSpanSpec{{0, 7, -1}, "scalePop"}, EmphasisSpanSpec{{9}, "accent"},
                      EmphasisSpanSpec{{2, 2}, "bold"}};
    d.perStep[2] = block;
    const auto report = TypographyAuthor::apply(spec, d, nullptr, Timeline());
    const auto& spans = spec.narration->captions[0].emphasis;
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].wordIndices, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(spans[0].token, EmphasisToken::scalePop);
    EXPECT_EQ(spans[1].wordIndices, (std::vector<std::int64_t>{2, 2}));
    // The unrecognised word "bold" becomes accent, and no note mentions it.
    EXPECT_EQ(spans[1].token, EmphasisToken::accent);
    EXPECT_EQ(report.notes, (Notes{"caption[2] dropped out-of-range emphasis indices.",
                                   "caption[2] dropped out-of-range emphasis indices."}));
}

// Caption 0 has no block and takes the reel's settings, hence low intensity. Caption 1 overrides
// preset, speed, weight and intensity with words that apply must turn into the enum values of the
// expected call below.
TEST(TypographyAuthor, StepBlocksChooseTheKineticStyle) {
    EffectsSpec spec = document({caption(0, "Plan ahead", 1, 2), caption(1, "Share it", 3, 4)});
    TypographyDirectives d;
    d.reelPreset = "fade-up";
    d.intensity = KineticIntensity::low;
    StepTypography block;
    block.preset = "no-such-preset";
    block.speed = "snap";
    block.weight = "elegant";
    block.intensity = "high";
    d.perStep[1] = block;
    const auto report = TypographyAuthor::apply(spec, d, nullptr, Timeline());
    const auto& captions = spec.narration->captions;
    EXPECT_EQ(captions[0].kinetic->intensity, KineticIntensity::low);
    // Resolving the same inputs directly gives the expected style, including whatever the catalog
    // does with an unknown preset name. Seed 1 is the step index.
    const auto expected = KineticPresetCatalog::resolve("no-such-preset", KineticSpeed::snap, KineticWeight::elegant,
                                                        KineticIntensity::high, "Share it", 1, std::nullopt);
    EXPECT_EQ(captions[1].kinetic, expected.style);
    ASSERT_FALSE(expected.notes.empty());
    EXPECT_EQ(report.notes.front(), "caption[1] " + expected.notes.front());

    // A forced intensity beats the step's.
    d.intensityForced = true;
    // The block for step 1 still asks for high, so low can come only from the forced reel setting.
    // The spec is rebuilt because the first call has already styled it.
    spec = document({caption(1, "Share it", 3, 4)});
    TypographyAuthor::apply(spec, d, nullptr, Timeline());
    EXPECT_EQ(spec.narration->captions[0].kinetic->intensity, KineticIntensity::low);
}

// Karaoke words enter in the text colour at 0.42 opacity: white on black, near-black on white.
// Branded high intensity enters in the accent moved 45 % towards white, channel + 0.45 * (1 -
// channel): red 0.2 becomes 0.56, green 0.4 becomes 0.67 and blue stays 1. The last two rows take
// away the brand, then the high intensity, and either loss removes the colour.
TEST(TypographyAuthor, EntryColourForKaraokeAndBrandedHighIntensity) {
    const RGBAColor accent{0.2, 0.4, 1.0, 1};
    const struct {
        std::string preset;
        KineticIntensity intensity;
        RGBAColor background;
        bool brand;
        std::optional<RGBAColor> expected;
    } cases[] = {
        {"karaoke-fill", KineticIntensity::medium, {0, 0, 0, 1}, false, RGBAColor{1, 1, 1, 0.42}},
        {"karaoke-fill", KineticIntensity::medium, {1, 1, 1, 1}, false, RGBAColor{0.06, 0.06, 0.08, 0.42}},
        {"slide-up", KineticIntensity::high, {0, 0, 0, 1}, true,
         RGBAColor{0.2 + 0.45 * 0.8, 0.4 + 0.45 * 0.6, 1.0, 1}},
        {"slide-up", KineticIntensity::high, {0, 0, 0, 1}, false, std::nullopt},
        {"slide-up", KineticIntensity::medium, {0, 0, 0, 1}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EffectsSpec spec = document({caption(0, "Plan ahead", 1, 2)});
        spec.background.fill = BackgroundFill::solid(c.background);
        if (c.brand) {
            BrandKit brand;
            brand.accent = accent;
            spec.brand = brand;
        }
        TypographyDirectives d;
        d.reelPreset = c.preset;
        d.intensity = c.intensity;
        TypographyAuthor::apply(spec, d, nullptr, Timeline());
        const auto& color = spec.narration->captions[0].kinetic->inPhase.color;
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.preset;
        if (!color) continue;
        EXPECT_NEAR(color->r, c.expected->r, 1e-12);
        EXPECT_NEAR(color->g, c.expected->g, 1e-12);
        EXPECT_NEAR(color->b, c.expected->b, 1e-12);
        EXPECT_NEAR(color->a, c.expected->a, 1e-12);
    }
}

// Captions are handled in time order but keep their places in the list, which is why the results
// are read at 1, 2 and 0. Third would start at 2.0 while First and Second are both showing, so it
// waits for the earlier of their ends, 3.0, and keeps its 2 s length.
TEST(TypographyAuthor, CrowdedKineticCaptionsCascade) {
    // Long old windows keep their ends; no events, so each anchors on its start.
    EffectsSpec spec = document({caption(2, "Third", 2.0, 4.0), caption(0, "First", 1.0, 3.0),
                                 caption(1, "Second", 1.5, 3.5)});
    TypographyAuthor::apply(spec, still(), nullptr, Timeline());
    const auto& captions = spec.narration->captions;
    EXPECT_EQ(captions[1].window, TimeRangeSec(1.0, 3.0));
    EXPECT_EQ(captions[2].window, TimeRangeSec(1.5, 3.5));
    EXPECT_EQ(captions[0].window, TimeRangeSec(3.0, 5.0));  // behind the second-to-last end

    // A plain bar is never moved, but its end still counts.
    spec = document({caption(0, "First", 1.0, 3.0), caption(1, "Second", 1.5, 3.5), caption(2, "Third", 2.0, 4.0)});
    spec.cuts = {Cut(Cut::Kind::trim, {2.5, 2.6})};
    TypographyAuthor::apply(spec, still(), nullptr, Timeline());
    // The cut at 2.5 to 2.6 lies inside all three windows, so each caption becomes a plain bar and
    // Third stays at 2.0 although two others are on screen.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(spec.narration->captions[i].kinetic) << i;
    EXPECT_EQ(spec.narration->captions[2].window, TimeRangeSec(2.0, 4.0));
}

// Pure red gives 0.2126, the Rec. 709 weight of red, and its alpha of 0.1 has no effect. The
// gradient lists its stops from location 1 down to 0, to try an order other than the rising one. A
// default-built gradient and an image both give 0.2.
TEST(TypographyAuthor, BackgroundMidLuminance) {
    LinearGradient reversed;
    reversed.stops = {{{1, 1, 1, 1}, 1}, {{0.5, 0.5, 0.5, 1}, 0.5}, {{0, 0, 0, 1}, 0}};
    const struct {
        BackgroundFill fill;
        double expected;
    } cases[] = {
        {BackgroundFill::solid({1, 0, 0, 0.1}), 0.2126},
        {BackgroundFill::gradient(reversed), 0.5},
        {BackgroundFill::gradient(LinearGradient()), 0.2},
        {BackgroundFill::image(BackgroundImage::defaultImage()), 0.2},
    };
    for (const auto& c : cases) EXPECT_NEAR(TypographyAuthor::backgroundMidLuminance(c.fill), c.expected, 1e-12);
}

}  // namespace
}  // namespace klipo
