/*
 * Runs the composition linter over small specs built in memory and pins its findings word for word
 * and in order. The first tests call the static helpers directly: number style, suggestions, edit
 * distance and window overlap. The rest build a spec with makeSpec and makeScene, lint it, and
 * compare the output of lines, which gives each finding as a level letter, a path, a message and,
 * after an arrow, a suggestion. Many tests check a value right at a limit first and then one just
 * past it, so a changed comparison shows up.
 */
#include "core/composition/CompositionLint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/tests/composition/LintTestSupport.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Whole values print as integers, and a negative zero loses its sign. Other values keep three
// significant digits, so 1234.5 becomes 1.23e+03 and 33.333 becomes 33.3. The value 1e20 is whole
// too, yet it takes the exponent form instead of a long row of digits.
TEST(CompositionLintTests, NumberStyleWritesWholeValuesAsIntegersAndTheRestWithThreeDigits) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {2.0, "2"},       {0.017, "0.017"}, {1234.5, "1.23e+03"}, {33.333, "33.3"}, {-4, "-4"},
        {-0.0, "0"},      {1920, "1920"},   {0.35, "0.35"},        {1e20, "1e+20"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(CompositionLint::fmt(c.x), c.text) << c.x;
    EXPECT_EQ(CompositionLint::fmt(std::nan("")), "nan");
}

// The allowance is the larger of 2 and a third of the input's length, rounded down. Letter case
// costs nothing, so "Tap" is at distance 0 from "tap", and the answer quotes the candidate with
// its own spelling.
TEST(CompositionLintTests, DidYouMeanPicksTheFirstClosestCandidateWithinItsAllowance) {
    EXPECT_EQ(CompositionLint::didYouMean("Tap", {"tap", "top"}), "Did you mean \"tap\"?");
    EXPECT_EQ(CompositionLint::didYouMean("abcdef", {"uvwxyz"}), std::nullopt);  // 6 > 6 / 3
    EXPECT_EQ(CompositionLint::didYouMean("x", {}), std::nullopt);
    // Ties keep the earlier candidate; the candidate is named as written.
    EXPECT_EQ(CompositionLint::didYouMean("cat", {"Bat", "hat"}), "Did you mean \"Bat\"?");
    // Short inputs allow 2 edits, long ones a third of their length.
    EXPECT_EQ(CompositionLint::didYouMean("ab", {"xy"}), "Did you mean \"xy\"?");
    // All three letters differ, which makes 3 edits. A third of three is only 1, so the minimum
    // allowance of 2 applies and the candidate is refused.
    EXPECT_EQ(CompositionLint::didYouMean("abc", {"xyz"}), std::nullopt);
    // Both candidates are one edit away, and seven characters allow two. The order of the list
    // decides, so callers get a stable answer only from a stable list.
    EXPECT_EQ(CompositionLint::didYouMean("phone-c", {"phone-a", "phone-b"}), "Did you mean \"phone-a\"?");
    // Non-ASCII text is lower-cased and compared by characters.
    EXPECT_EQ(CompositionLint::didYouMean("ÉCLAIRS", {"Croissant", "e\u0301clair"}), "Did you mean \"e\u0301clair\"?");
    // Accents are not folded away: Ü, ï, ö and é each count as a replacement, and seven characters
    // allow only 7 / 3 = 2.
    EXPECT_EQ(CompositionLint::didYouMean("Ünïcödé", {"unicode"}), std::nullopt);  // 4 edits, allowed 2
}

TEST(CompositionLintTests, EditDistanceCountsUserPerceivedCharacters) {
    EXPECT_EQ(CompositionLint::editDistance("", "abc"), 3u);
    // The three edits are k to s, e to i, and the added g.
    EXPECT_EQ(CompositionLint::editDistance("kitten", "sitting"), 3u);
    // "é" as e + combining acute is one character, replaced by one edit.
    EXPECT_EQ(CompositionLint::editDistance("cafe\u0301", "cafe"), 1u);
    // The thumb and its skin tone modifier are two code points but one visible character, so a
    // single deletion is enough. Counting code points would give 2.
    EXPECT_EQ(CompositionLint::editDistance("👍🏽x", "x"), 1u);
}

