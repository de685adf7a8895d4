/*
 * Exercises the whole effects document: reading it with defaults, writing it without redundant
 * keys, and changing it through operations that keep it consistent. Transitions and device
 * placement live both in the document and in its device scene, and much of the testing is about
 * keeping those two copies in agreement. Reading derives absent values from the scene, writing
 * drops what reading would derive again, and the two setters repair their input before mirroring
 * it into the scene. Fixtures supply the larger documents, and small helpers build variations of
 * them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/effects/EffectsSpec.hpp"
#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"

namespace klipo {
namespace {

// KLIPO_FIXTURES_DIR has to be defined by the build as a path string without a trailing slash
// being required, since the separator is added here.
std::string fixture(const std::string& name) { return readFile(std::string(KLIPO_FIXTURES_DIR) + "/effects/" + name); }

// The fixture with extra top-level keys spliced in after its opening brace.
std::string fixtureWith(const std::string& name, const std::string& members) {
    std::string text = fixture(name);
    // The trailing comma means the fixture must already hold at least one member. For example,
    // adding "b": 2 to {"a": 1} gives {"b": 2,"a": 1}. The added key should not already be in the
    // fixture, or the document would hold it twice.
    return text.insert(text.find('{') + 1, members + ",");
}

// Relies on the writer's layout: a line break and exactly two spaces precede a top-level key. The
// same name deeper in the document has more indentation and does not match.
bool hasKey(const std::string& json, const std::string& key) {
    return json.find("\n  \"" + key + "\":") != std::string::npos;
}

ScreenTransition transition(double at, double reveal, TransitionStyle style,
                            std::optional<TransitionTimingSpec> timing = std::nullopt) {
    ScreenTransition t;
    t.atSec = at;
    t.revealSec = reveal;
    t.style = style;
    t.timing = timing;
    return t;
}

TEST(EffectsSpec, MinimalDocumentReadsEveryDefault) {
    EffectsSpec spec = decode<EffectsSpec>(fixture("minimal.json"));
    EXPECT_EQ(spec.schemaVersion, 3);
    EXPECT_EQ(spec.output, (EffectsOutput{1080, 1920, 30, OutputConfig::Aspect::vertical}));
    EXPECT_EQ(spec.background, Background::standard());
    EXPECT_TRUE(spec.cameraTrack.empty());
    EXPECT_EQ(spec.motion, MotionModel::spring(MotionSpring{0.45, 0.62, 1.0}));
    EXPECT_TRUE(spec.cuts.empty());
    EXPECT_TRUE(spec.retimeTrack.empty());
    EXPECT_FALSE(spec.narration || spec.brand || spec.deviceScene || spec.devicePlacement || spec.cutDressing ||
                 spec.sideCaptions);
    EXPECT_TRUE(spec.titleCards.empty() && spec.transitions.empty() && spec.soundCues.empty());

    // A default document is the one new projects start from, at version 4.
    EXPECT_EQ(EffectsSpec().schemaVersion, 4);
}

TEST(EffectsSpec, ReadingFailsWholeOnAMissingOutputOrAWrongType) {
    // One bad part rejects the document instead of being replaced by a default. The cases include
    // an output without fps, a fractional schema version, an object where the cuts list belongs,
    // and a camera keyframe without a scale.
    for (const char* bad : {"{}", R"({"output": null})", R"({"output": {"widthPx": 1080, "heightPx": 1920}})",
                            R"({"schemaVersion": 4.5, "output": {"widthPx": 1, "heightPx": 1, "fps": 1}})",
                            R"({"output": {"widthPx": 1, "heightPx": 1, "fps": 1}, "cuts": {}})",
                            R"({"output": {"widthPx": 1, "heightPx": 1, "fps": 1},
                                "cameraTrack": [{"tSec": 0, "centerPx": {"x": 0, "y": 0}, "easing": "linear"}]})"})
        EXPECT_THROW(decode<EffectsSpec>(bad), DecodingError) << bad;
}

TEST(EffectsSpec, AbsentTransitionsAndPlacementComeFromTheScene) {
    EffectsSpec spec = decode<EffectsSpec>(fixture("scene-flips.json"));
    ASSERT_EQ(spec.transitions.size(), 2u);
    // Derived windows are taken as the scene has them: this one lasts 0.05 seconds, although
    // setTransitions would stretch it to 0.1. Reading does not run that repair.
    EXPECT_EQ(spec.transitions[0], transition(2.0, 2.05, TransitionStyle::flip));
    EXPECT_EQ(spec.transitions[1], transition(5.0, 5.6, TransitionStyle::flip));
    ASSERT_TRUE(spec.devicePlacement);
    EXPECT_EQ(spec.devicePlacement->track, spec.deviceScene->placementTrack);
    EXPECT_EQ(spec.devicePlacement->responseSec, 0.001);
    EXPECT_EQ(spec.devicePlacement->damping, 0.7);

    // Present values, even empty ones, are used unchanged.
    EffectsSpec explicitEmpty = decode<EffectsSpec>(fixtureWith("scene-flips.json", R"("transitions": [])"));
    EXPECT_TRUE(explicitEmpty.transitions.empty());
    // Null counts as absent, so the scene's two flips are used, whereas the empty list above was a
    // real value.
    EffectsSpec nullTransitions = decode<EffectsSpec>(fixtureWith("scene-flips.json", R"("transitions": null)"));
    EXPECT_EQ(nullTransitions.transitions.size(), 2u);
    EffectsSpec ownPlacement = decode<EffectsSpec>(fixtureWith(
        "scene-flips.json", R"("devicePlacement": {"track": [{"tSec": 5}, {"tSec": 1}], "responseSec": 0.4})"));
    EXPECT_EQ(ownPlacement.devicePlacement->track.front().tSec, 5);  // not re-sorted

    // An enabled scene is not enough to derive a placement; without a placement track in it the
    // field stays empty.
    EffectsSpec noSceneTrack = decode<EffectsSpec>(fixtureWith("minimal.json", R"("deviceScene": {"enabled": true})"));
    EXPECT_FALSE(noSceneTrack.devicePlacement);
}

TEST(EffectsSpec, ConstructorDerivesLikeReading) {
    EffectsSpec read = decode<EffectsSpec>(fixture("scene-flips.json"));
    // The arguments are positional, with transitions in twelfth place. Here an empty transitions
    // list is filled from the scene, whereas an explicit empty list in JSON stays empty.
    EffectsSpec built(4, read.output, Background::standard(), {}, MotionModel(), {}, {}, std::nullopt, std::nullopt,
                      read.deviceScene, {}, {}, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(built.transitions, read.transitions);
    EXPECT_EQ(built.devicePlacement, read.devicePlacement);

    std::vector<ScreenTransition> own = {transition(1, 1.5, TransitionStyle::fade)};
    EffectsSpec keeps(4, read.output, Background::standard(), {}, MotionModel(), {}, {}, std::nullopt, std::nullopt,
                      read.deviceScene, {}, own, std::nullopt, {}, std::nullopt, std::nullopt);
    // A non-empty list passed by the caller is kept and is not replaced by the scene's flips.
    EXPECT_EQ(keeps.transitions, own);
}

TEST(EffectsSpec, WritingLeavesOutWhatReadingWouldDerive) {
    EffectsSpec spec = decode<EffectsSpec>(fixture("scene-flips.json"));
    std::string written = encodedJSON(spec);
    // Both values equal what the scene yields, so storing them would add a second copy that could
    // drift from the first.
    EXPECT_FALSE(hasKey(written, "transitions"));
    EXPECT_FALSE(hasKey(written, "devicePlacement"));
    EXPECT_EQ(decode<EffectsSpec>(written), spec);

    // Emptied transitions with flips still in the scene read back as the mirror.
    EffectsSpec emptied = spec;
    emptied.transitions.clear();
    EXPECT_EQ(decode<EffectsSpec>(encodedJSON(emptied)).transitions, spec.transitions);

    // No placement, or an empty one, reads back as the scene's placement.
    EffectsSpec noPlacement = spec;
    noPlacement.devicePlacement.reset();
    EXPECT_FALSE(hasKey(encodedJSON(noPlacement), "devicePlacement"));
    EXPECT_EQ(decode<EffectsSpec>(encodedJSON(noPlacement)).devicePlacement, spec.devicePlacement);
    // The minimal document has nothing to derive a placement from, so dropping the empty one makes
    // it read back as no placement at all.
    EffectsSpec emptyPlacement = decode<EffectsSpec>(fixture("minimal.json"));
    emptyPlacement.devicePlacement = DevicePlacementSpec();
    EXPECT_FALSE(hasKey(encodedJSON(emptyPlacement), "devicePlacement"));
    EXPECT_FALSE(decode<EffectsSpec>(encodedJSON(emptyPlacement)).devicePlacement);

    // A placement that differs from the scene's is written.
    EffectsSpec changed = spec;
    // One differing field is enough: damping was 0.7 from the scene, and 0.5 would be lost if the
    // key were left out.
    changed.devicePlacement->damping = 0.5;
    EXPECT_TRUE(hasKey(encodedJSON(changed), "devicePlacement"));
    EXPECT_EQ(decode<EffectsSpec>(encodedJSON(changed)), changed);
}

TEST(EffectsSpec, ListsAlwaysOrNeverWrittenEmpty) {
    std::string minimal = encodedJSON(decode<EffectsSpec>(fixture("minimal.json")));
    // These keys appear even when their value is empty or a default, so a reader of the file can
    // count on them. The second group is left out when there is nothing to store.
    for (const char* key : {"schemaVersion", "output", "background", "cameraTrack", "motion", "cuts", "retimeTrack"})
        EXPECT_TRUE(hasKey(minimal, key)) << key;
    EXPECT_NE(minimal.find("\"cameraTrack\": []"), std::string::npos);
    for (const char* key : {"titleCards", "transitions", "soundCues", "narration", "brand", "deviceScene",
                            "devicePlacement", "cutDressing", "sideCaptions"})
        EXPECT_FALSE(hasKey(minimal, key)) << key;
    EXPECT_NE(minimal.find("\"schemaVersion\": 3"), std::string::npos);
}

TEST(EffectsSpec, FullDocumentRoundTripsThroughAnAtomicFile) {
    EffectsSpec spec = decode<EffectsSpec>(fixture("full.json"));
    EXPECT_EQ(spec.schemaVersion, 7);
    EXPECT_EQ(spec.cameraTrack.size(), 2u);
    EXPECT_FALSE(spec.motion.isSpring());
    EXPECT_EQ(spec.narration->captions.size(), 2u);
    EXPECT_EQ(spec.titleCards.size(), 1u);
    EXPECT_EQ(spec.soundCues.size(), 1u);
    EXPECT_EQ(spec.cutDressing->style, CutDressing::Style::lightLeak);
    EXPECT_EQ(spec.sideCaptions, SideCaptionSettings(true, 3, false));

    // The process id keeps test processes running at the same time from sharing a folder and
    // deleting each other's file.
    auto folder = std::filesystem::temp_directory_path() / ("effects-spec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto path = folder / "effects.json";
    writeJSON(spec, path);
    std::string written = readFile(path);
    EXPECT_NE(written.find("\"/frames/phone.png\""), std::string::npos);  // slashes unescaped
    EXPECT_EQ(decodeFromFile<EffectsSpec>(path), spec);
    // Equal values alone would not show a change in key order or number formatting, so the text of
    // a second writing is compared too.
    EXPECT_EQ(encodedJSON(decodeFromFile<EffectsSpec>(path)), written);
    std::filesystem::remove_all(folder);
}

TEST(EffectsSpecOperations, TransitionWindowsAreRepaired) {
    using Kind = TransitionTimingSpec::Kind;
    // Neither timing gives a response or damping, so the defaults apply. With them a spring needs
    // about 0.527 seconds, which moves a window starting at 3 to end at 3.527.
    const TransitionTimingSpec spring(Kind::spring, std::nullopt, std::nullopt);
    const TransitionTimingSpec linear(Kind::linear, std::nullopt, std::nullopt);
    // A window is first lengthened to its spring's settling time or to 0.1 seconds, then cut at
    // the next start. The cut wins: 3.527 becomes 3.3 when another transition starts there, and
    // 1.1 becomes 1.05. Zero damping still gives a finite end, 8.4325, and the next start at 20 is
    // too late to cap it. A window already long enough, such as 2 to 4, is unchanged.
    struct Case {
        const char* name;
        std::vector<ScreenTransition> given;
        std::vector<double> reveals;
    } cases[] = {
        {"spring settles", {transition(3, 3.2, TransitionStyle::flip, spring)}, {3.527}},
        {"capped by the next start",
         {transition(3, 3.2, TransitionStyle::flip, spring), transition(3.3, 3.4, TransitionStyle::wipe)},
         {3.3, 3.4}},
        {"linear floor", {transition(1, 1.02, TransitionStyle::wipe, linear)}, {1.1}},
        {"floor capped",
         {transition(1, 1.02, TransitionStyle::wipe, linear), transition(1.05, 1.2, TransitionStyle::fade)},
         {1.05, 1.2}},
        {"tiny response",
         {transition(0, 0.01, TransitionStyle::fade, TransitionTimingSpec(Kind::spring, 0.01, 0.8))},
         {0.1}},
        {"zero damping",
         {transition(0, 0.01, TransitionStyle::fade, TransitionTimingSpec(Kind::spring, 0.5, 0)),
          transition(20, 20.5, TransitionStyle::fade)},
         {8.4325, 20.5}},
        {"long windows stay", {transition(2, 4, TransitionStyle::push, spring)}, {4}},
    };
    for (const Case& c : cases) {
        EffectsSpec spec;
        spec.setTransitions(c.given);
        // A fatal check, because the loop below indexes the transitions by the number of expected
        // ends.
        ASSERT_EQ(spec.transitions.size(), c.reveals.size()) << c.name;
        for (std::size_t i = 0; i < c.reveals.size(); ++i)
            EXPECT_NEAR(spec.transitions[i].revealSec, c.reveals[i], 1e-4) << c.name << " " << i;
    }

    // Equal starts keep their order; the first window closes at once.
    EffectsSpec tied;
    tied.setTransitions({transition(2, 2.5, TransitionStyle::wipe), transition(2, 2.5, TransitionStyle::fade)});
    EXPECT_EQ(tied.transitions[0].style, TransitionStyle::wipe);
    // The next start is also 2, so the cap leaves a zero-length window in spite of the 0.1 second
    // minimum.
    EXPECT_EQ(tied.transitions[0].revealSec, 2.0);
    EXPECT_EQ(tied.transitions[1].style, TransitionStyle::fade);

    // A start that is not a number sorts last rather than breaking the sort.
    EffectsSpec odd;
    odd.setTransitions({transition(std::nan(""), 1, TransitionStyle::fade), transition(4, 4.5, TransitionStyle::wipe),
                        transition(1, 1.5, TransitionStyle::push)});
    EXPECT_EQ(odd.transitions[0].style, TransitionStyle::push);
    EXPECT_EQ(odd.transitions[1].style, TransitionStyle::wipe);
    EXPECT_EQ(odd.transitions[2].style, TransitionStyle::fade);
}

TEST(EffectsSpecOperations, FlipsAreMirroredIntoTheScene) {
    EffectsSpec spec;
    DeviceScene scene;
    scene.tiltDegrees = {-8, 12, 0};
    scene.poseResponseSec = 0.6;
    spec.deviceScene = scene;
    // Given out of order on purpose: the setter sorts by start before it repairs the ends, since
    // the cap depends on the neighbour that follows.
    spec.setTransitions({transition(5, 5.05, TransitionStyle::wipe), transition(2, 2.02, TransitionStyle::flip)});

    ASSERT_EQ(spec.transitions.size(), 2u);
    EXPECT_EQ(spec.transitions[0], transition(2.0, 2.1, TransitionStyle::flip));
    EXPECT_EQ(spec.transitions[1], transition(5.0, 5.1, TransitionStyle::wipe));
    // The scene receives the repaired window, ending at 2.1, not the 2.02 that was passed in.
    EXPECT_EQ(spec.deviceScene->flips, (std::vector<CardFlip>{{2.0, 2.1}}));
    // The pose track opens with the scene's own tilt at time 0 and adds a pose at the flip's
    // start. That pose is one full turn further on the second axis, 12 + 360 = 372, so the device
    // ends up looking the same after it has spun. The wipe adds no pose.
    ASSERT_EQ(spec.deviceScene->poseTrack.size(), 2u);
    EXPECT_EQ(spec.deviceScene->poseTrack[0].tSec, 0);
    EXPECT_EQ(spec.deviceScene->poseTrack[0].tiltDegrees, (Vector3{-8, 12, 0}));
    EXPECT_EQ(spec.deviceScene->poseTrack[1].tSec, 2.0);
    EXPECT_EQ(spec.deviceScene->poseTrack[1].tiltDegrees, (Vector3{-8, 372, 0}));
    EXPECT_EQ(spec.deviceScene->poseResponseSec, 0.6);

    // Idempotent; and without flips the scene's flips and poses empty out.
    EffectsSpec again = spec;
    // Poses are rebuilt from the scene's tilt, not from the previous track; otherwise a second
    // call could turn 372 into 732.
    again.setTransitions(spec.transitions);
    EXPECT_EQ(again, spec);
    spec.setTransitions({transition(1, 2, TransitionStyle::fade)});
    EXPECT_TRUE(spec.deviceScene->flips.empty());
    EXPECT_TRUE(spec.deviceScene->poseTrack.empty());

    EffectsSpec sceneless;
    // With no scene to mirror into, the flip is still stored and no scene is created for it.
    sceneless.setTransitions({transition(1, 1, TransitionStyle::flip)});
    EXPECT_FALSE(sceneless.deviceScene);
    EXPECT_EQ(sceneless.transitions.size(), 1u);
}

TEST(EffectsSpecOperations, PlacementIsSortedFlooredAndMirrored) {
    EffectsSpec spec;
    spec.deviceScene = DeviceScene();
    // The track is given in reverse time order and with a response of 0, so that both repairs
    // show: sorting by time and raising the response to 0.001. Damping passes through as given,
    // and the scene must receive the repaired values.
    DevicePlacementSpec given;
    given.track = {{3, {0.1, 0}, 1, "park-left"}, {1, {0, 0}, 1, "center"}};
    given.responseSec = 0;
    given.damping = 0.6;
    spec.setDevicePlacement(given);

    ASSERT_TRUE(spec.devicePlacement);
    EXPECT_EQ(spec.devicePlacement->track[0].tSec, 1);
    EXPECT_EQ(spec.devicePlacement->track[1].tSec, 3);
    EXPECT_EQ(spec.devicePlacement->responseSec, 0.001);
    EXPECT_EQ(spec.devicePlacement->damping, 0.6);
    EXPECT_EQ(spec.deviceScene->placementTrack, spec.devicePlacement->track);
    EXPECT_EQ(spec.deviceScene->placementResponseSec, 0.001);
    EXPECT_EQ(spec.deviceScene->placementDamping, 0.6);
    EXPECT_FALSE(hasKey(encodedJSON(spec), "devicePlacement"));  // derivable from the scene

    // No placement and a placement with an empty track both mean removal. Clearing also puts the
    // scene's response and damping at 0.9 and 0.85, so the earlier 0.001 and 0.6 do not linger.
    // Each round works on a fresh copy that still has a placement to clear.
    for (std::optional<DevicePlacementSpec> none : {std::optional<DevicePlacementSpec>(),
                                                    std::optional<DevicePlacementSpec>(DevicePlacementSpec())}) {
        EffectsSpec cleared = spec;
        cleared.setDevicePlacement(none);
        EXPECT_FALSE(cleared.devicePlacement);
        EXPECT_TRUE(cleared.deviceScene->placementTrack.empty());
        EXPECT_EQ(cleared.deviceScene->placementResponseSec, 0.9);
        EXPECT_EQ(cleared.deviceScene->placementDamping, 0.85);
    }
}

}  // namespace
}  // namespace klipo
