/*
 * Checks the caption editing functions, which change an EffectsSpec or a single Caption in place.
 * The cases centre on the edges: times outside the recording, indices outside the list, and a spec
 * that has no narration yet. Style checks follow the layering from the standard style through the
 * narration's style to a caption's own override. Everything runs on values in memory, built by the
 * two helpers below.
 */
#include "core/reelediting/CaptionEdits.hpp"

#include <gtest/gtest.h>

namespace klipo {
namespace {

// Length of the imaginary recording in seconds, handed to the edits that clamp times.
constexpr double L = 10;

// Builds a caption from its window in seconds; the other fields keep their defaults.
Caption captionAt(double start, double end, std::string text = "words here") {
    Caption caption;
    caption.text = std::move(text);
    caption.window = {start, end};
    return caption;
}

// Starts from the default narration, so tests that do not change the style see the default one.
EffectsSpec specWith(std::vector<Caption> captions) {
    EffectsSpec spec;
    spec.narration = CaptionEdits::defaultNarration();
    spec.narration->captions = std::move(captions);
    return spec;
}

// Windows include their start and exclude their end: at 3 the window 1 to 3 is over and 3 to 5 has
// begun, giving index 1, and at 5 nothing is visible.
TEST(CaptionEditsTests, TheVisibleCaptionIsTheFirstWindowHoldingThePlayhead) {
    auto spec = specWith({captionAt(1, 3), captionAt(3, 5)});
    EXPECT_EQ(CaptionEdits::visibleCaptionIndex(spec, 3), 1);
    EXPECT_EQ(CaptionEdits::visibleCaptionIndex(spec, 1), 0);
    EXPECT_EQ(CaptionEdits::visibleCaptionIndex(spec, 0.5), std::nullopt);
    EXPECT_EQ(CaptionEdits::visibleCaptionIndex(spec, 5), std::nullopt);
    EXPECT_EQ(CaptionEdits::visibleCaptionIndex(EffectsSpec{}, 2), std::nullopt);
}

TEST(CaptionEditsTests, AddingMakesTheNarrationAndLandsAfterAnEqualStart) {
    EffectsSpec spec;
    // The spec has no narration yet, so adding must create one with the standard style. The new
    // caption is cut at the recording's end, leaving 9.5 to 10.
    CaptionEdits::addCaption(spec, CaptionEdits::newCaption(9.5, L));
    ASSERT_TRUE(spec.narration);
    EXPECT_EQ(spec.narration->style, CaptionStyle::standard());
    ASSERT_EQ(spec.narration->captions.size(), 1u);
    const auto& added = spec.narration->captions[0];
    EXPECT_EQ(added.window, (TimeRangeSec{9.5, 10}));
    EXPECT_EQ(added.text, "New caption");
    EXPECT_EQ(added.stepIndex, -1);

    // The new caption starts at 4 like the old one and is placed behind it, but ahead of the one
    // at 6. Its window of 4 to 6 may overlap its neighbour's.
    spec = specWith({captionAt(4, 5, "old"), captionAt(6, 7)});
    CaptionEdits::addCaption(spec, CaptionEdits::newCaption(4, L));
    EXPECT_EQ(spec.narration->captions[0].text, "old");
    EXPECT_EQ(spec.narration->captions[1].text, "New caption");
    EXPECT_EQ(spec.narration->captions[1].window, (TimeRangeSec{4, 6}));
}

TEST(CaptionEditsTests, TimingMovesAndEndsAreClampedToTheRecording) {
    // The minimum length is 0.3 s, so a dwell of 0.1 from 2 ends at 2.3, and an end of 1 on a
    // start of 4 becomes 4.3. A move keeps the length: 3 s moved to 8.5 in a 10 s recording starts
    // at 7.
    struct Case {
        const char* name;
        TimeRangeSec before;
        std::function<void(Caption&)> edit;
        TimeRangeSec expected;
    } cases[] = {
        {"timing past the end", {2, 3}, [](Caption& c) { CaptionEdits::setTiming(c, 12, 0.1, L, L); }, {9.9, 10}},
        {"start only", {2, 3}, [](Caption& c) { CaptionEdits::setTiming(c, -1, std::nullopt, L, L); }, {0, 3}},
        {"short dwell", {2, 3}, [](Caption& c) { CaptionEdits::setTiming(c, std::nullopt, 0.1, L, L); }, {2, 2.3}},
        {"end past L", {9.9, 10}, [](Caption& c) { CaptionEdits::setEnd(c, 11, L); }, {9.9, 10.2}},
        {"end before start", {4, 6}, [](Caption& c) { CaptionEdits::setEnd(c, 1, L); }, {4, 4.3}},
        {"move late", {1, 4}, [](Caption& c) { CaptionEdits::move(c, 8.5, L); }, {7, 10}},
        {"move early", {1, 4}, [](Caption& c) { CaptionEdits::move(c, -2, L); }, {0, 3}},
    };
    // The minimum is not applied alike at the recording's end: setTiming stops at 10 and leaves
    // 9.9 to 10, while setEnd keeps 0.3 s and reaches 10.2.
    for (const auto& c : cases) {
        auto caption = captionAt(c.before.startSec, c.before.endSec);
        c.edit(caption);
        // Sums such as 9.9 + 0.3 are not exact in binary, hence a tolerance instead of equality.
        EXPECT_NEAR(caption.window.startSec, c.expected.startSec, 1e-12) << c.name;
        EXPECT_NEAR(caption.window.endSec, c.expected.endSec, 1e-12) << c.name;
    }
}

TEST(CaptionEditsTests, DeletingSeveralRemovesThoseInsideTheList) {
    std::vector<Caption> five;
    // Each caption's text is its original index, which shows afterwards which ones survived.
    for (int i = 0; i < 5; ++i) five.push_back(captionAt(i, i + 0.5, std::to_string(i)));
    auto spec = specWith(five);
    // The indices refer to the list before anything is removed, and 7 is ignored. Captions 1, 3
    // and 4 remain.
    CaptionEdits::deleteCaptions(spec, {0, 2, 7});
    ASSERT_EQ(spec.narration->captions.size(), 3u);
    EXPECT_EQ(spec.narration->captions[0].text, "1");
    EXPECT_EQ(spec.narration->captions[1].text, "3");
    // Three captions are left, so 3 is one past the last index and nothing is deleted.
    CaptionEdits::deleteCaption(spec, 3);
    EXPECT_EQ(spec.narration->captions.size(), 3u);
    spec.narration->style.fadeSec = 0.5;
    CaptionEdits::deleteAllCaptions(spec);
    EXPECT_TRUE(spec.narration->captions.empty());
    EXPECT_EQ(spec.narration->style.fadeSec, 0.5) << "the style stays";
}

TEST(CaptionEditsTests, OverrideFontsInheritPinTheSystemFontOrNameOne) {
    auto spec = specWith({captionAt(0, 1)});
    // An empty choice means inherit: the override object is created, but no field in it is set.
    CaptionEdits::updateOverride(spec, 0, [](CaptionStyleOverride& o) { CaptionEdits::applyOverrideFont(o, {}); });
    ASSERT_TRUE(spec.narration->captions[0].style);
    EXPECT_EQ(*spec.narration->captions[0].style, CaptionStyleOverride{}) << "present, every field absent";

    auto system = FontCatalog::standardOptions().front();
    ASSERT_FALSE(system.postScriptName);
    // Choosing the system font writes the name "system", because an absent name would inherit the
    // narration's font instead.
    CaptionEdits::updateOverride(spec, 0, [&](CaptionStyleOverride& o) { CaptionEdits::applyOverrideFont(o, system); });
    EXPECT_EQ(spec.narration->captions[0].style->fontName, "system");
    EXPECT_FALSE(spec.narration->captions[0].style->fontPath);

    CaptionEdits::updateOverride(spec, 0, [](CaptionStyleOverride& o) {
        CaptionEdits::applyOverrideFont(o, FontOption("x", "X", "X-Bold", "fonts/x.ttf"));
    });
    // The name and the path are set together, so the font can be found in the project's own file.
    EXPECT_EQ(spec.narration->captions[0].style->fontName, "X-Bold");
    EXPECT_EQ(spec.narration->captions[0].style->fontPath, "fonts/x.ttf");
}

// Falls back step by step: the standard style without a narration, the narration's style for an
// index outside the list, and otherwise that style with the override's set fields on top.
TEST(CaptionEditsTests, EffectiveStyleIsTheOverrideOverTheNarrationsStyle) {
    EXPECT_EQ(CaptionEdits::effectiveStyle(EffectsSpec{}, 0), CaptionStyle::standard());
    auto spec = specWith({captionAt(0, 1), captionAt(1, 2)});
    spec.narration->style.fadeSec = 0.5;
    spec.narration->captions[1].style = CaptionStyleOverride{};
    spec.narration->captions[1].style->fontSizeFraction = 0.04;
    EXPECT_EQ(CaptionEdits::effectiveStyle(spec, 0).fadeSec, 0.5);
    EXPECT_EQ(CaptionEdits::effectiveStyle(spec, 1).fontSizeFraction, 0.04);
    EXPECT_EQ(CaptionEdits::effectiveStyle(spec, 9), spec.narration->style);

    EffectsSpec empty;
    // Like addCaption, a style edit creates the narration when there is none.
    CaptionEdits::updateStyle(empty, [](CaptionStyle& s) { s.fadeSec = 0.1; });
    ASSERT_TRUE(empty.narration);
    EXPECT_EQ(empty.narration->style.fadeSec, 0.1);
}

TEST(CaptionEditsTests, ASeekLandsWhereTheCaptionHasFadedIn) {
    // The first caption lasts only 0.4 s, so the seek goes no further than its middle, 2.2. The
    // second is long enough for the default fade to decide, which gives 2.3.
    auto spec = specWith({captionAt(2, 2.4), captionAt(2, 6)});
    EXPECT_DOUBLE_EQ(CaptionEdits::settledPreCutSec(spec, 0), 2.2);
    EXPECT_DOUBLE_EQ(CaptionEdits::settledPreCutSec(spec, 1), 2.3);
    spec.narration->style.fadeSec = -1;
    EXPECT_DOUBLE_EQ(CaptionEdits::settledPreCutSec(spec, 1), 2) << "a negative fade counts as none";
}

TEST(CaptionEditsTests, FontOptionsListAPostScriptNameOnceInItsFirstGroup) {
    const auto& standard = FontCatalog::standardOptions();
    // Skips entries without a PostScript name, such as the system font, as they cannot serve as
    // the duplicate.
    auto named = std::find_if(standard.begin(), standard.end(), [](const FontOption& o) { return o.postScriptName; });
    ASSERT_NE(named, standard.end());
    FontOption project("project", "Project copy", named->postScriptName, "fonts/copy.ttf");
    // The project's fonts come first, so the project copy wins and the standard entry of the same
    // name drops out.
    auto options = CaptionEdits::fontOptions(std::nullopt, {project});
    EXPECT_EQ(options.front(), project);
    EXPECT_EQ(std::count_if(options.begin(), options.end(),
                            [&](const FontOption& o) { return o.postScriptName == named->postScriptName; }),
              1);
    // One option added and one duplicate dropped leave the count unchanged.
    EXPECT_EQ(options.size(), standard.size());
}

TEST(CaptionEditsTests, KineticAndEmphasisEditsHonourTheGuard) {
    auto spec = specWith({captionAt(0, 1, "one two three")});
    spec.narration->captions[0].stepIndex = 4;
    auto before = spec;
    // Index 3 is outside a list of one caption, so both edits must leave the spec exactly as it
    // was.
    CaptionEdits::setKinetic(spec, 3, std::string("word-pop"));
    CaptionEdits::setEmphasis(spec, 3, {{0, EmphasisToken::accent}});
    EXPECT_EQ(spec, before);

    CaptionEdits::setKinetic(spec, 0, std::string("word-pop"));
    ASSERT_TRUE(spec.narration->captions[0].kinetic);
    EXPECT_EQ(spec.narration->captions[0].kinetic->presetID, "word-pop");
    CaptionEdits::setKinetic(spec, 0, std::nullopt);
    EXPECT_FALSE(spec.narration->captions[0].kinetic);

    // Two words with the same token are merged into one emphasis entry that holds both indices.
    CaptionEdits::setEmphasis(spec, 0, {{0, EmphasisToken::accent}, {2, EmphasisToken::accent}});
    ASSERT_EQ(spec.narration->captions[0].emphasis.size(), 1u);
    // Emphasis follows the words, not their positions: with "zero" put in front, "one" moves from
    // 0 to 1 and "three" from 2 to 3.
    CaptionEdits::updateCaption(spec, 0, [](Caption& c) { CaptionEdits::setText(c, "zero one two three"); });
    EXPECT_EQ(spec.narration->captions[0].emphasis[0].wordIndices, (std::vector<std::int64_t>{1, 3}));
}

}  // namespace
}  // namespace klipo