// Windows are pairs of start and end, not start and length. Read as lengths, the touching windows
// {1, 2} and {2, 3} would overlap and the count would be 2 instead of 1.
TEST(CompositionLintTests, MaxConcurrentTreatsTouchingWindowsAsSequential) {
    EXPECT_EQ(CompositionLint::maxConcurrent({}), 0);
    // All three windows are open between 1.5 and 2.
    EXPECT_EQ(CompositionLint::maxConcurrent({{0, 2}, {1, 3}, {1.5, 4}}), 3);
    EXPECT_EQ(CompositionLint::maxConcurrent({{0, 1}, {1, 2}, {2, 3}}), 1);
    // The first window ends before it starts and the second has no length, so only {0, 5} counts.
    EXPECT_EQ(CompositionLint::maxConcurrent({{2, 1}, {0, 0}, {0, 5}}), 1);  // empty windows are ignored
}

TEST(CompositionLintTests, OutputRangesIncludeTheirBoundsAndReportInFieldOrder) {
    auto spec = makeSpec({makeScene(4)});
    // Both passes use limits only: the lowest fps with the narrowest and tallest frame, then the
    // highest fps with the widest and lowest one. The tuple lists fps first, while the output
    // braces take it last.
    for (auto [fps, w, h] : {std::tuple{24, 320, 4096}, std::tuple{120, 4096, 320}}) {
        spec.output = {w, h, fps};
        EXPECT_THAT(CompositionLint::lint(spec), IsEmpty());
    }
    // Each value is one step outside its range, two below and one above. The frame rate is
    // reported first even though it comes last in the braces.
    spec.output = {319, 4097, 23};
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("E output.fps: fps 23 out of range (24…120).",
                            "E output.widthPx: widthPx 319 out of range (320…4096).",
                            "E output.heightPx: heightPx 4097 out of range (320…4096)."));
    spec.output = {1920, 1080, 121};
    EXPECT_THAT(lines(CompositionLint::lint(spec)), ElementsAre("E output.fps: fps 121 out of range (24…120)."));
}

TEST(CompositionLintTests, EmptyDocumentGetsTheSceneCountFinding) {
    // A default spec gets this one finding only, so its default output values have to lie within
    // the ranges.
    EXPECT_THAT(lines(CompositionLint::lint(CompositionSpec{})),
                ElementsAre("E scenes: A composition needs at least one scene."));
}

TEST(CompositionLintTests, SceneLengthRules) {
    // Exactly 30 s passes, because the warning is for scenes longer than 30 s.
    EXPECT_THAT(CompositionLint::lint(makeSpec({makeScene(30)})), IsEmpty());
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({makeScene(30.5, "intro")}))),
                ElementsAre("W scenes[0].durationSec: intro runs 30.5s — scenes over 30s usually want a cut "
                            "(\"let time solve layout\")."));
    // A scene without a name is called by its index in messages, here scene-0.
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({makeScene(0)}))),
                ElementsAre("E scenes[0].durationSec: scene-0: durationSec must be > 0."));
}

TEST(CompositionLintTests, TransitionRules) {
    // Lengths 2 and 4 with a 3 s overlap.
    auto spec = makeSpec({makeScene(2), makeScene(4)});
    // The overlap is held against the shorter neighbour: 3 s fits into the second scene's 4 s but
    // not into the first one's 2 s.
    spec.scenes[0].transition = transition(TransitionStyle::fade, 3);
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("E scenes[0].transition.durationSec: Transition (3s) is longer than the shorter adjacent "
                            "scene (2s) — both scenes must outlive the overlap."));

    // A beat length stands in for a missing second length.
    spec.scenes[0].transition = transition(TransitionStyle::fade, 0, 2.0);
    // Only the error about a missing length has to be gone. The check looks for that phrase alone,
    // so other findings may appear.
    auto found = lines(CompositionLint::lint(spec));
    EXPECT_THAT(found, ::testing::Not(::testing::Contains(::testing::HasSubstr("is required"))));
    spec.scenes[0].transition = transition(TransitionStyle::fade, 0);
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("E scenes[0].transition.durationSec: Transition durationSec (or durationBeats on a music "
                            "grid) is required and must be > 0 (the tempo decision is always explicit)."));

    // Flip and a bouncy spring warn, in that order.
    spec.scenes[0].transition = transition(TransitionStyle::flip, 0.5, std::nullopt, TimingCurve::spring(0.4, 0.5));
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("W scenes[0].transition: flip has no 2-D presentation — it renders as a wipe here.",
                            "W scenes[0].transition.curve: Bouncy transition timing (damping 0.5) — counts as the "
                            "scene's one accent."));

    // On the last scene only the last-scene error, however wrong the transition is.
    auto last = makeSpec({makeScene(2, "outro")});
    // In a scene with a successor, the zero length, the flip style and the 0.2 damping would each
    // be reported. Here the missing next scene replaces all of them, so the reader gets one cause
    // and no follow-up noise.
    last.scenes[0].transition = transition(TransitionStyle::flip, 0, std::nullopt, TimingCurve::spring(0.4, 0.2));
    EXPECT_THAT(lines(CompositionLint::lint(last)),
                ElementsAre("E scenes[0].transition: outro is the last scene — a transition needs a next scene to "
                            "join."));
}

