/*
 * Runs CaptionAuthor over small synthetic recordings and compares the captions, or the contexts
 * handed to the copy source, with hand-worked values. Helpers build the timeline, the motion spec
 * and the options, while a scripted copy source both dictates the lines and keeps the request for
 * inspection. Events become beats, beats become contexts for the copy source, and its lines come
 * back by step index to be cleaned, stripped of repeats and given time windows. Having nothing to
 * caption yields an empty optional, which the tests tell apart from an error thrown by the copy
 * source.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/authoring/CaptionAuthor.hpp"

namespace klipo {
namespace {

// Scripted lines by step index; records what it was asked.
class ScriptedCopySource final : public CaptionCopySource {
public:
    explicit ScriptedCopySource(CaptionLines lines) : lines_(std::move(lines)) {}

    // Returns the whole script whatever beats are asked for, so any limit on the captions has to
    // come from the author, not from this source.
    CaptionLines captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone tone,
                              std::int64_t maxWords) const override {
        ++calls;
        asked = beats;
        askedTone = tone;
        askedMaxWords = maxWords;
        return lines_;
    }

    // Mutable because the interface makes captionLines const. The count covers all calls, while
    // the fields below it hold the arguments of the latest call only.
    mutable int calls = 0;
    mutable std::vector<CaptionBeatContext> asked;
    // Starts at the tone that options() also uses, so a test that wants proof of the tone being
    // passed on has to ask for another one.
    mutable CaptionTone askedTone = CaptionTone::marketing;
    mutable std::int64_t askedMaxWords = 0;

private:
    // A step without an entry stands for a beat that the source has no line for.
    CaptionLines lines_;
};

// Throws instead of returning lines, which shows whether author lets the exception through or
// turns it into an empty result.
class FailingCopySource final : public CaptionCopySource {
public:
    CaptionLines captionLines(const std::vector<CaptionBeatContext>&, CaptionTone, std::int64_t) const override {
        throw std::runtime_error("copy service unavailable");
    }
};

// A portrait recording; each event touches a small region, alternating
// between the top and the bottom so every one is a fresh push-in.
Timeline recording(const std::vector<double>& times, const std::vector<std::string>& types = {}) {
    Timeline timeline;
    timeline.video = {1080, 1920, 60};
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double y = i % 2 == 0 ? 100 : 1500;
        // A list of types shorter than the times is padded with taps: two times with {"swipe"}
        // give a swipe and then a tap.
        std::string type = i < types.size() ? types[i] : "tap";
        // The step index equals the position in the list, and the scripted lines are keyed by it.
        // The label starts empty; tests that need one set it afterwards.
        timeline.events.emplace_back(static_cast<std::int64_t>(i), type, times[i], PixelRect{100, y, 100, 100},
                                     std::nullopt, std::nullopt, std::nullopt);
    }
    return timeline;
}

// The first value delays a caption after its event and the second is the gap kept between two
// captions. The other fields stay as the preset has them.
MotionSpec motion(double settleHoldSec, double minBeatSpacingSec) {
    MotionSpec m = MotionSpec::screenStudio();
    m.settleHoldSec = settleHoldSec;
    m.minBeatSpacingSec = minBeatSpacingSec;
    return m;
}

// The fixed 1.6 is the least dwell in seconds and 0.35 the seconds per word: four words would need
// 1.4 s and get 1.6, five words get 1.75.
CaptionAuthor::Options options(std::int64_t maxWords = 9, std::int64_t maxCaptions = 8) {
    return CaptionAuthor::Options(CaptionTone::marketing, maxWords, maxCaptions, 1.6, 0.35,
                                  CaptionStyle::standard());
}

// Leaves out windows and step indexes, so a test can compare wording and order alone.
std::vector<std::string> texts(const Narration& narration) {
    std::vector<std::string> out;
    for (const auto& c : narration.captions) out.push_back(c.text);
    return out;
}

// Outer white space goes first, then one matching pair of quotes with the space inside it; a lone
// quote, a mixed pair and a second layer stay. Runs of separators become one space and words over
// the limit are cut. A limit below 1 counts as 1, so both 0 and -5 keep the first word. The
// no-break space joins its neighbours into one word, which is why a limit of 2 leaves that row
// whole.
TEST(CaptionAuthor, SanitizeCleansOneLine) {
    const struct {
        const char* line;
        std::int64_t maxWords;
        const char* expected;
    } cases[] = {
        {"  Plan your week \n", 9, "Plan your week"},
        {"\u201CPlan your week\u201D", 9, "Plan your week"},
        {"\" Plan your week \"", 9, "Plan your week"},
        {"'Plan'", 9, "Plan"},
        {"\"Plan your week", 9, "\"Plan your week"},
        {"\"Plan your week\u201D", 9, "\"Plan your week\u201D"},
        {"\"\"", 9, ""},
        {"\"", 9, "\""},
        {"\"'Plan'\"", 9, "'Plan'"},
        {"one two three four five six seven eight nine ten eleven twelve", 9,
         "one two three four five six seven eight nine"},
        {"one two three four five six seven eight nine ten eleven twelve", 0, "one"},
        {"one two", -5, "one"},
        {"one\ttwo\nthree   four", 9, "one two three four"},
        // Only spaces, line feeds and tabs separate words.
        {"one\u00A0two three", 2, "one\u00A0two three"},
        {"", 9, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CaptionAuthor::sanitize(c.line, c.maxWords), c.expected) << c.line;
}

// The scripted line for step 0 would make a caption if it were asked for, so a false result here
// means that no beat was left. A caption limit of 0 or below is accepted and simply allows none.
TEST(CaptionAuthor, NothingToCaptionNeverAsksTheCopySource) {
    ScriptedCopySource copy({{0, "Line"}});
    EXPECT_FALSE(CaptionAuthor::author(Timeline(), motion(0.4, 0.25), options(), copy));
    EXPECT_FALSE(CaptionAuthor::author(recording({1, 3}), motion(0.4, 0.25), options(9, 0), copy));
    EXPECT_FALSE(CaptionAuthor::author(recording({1, 3}), motion(0.4, 0.25), options(9, -3), copy));
    // Swipes give no hero beat.
    EXPECT_FALSE(CaptionAuthor::author(recording({1, 3}, {"swipe", "swipe"}), motion(0.4, 0.25), options(), copy));
    // Beats without a step of the flow are not described.
    EXPECT_FALSE(CaptionAuthor::author(FlowSpec(), recording({1, 3}), motion(0.4, 0.25), options(), copy));
    // The source is shared by the five calls above, so a request from any of them shows up here.
    EXPECT_EQ(copy.calls, 0);
}

// The first window is 10 + 0.6 = 10.6 and lasts the minimum of 1.6 s. The second would start at
// 11.1, inside the first, so it is moved back and still keeps its full 1.6 s instead of being
// shortened.
TEST(CaptionAuthor, WindowsFollowTheBeatsAndNeverOverlap) {
    ScriptedCopySource copy({{0, "Plan your week"}, {1, "Share it"}});
    const auto narration = CaptionAuthor::author(recording({10, 10.5}), motion(0.6, 0.25), options(), copy);
    // An assertion that stops the test, because the lines after it dereference the optional.
    ASSERT_TRUE(narration);
    ASSERT_EQ(narration->captions.size(), 2u);
    const Caption& first = narration->captions[0];
    const Caption& second = narration->captions[1];
    EXPECT_DOUBLE_EQ(first.window.startSec, 10.6);
    EXPECT_DOUBLE_EQ(first.window.endSec, 12.2);
    // Pushed behind the first (12.2 + 0.25), not 10.5 + 0.6.
    EXPECT_DOUBLE_EQ(second.window.startSec, 12.45);
    EXPECT_DOUBLE_EQ(second.window.endSec, 14.05);
    EXPECT_EQ(first.stepIndex, 0);
    EXPECT_EQ(second.stepIndex, 1);
    // The author leaves these fields unset on the caption and sets style and placement once, on
    // the narration.
    EXPECT_FALSE(first.position || first.style || first.kinetic);
    EXPECT_TRUE(first.emphasis.empty());
    EXPECT_EQ(narration->style, CaptionStyle::standard());
    EXPECT_EQ(narration->placement, Narration::Placement::lowerThird);
    EXPECT_FALSE(narration->kineticDefaults || narration->beatGrid);
}

// Dwell is counted on the cleaned text. The tenth word is cut beforehand; counting it would give
// 3.5 s.
TEST(CaptionAuthor, DwellGrowsWithTheWords) {
    ScriptedCopySource copy({{0, "one two three four five six seven eight nine ten"}});
    const auto narration = CaptionAuthor::author(recording({2}), motion(0.4, 0.25), options(), copy);
    ASSERT_TRUE(narration);
    // Nine words kept: 9 × 0.35 = 3.15 s, above the 1.6 s minimum.
    EXPECT_EQ(narration->captions[0].text, "one two three four five six seven eight nine");
    EXPECT_DOUBLE_EQ(narration->captions[0].window.endSec - narration->captions[0].window.startSec, 3.15);
}

// The limit applies to the beats before the copy source is asked, not to the captions afterwards.
// Of twelve events the first eight are asked about, and the two without a line leave six captions;
// steps 8 and 9 do not move up, although the script has lines for them.
TEST(CaptionAuthor, OnlyTheEarliestBeatsAreCaptioned) {
    std::vector<double> times;
    CaptionLines lines;
    for (int i = 0; i < 12; ++i) {
        times.push_back(1.0 + 2.0 * i);
        if (i >= 2) lines[i] = "Line " + std::to_string(i);  // the first two beats get no line
    }
    ScriptedCopySource copy(lines);
    const auto narration = CaptionAuthor::author(recording(times), motion(0.4, 0.25), options(9, 8), copy);
    ASSERT_TRUE(narration);
    EXPECT_EQ(copy.asked.size(), 8u);
    EXPECT_EQ(texts(*narration),
              (std::vector<std::string>{"Line 2", "Line 3", "Line 4", "Line 5", "Line 6", "Line 7"}));
    EXPECT_EQ(copy.askedMaxWords, 9);
}

// Each cleaned line is compared with the caption kept just before it, so A, B, a keeps all three.
// Of two equal lines the earlier one stays, with its own spelling.
TEST(CaptionAuthor, DropsOnlyImmediateRepeatsIgnoringCase) {
    const struct {
        CaptionLines lines;
        std::vector<std::string> expected;
    } cases[] = {
        {{{0, "Save time"}, {1, "SAVE TIME"}}, {"Save time"}},
        {{{0, "A"}, {1, "B"}, {2, "a"}}, {"A", "B", "a"}},
        // Canonically equal text is a repeat too.
        {{{0, "Caf\u00e9"}, {1, "CAFE\u0301"}}, {"Caf\u00e9"}},
        // Lines that clean to nothing are skipped and do not break the chain.
        {{{0, "Go"}, {1, "\"\""}, {2, "go"}}, {"Go"}},
    };
    for (const auto& c : cases) {
        ScriptedCopySource copy(c.lines);
        // Three beats serve every row; a step that the row's script leaves out gives no caption.
        const auto narration = CaptionAuthor::author(recording({1, 3, 5}), motion(0.4, 0.25), options(), copy);
        ASSERT_TRUE(narration);
        EXPECT_EQ(texts(*narration), c.expected);
    }
}

// Without a flow, the event is the only source of a context. The unknown type "teleport" is
// treated as a tap and, for want of a label, its raw name becomes the identifier; a labelled event
// uses the label for both fields.
TEST(CaptionAuthor, TimelineOnlyContextsComeFromTheEvents) {
    Timeline timeline = recording({1, 3}, {"teleport", "longPress"});
    timeline.events[1].label = "Favourites";
    // A later event with the same index does not replace the first.
    timeline.events.emplace_back(1, "tap", 30, std::nullopt, "Ignored", std::nullopt, std::nullopt);
    // With an empty script author returns nothing although it did ask, so the recorded contexts
    // can still be examined.
    ScriptedCopySource copy({});
    CaptionAuthor::Options opts = options(5);
    opts.tone = CaptionTone::terse;
    EXPECT_FALSE(CaptionAuthor::author(timeline, motion(0.4, 0.25), opts, copy));
    ASSERT_EQ(copy.asked.size(), 2u);
    EXPECT_EQ(copy.asked[0], CaptionBeatContext(0, Interaction::tap, "teleport", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(copy.asked[1], CaptionBeatContext(1, Interaction::longPress, "Favourites", "Favourites", std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(copy.askedTone, CaptionTone::terse);
    EXPECT_EQ(copy.askedMaxWords, 5);
}

// The step supplies the interaction, identifier, typed text, state and caption; the timeline only
// fills in a label that the step lacks. The entry's root view type goes into both contexts.
TEST(CaptionAuthor, FlowContextsComeFromTheSteps) {
    FlowSpec flow;
    flow.entry.rootViewType = "HomeView";
    Step first;
    first.index = 0;
    first.interaction = Interaction::textEntry;
    // The third argument is the label and the fourth the typed text. The label is left out here so
    // that it has to come from the event.
    first.target = Target(Target::Kind::accessibilityId, "searchField", std::nullopt, "pasta");
    first.state = MockState{std::nullopt, "signed in", std::nullopt};
    first.caption = "Find any recipe";
    Step second;
    second.index = 1;
    second.interaction = Interaction::tap;
    second.target = Target(Target::Kind::accessibilityId, "saveButton", "Save", std::nullopt);
    flow.steps = {first, second};

    Timeline timeline = recording({1, 3});
    timeline.events[0].label = "Search";  // the step has no label: the event's is used
    timeline.events[1].label = "Not used";
    // Step 0 uses its own caption ahead of its label, and step 1, which has no caption, falls back
    // to the label "Save".
    const auto narration =
        CaptionAuthor::author(flow, timeline, motion(0.4, 0.25), options(), ProvidedCopySource());
    ASSERT_TRUE(narration);
    EXPECT_EQ(texts(*narration), (std::vector<std::string>{"Find any recipe", "Save"}));

    ScriptedCopySource copy({});
    CaptionAuthor::author(flow, timeline, motion(0.4, 0.25), options(), copy);
    ASSERT_EQ(copy.asked.size(), 2u);
    EXPECT_EQ(copy.asked[0], CaptionBeatContext(0, Interaction::textEntry, "searchField", "Search", "pasta",
                                                "signed in", "HomeView", "Find any recipe"));

    // An unlabelled event of step 0 ahead of the labelled one does not hide its label.
    Timeline unlabelledFirst = timeline;
    unlabelledFirst.events.insert(unlabelledFirst.events.begin(),
                                  Timeline::Event(0, "tap", 0.5, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt));
    // A second source is needed because the contexts recorded by the first are still checked at
    // the end of the test.
    ScriptedCopySource again({});
    CaptionAuthor::author(flow, unlabelledFirst, motion(0.4, 0.25), options(), again);
    ASSERT_FALSE(again.asked.empty());
    EXPECT_EQ(again.asked[0].label, "Search");
    EXPECT_EQ(copy.asked[1], CaptionBeatContext(1, Interaction::tap, "saveButton", "Save", std::nullopt,
                                                std::nullopt, "HomeView", std::nullopt));
}

// The caller receives the source's own exception, so a failed source is not mistaken for a
// recording with nothing to caption.
TEST(CaptionAuthor, TheCopySourceErrorIsPassedOn) {
    EXPECT_THROW(CaptionAuthor::author(recording({1, 3}), motion(0.4, 0.25), options(), FailingCopySource()),
                 std::runtime_error);
}

}  // namespace
}  // namespace klipo