TEST(CompositionLintTests, AccentTransitionsAreCountedPerComposition) {
    // Three scenes are needed because a transition on the last scene is an error of its own. One
    // ripple is accepted, and the second one brings the warning.
    auto spec = makeSpec({makeScene(3), makeScene(3), makeScene(3)});
    spec.scenes[0].transition = transition(TransitionStyle::ripple, 0.5);
    EXPECT_THAT(CompositionLint::lint(spec), IsEmpty());
    spec.scenes[1].transition = transition(TransitionStyle::ripple, 0.5);
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("W scenes: 2 accent transitions (dreamyZoom/crosswarp/ripple) — one accent per "
                            "composition."));
}

TEST(CompositionLintTests, TotalLengthWarning) {
    // Each scene stays below the 30 s scene limit, so only the sum of 4 × 25 = 100 s is left to
    // report.
    std::vector<CompositionScene> scenes(4, makeScene(25));
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec(scenes))),
                ElementsAre("W scenes: Total runs 100s — teasers read best under 60–90s."));
}

TEST(CompositionLintTests, TextWindowsOverlapMoreThanTwice) {
    auto scene = makeScene(5, "intro");
    // The numbers are start and length, giving the windows 0–2, 1–3 and 1.5–4. All three texts
    // show between 1.5 and 2, one more than the two that are accepted.
    scene.layers = {textLayer("One", 0, 2), textLayer("Two", 1, 2), textLayer("Three", 1.5, 2.5)};
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({scene}))),
                ElementsAre("W scenes[0].layers: intro shows >2 text layers at once — give each message its own "
                            "moment."));
    scene.layers = {textLayer("One", 0, 1), textLayer("Two", 1, 1), textLayer("Three", 2, 1)};
    EXPECT_THAT(CompositionLint::lint(makeSpec({scene})), IsEmpty());
}

TEST(CompositionLintTests, FullBleedVideoAndDeviceCompeteForFocus) {
    auto scene = makeScene(4);
    CompositionLayer video;
    VideoContent content;
    content.clip.path = "b-roll.mov";
    // A video confined to a rect does not count as focal. Without the rect it fills the frame and
    // competes with the device, which the second half of the test shows.
    content.rect = NormalizedRect{0, 0, 0.5, 0.5};
    video.content.value = content;
    scene.layers = {deviceLayer("phone"), video};
    EXPECT_THAT(CompositionLint::lint(makeSpec({scene})), IsEmpty());

    std::get<VideoContent>(scene.layers[1].content.value).rect.reset();
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({scene}))),
                ElementsAre("W scenes[0].layers: scene-0 has two focal layers (device/full-bleed video) at once — "
                            "one focal point per frame."));
}

TEST(CompositionLintTests, ThreeDimensionalPosesMustFitTheLayerWindow) {
    auto scene = makeScene(6);
    auto layer = deviceLayer("phone", "run.mov", 1);
    layer.durationSec = 4;
    device(layer).scene3D.emplace();
    // Pose times count from the layer's start. The last one is half a millisecond past the 4 s
    // window and still passes, so the check has a small tolerance, while 4.01 is beyond it. The
    // layer starts at 1 s, so on the scene clock the window would end at 5 and 4.01 would go
    // unnoticed.
    device(layer).scene3D->poseTrack = {{0, {}}, {4.0005, {}}};
    scene.layers = {layer};
    EXPECT_THAT(CompositionLint::lint(makeSpec({scene})), IsEmpty());

    device(scene.layers[0]).scene3D->poseTrack[1].tSec = 4.01;
    // The copy brings its own pose finding and also makes two 3D layers and two focal layers.
    // Findings for single layers come before those for the whole scene.
    scene.layers.push_back(scene.layers[0]);
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({scene}))),
                ElementsAre("W scenes[0].layers[0].device.scene3D.poseTrack: Last pose keyframe at 4.01s is past the "
                            "layer's 4s window — scene3D pose times are LAYER-LOCAL (0 = the layer's start), not the "
                            "reel clock.",
                            "W scenes[0].layers[1].device.scene3D.poseTrack: Last pose keyframe at 4.01s is past the "
                            "layer's 4s window — scene3D pose times are LAYER-LOCAL (0 = the layer's start), not the "
                            "reel clock.",
                            "W scenes[0].layers: scene-0 has 2 3D device layers — each one is a full RealityKit "
                            "render per frame; expect roughly 2× frame cost.",
                            "W scenes[0].layers: scene-0 has two focal layers (device/full-bleed video) at once — "
                            "one focal point per frame."));
}

TEST(CompositionLintTests, BouncySpringsOfTracksAndPhasesAddUpPerScene) {
    auto scene = makeScene(4, "hook");
    auto layer = shapeLayer();
    auto bouncyKey = key(1, 1);
    bouncyKey.ease = TimingCurve::spring(0.3, 0.5);
    layer.tracks = {track(AnimProperty::x, {key(0), bouncyKey})};
    scene.layers = {layer};
    EXPECT_THAT(CompositionLint::lint(makeSpec({scene})), IsEmpty());

    KineticPhase enter;
    // The second spring argument is the damping, and 0.69 is just below the 0.7 limit. Together
    // with the keyframe's spring this makes two. One alone is the scene's allowed accent and
    // passes.
    enter.curve = TimingCurve::spring(0.3, 0.69);
    scene.layers[0].enter = enter;
    EXPECT_THAT(lines(CompositionLint::lint(makeSpec({scene}))),
                ElementsAre("W scenes[0]: hook has 2 bouncy springs (damping < 0.7) — one accent per scene, damping "
                            "≥ 0.8 elsewhere."));
}

TEST(CompositionLintTests, CueRules) {
    auto spec = makeSpec({makeScene(11)});
    spec.audio.emplace();
    // Two of the five cues pass: a name that looks like an audio file needs no catalog entry, and
    // a cue at exactly 11 s is at the end, not past it. "whooosh" is one edit from a catalog name,
    // while "xyz" is too far from all three to get a suggestion.
    spec.audio->cues = {SoundCue(12.5, "whoosh", 1), SoundCue(1, "whooosh", 1), SoundCue(2, "sfx/boom.wav", 1),
                        SoundCue(3, "xyz", 1), SoundCue(11, "ding", 1)};
    spec.audio->music = MusicBed{};
    EXPECT_THAT(
        lines(CompositionLint::lint(spec)),
        ElementsAre("E audio.cues[0]: Cue at 12.5s is past the composition end (11s).",
                    "W audio.cues[1]: Sound \"whooosh\" is neither a catalog name (whoosh, whip, ding) nor an "
                    "audio-file path — it will be skipped. → Did you mean \"whoosh\"?",
                    "W audio.cues[3]: Sound \"xyz\" is neither a catalog name (whoosh, whip, ding) nor an "
                    "audio-file path — it will be skipped.",
                    "E audio.music.path: Music bed has an empty path."));
}

// Five scenes of 0.72 s end at 3.6 s though their lengths add up to a
// rounding below it: a cue there is at the end, not past it.
TEST(CompositionLintTests, CueAtTheEndOfScenesThatAddUpWithRoundingIsNotPastIt) {
    auto spec = makeSpec(std::vector<CompositionScene>(5, makeScene(0.72)));
    spec.audio.emplace();
    spec.audio->cues = {SoundCue(3.6, "ding", 1), SoundCue(3.61, "ding", 1)};
    // Only the lines about cues past the end are collected, so findings of other rules on this
    // spec cannot disturb the comparison.
    std::vector<std::string> past;
    for (const std::string& l : lines(CompositionLint::lint(spec)))
        if (l.find("past the composition end") != std::string::npos) past.push_back(l);
    EXPECT_THAT(past, ElementsAre("E audio.cues[1]: Cue at 3.61s is past the composition end (3.6s)."));
}

TEST(CompositionLintTests, FindingLevelsHaveTheirRawValues) {
    using Level = CompositionLint::Level;
    EXPECT_EQ(CompositionLint::Finding::rawValue(Level::warning), "warning");
    EXPECT_EQ(CompositionLint::Finding::levelFromRawValue("error"), Level::error);
    // Level names are matched with their exact case, and an unknown one gives no value instead of
    // a default level.
    EXPECT_EQ(CompositionLint::Finding::levelFromRawValue("Error"), std::nullopt);
    const CompositionLint::Finding f(Level::warning, "scenes", "m");
    EXPECT_EQ(f.suggestion, std::nullopt);
}

}  // namespace
}  // namespace klipo
