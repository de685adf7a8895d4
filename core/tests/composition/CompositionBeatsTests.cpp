/*
 * Checks the step that turns times given in beats into seconds. The music bed supplies a grid of
 * tempo and first beat; resolve() uses it to fill in scene lengths, transitions, layer windows,
 * keyframes and cues, and returns the converted document with its findings. Scene lengths and
 * transition overlaps have to be settled first, because they fix the scene starts from which layer
 * times are counted. placement() yields the findings scene by scene, and containsBeatRefs() tells
 * whether there is anything to convert.
 */
#include "core/composition/CompositionBeats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/tests/composition/AllocationCounting.hpp"
#include "core/tests/composition/LintTestSupport.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds one scene that is 8 beats long and has no length in seconds, so at 120 bpm it must
// resolve to 4 s. Passing nullopt skips setMusic altogether, which differs from a music bed whose
// tempo is unusable.
CompositionSpec withBeatScene(std::optional<double> bpm) {
    auto scene = makeScene(0);
    scene.durationBeats = 8;
    auto spec = makeSpec({scene});
    if (bpm) setMusic(spec, bpm);
    return spec;
}

TEST(CompositionBeatsTests, WithoutAPositiveTempoTheDocumentIsUntouched) {
    auto noAudio = withBeatScene(std::nullopt);
    auto noMusic = noAudio;
    // Audio that is present but holds no music is a separate case from no audio at all.
    noMusic.audio.emplace();
    for (const auto& spec : {noAudio, noMusic, withBeatScene(0), withBeatScene(-120)}) {
        auto [out, findings] = CompositionBeats::resolve(spec);
        EXPECT_EQ(out, spec);
        EXPECT_THAT(findings, IsEmpty());
    }
    // A tempo but nothing in beats: unchanged as well.
    auto plain = makeSpec({makeScene(3)});
    setMusic(plain, 120);
    EXPECT_FALSE(CompositionBeats::containsBeatRefs(plain));
    EXPECT_EQ(CompositionBeats::resolve(plain).spec, plain);
}

TEST(CompositionBeatsTests, GridComesFromTheMusicBed) {
    auto spec = makeSpec({});
    // The first beat is at 0.5 and the bed starts at 2.0, so beat 0 falls at 0.5 - 2.0 = -1.5 s.
    // At 120 bpm a beat lasts 0.5 s, which puts beat 1 at -1.0 s.
    setMusic(spec, 120, 0.5, 2.0);
    EXPECT_EQ(CompositionBeats::grid(spec), BeatGrid(120, -1.5));
    EXPECT_DOUBLE_EQ(CompositionBeats::time(BeatGrid(120, -1.5), 1), -1.0);
    // A tempo below 1, or one that is not a number, counts as 1.
    EXPECT_DOUBLE_EQ(CompositionBeats::time(BeatGrid(0.5, 0), 2), 120);
    // NaN becomes 1 bpm, or 60 s a beat: 1 + 2 × 60 = 121.
    EXPECT_DOUBLE_EQ(CompositionBeats::time(BeatGrid(std::nan(""), 1), 2), 121);
}

TEST(CompositionBeatsTests, SceneLengthWithBothAuthoritiesTakesTheBeatsAndSaysSo) {
    auto spec = withBeatScene(120);
    spec.scenes[0].id = "intro";
    spec.scenes[0].durationSec = 3;
    auto [out, findings] = CompositionBeats::resolve(spec);
    // The conflict is reported, yet the document is still converted: 8 beats × 0.5 s = 4 s
    // replaces the 3 s, and the beat field is cleared so that one authority remains.
    EXPECT_EQ(out.scenes[0].durationSec, 4);
    EXPECT_FALSE(out.scenes[0].durationBeats);
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].durationBeats: intro: durationSec (3.00) and durationBeats "
                                             "(8.00 = 4.00s) both set — pick one duration authority."));

    // A durationSec of 0 counts as not set, so there is no conflict to report.
    spec.scenes[0].durationSec = 0;
    auto silent = CompositionBeats::resolve(spec);
    EXPECT_EQ(silent.spec.scenes[0].durationSec, 4);
    EXPECT_THAT(silent.findings, IsEmpty());

    // A tempo of 0.5 counts as 1: a beat lasts 60 s.
    spec.audio->music->bpm = 0.5;
    spec.scenes[0].durationBeats = 1;
    EXPECT_EQ(CompositionBeats::resolve(spec).spec.scenes[0].durationSec, 60);
}

TEST(CompositionBeatsTests, DeviceMotionLongerThanTheBeatLengthWarns) {
    // Each case gives a scene length in beats for a motion that ends at 5 s. The second resolves
    // to 9.8 × 0.5 = 4.9 s, 0.1 s short and so beyond the tolerance; the advice of 10 beats is the
    // motion's 5 s divided by 0.5 s.
    struct Case {
        double beats;  // at 120 bpm
        std::vector<std::string> expected;
    } cases[] = {
        {9.92, {}},  // 4.96 s: within 0.05 s of the motion's 5.0 s
        {9.8,
         {"W scenes[0].durationBeats: scene-0: the device motion runs to 5.00s but durationBeats: 9.80 resolves to "
          "4.90s — the tail will be cut. → Use durationBeats: 10 to fit it."}},
    };
    for (const auto& c : cases) {
        auto spec = withBeatScene(120);
        auto phone = deviceLayer("phone");
        device(phone).placement.emplace();
        // The last keyframe's time is what counts as the end of the motion.
        device(phone).placement->track = {DevicePlacementKeyframe(0, {}, 1), DevicePlacementKeyframe(5, {}, 1)};
        spec.scenes[0].layers = {phone};
        spec.scenes[0].durationBeats = c.beats;
        EXPECT_EQ(lines(CompositionBeats::resolve(spec).findings), c.expected) << c.beats;
    }
}

TEST(CompositionBeatsTests, TransitionBeatsOverlapTheNextSceneStart) {
    auto first = makeScene(4);
    // No seconds, 2 beats: 1 s at 120 bpm. The transition must be converted before scene starts
    // are summed, or the next scene would seem to start at 4 s and its layer at 0 instead of 1.
    first.transition = transition(TransitionStyle::fade, 0, 2.0);
    auto second = makeScene(4);
    auto layer = shapeLayer();
    layer.fromBeat = 8;  // 4 s on the global clock; the second scene starts at 4 − 1 = 3
    second.layers = {layer};
    auto spec = makeSpec({first, second});
    setMusic(spec, 120);
    auto [out, findings] = CompositionBeats::resolve(spec);
    EXPECT_THAT(findings, IsEmpty());
    EXPECT_EQ(out.scenes[0].transition->durationSec, 1);
    EXPECT_FALSE(out.scenes[0].transition->durationBeats);
    EXPECT_EQ(out.scenes[1].layers[0].fromSec, 1);
    EXPECT_FALSE(out.scenes[1].layers[0].fromBeat);

    // As with scene lengths, a non-zero durationSec beside the beats is a conflict.
    spec.scenes[0].transition->durationSec = 0.5;
    EXPECT_THAT(lines(CompositionBeats::resolve(spec).findings),
                ElementsAre("E scenes[0].transition.durationBeats: durationSec (0.50) and durationBeats (2.00) both "
                            "set — pick one duration authority."));
}

TEST(CompositionBeatsTests, LayerBoundsSnapToTheSceneStartAndReportImpossibleWindows) {
    // The odd 0.0004 s puts the second scene just after beat 4, close enough for the layer start
    // to snap to it.
    auto first = makeScene(2.0004);
    auto second = makeScene(4);
    auto early = shapeLayer();
    early.fromBeat = 4;  // 2.0 s: 0.0004 s before the scene's start → exactly 0
    early.toBeat = 6;
    auto before = shapeLayer();
    before.fromBeat = 2;  // 1.0 s on the global clock
    // Start and end are the same beat: 2.5 s on the global clock, about 0.50 s into the scene.
    auto empty = shapeLayer();
    empty.fromBeat = 5;
    empty.toBeat = 5;
    second.layers = {early, before, empty};
    auto spec = makeSpec({first, second});
    setMusic(spec, 120);
    auto [out, findings] = CompositionBeats::resolve(spec);
    const auto& layers = out.scenes[1].layers;
    EXPECT_EQ(layers[0].fromSec, 0);
    // The end, beat 6 at 3.0 s, is not near a scene start, so it keeps its exact offset of 0.9996
    // s, measured from the snapped start of 0.
    EXPECT_DOUBLE_EQ(*layers[0].durationSec, 3.0 - 2.0004);
    // Too early to snap: the negative start is kept as computed, not raised to 0, and the finding
    // reports it.
    EXPECT_DOUBLE_EQ(layers[1].fromSec, 1.0 - 2.0004);
    // An end at or before the start leaves a window of length 0 beside the error.
    EXPECT_EQ(layers[2].durationSec, 0);
    EXPECT_THAT(lines(findings),
                ElementsAre("E scenes[1].layers[1].fromBeat: Beat 2.00 is 1.00s on the global clock — before this "
                            "scene starts (2.00s).",
                            "E scenes[1].layers[2].toBeat: Beat 5.00 resolves to scene time 0.50s — at or before the "
                            "layer's start (0.50s)."));
}

TEST(CompositionBeatsTests, KeyframesCountFromTheLayerStartUnlessTheLayerStartsAtAMark) {
    auto scene = makeScene(8);
    auto phone = deviceLayer("phone");
    phone.fromSec = 1;
    auto fade = key(0, 1);
    fade.atBeat = 2;  // 1 s: exactly the layer's start
    device(phone).screenOpacity = {fade};
    auto caption = textLayer("Go", 0, 2);
    // The start now depends on a mark in a recording, so its place in seconds is unknown while
    // beats are resolved.
    caption.fromMark = MarkRef("Continue");
    caption.toBeat = 6;
    caption.tracks = {track(AnimProperty::opacity, {key(0, 0), key(0, 1)})};
    caption.tracks[0].keyframes[0].atBeat = 1;
    caption.tracks[0].keyframes[1].atBeat = 2;
    scene.layers = {phone, caption};
    auto spec = makeSpec({scene});
    setMusic(spec, 120);
    auto [out, findings] = CompositionBeats::resolve(spec);

    // The beat is 1 s on the global clock; less the scene start of 0 and the layer start of 1 s,
    // it leaves t = 0.
    EXPECT_EQ(std::get<DeviceContent>(out.scenes[0].layers[0].content.value).screenOpacity[0].t, 0);
    EXPECT_FALSE(std::get<DeviceContent>(out.scenes[0].layers[0].content.value).screenOpacity[0].atBeat);
    const auto& kept = out.scenes[0].layers[1];
    EXPECT_EQ(kept.durationSec, 3);  // toBeat is still converted
    // Keyframes that cannot be placed keep their beat and their old t, and each one gets its own
    // finding.
    EXPECT_EQ(kept.tracks[0].keyframes[0].atBeat, 1);
    EXPECT_EQ(kept.tracks[0].keyframes[0].t, 0);
    const std::string message =
        ": Beat keyframes need a concrete or beat-valued layer start — this layer starts at a recording mark. → Use "
        "atMark for the keyframe too, or give the layer fromBeat/fromSec.";
    EXPECT_THAT(lines(findings), ElementsAre("E scenes[0].layers[1].tracks[0].keyframes[0].atBeat" + message,
                                             "E scenes[0].layers[1].tracks[0].keyframes[1].atBeat" + message));
}

// The lint asks where the beat times of a document land on every refresh:
// what that takes does not grow with what the layers show.
TEST(CompositionBeatsTests, PlacementTakesNoCopyOfTheDocument) {
    // Builds 20 scenes of 4 beats, so scene i starts at 2i seconds. The number of layers,
    // keyframes and findings is the same whatever the words are, which leaves text length as the
    // one difference between two documents.
    auto documentWith = [](const std::string& words) {
        std::vector<CompositionScene> scenes;
        for (int i = 0; i < 20; ++i) {
            auto scene = makeScene(0);
            scene.durationBeats = 4;
            auto caption = textLayer(words, 0, 1);
            caption.fromBeat = 4.0 * i - 1;  // a little before its scene: one finding each
            caption.tracks = {track(AnimProperty::opacity, {key(0, 0), key(0, 1)})};
            caption.tracks[0].keyframes[1].atBeat = 4.0 * i + 1;
            scene.layers = {caption, textLayer(words)};
            scenes.push_back(scene);
        }
        auto spec = makeSpec(scenes);
        setMusic(spec, 120);
        return spec;
    };
    // Both documents are built before measuring. With 100000 characters in each text layer, even
    // one copied caption would show up in the byte count.
    const CompositionSpec brief = documentWith("Go"), wordy = documentWith(std::string(100000, 'w'));
    CompositionBeats::Placement placed;
    const std::size_t forBrief = bytesAllocatedBy([&] { placed = CompositionBeats::placement(brief); });
    const std::size_t forWordy = bytesAllocatedBy([&] { placed = CompositionBeats::placement(wordy); });
    EXPECT_EQ(forWordy, forBrief);
    // Findings are grouped by scene. In scene 1 the caption starts at beat 4 × 1 - 1 = 3, or 1.5
    // s, while the scene starts at 2 s.
    ASSERT_EQ(placed.scenes.size(), 20u);
    EXPECT_THAT(lines(placed.scenes[1]), ElementsAre("E scenes[1].layers[0].fromBeat: Beat 3.00 is 1.50s on the "
                                                     "global clock — before this scene starts (2.00s)."));
}

TEST(CompositionBeatsTests, CuesUseTheGlobalClockUnsnapped) {
    auto spec = makeSpec({makeScene(4)});
    setMusic(spec, 120, 0.5, 2.0);  // beat 0 at −1.5 s
    SoundCue late(0, "whoosh", 1, 4.0);
    SoundCue early(0, "ding", 1, 1.0);
    spec.audio->cues = {late, early};
    auto [out, findings] = CompositionBeats::resolve(spec);
    // Beat 4 is -1.5 + 4 × 0.5 = 0.5 s. Beat 1 comes to -1.0 s, which is reported but not raised
    // to 0.
    EXPECT_EQ(out.audio->cues[0].atSec, 0.5);
    EXPECT_EQ(out.audio->cues[1].atSec, -1.0);
    EXPECT_FALSE(out.audio->cues[1].atBeat);
    EXPECT_EQ(out.audio->music, spec.audio->music);
    EXPECT_THAT(lines(findings), ElementsAre("E audio.cues[1].atBeat: Beat 1.00 resolves to -1.00s — before the "
                                             "composition starts."));
}

TEST(CompositionBeatsTests, ContainsBeatRefsFindsEveryBeatField) {
    // The base has a layer track, a screen opacity keyframe and a scene, all timed in seconds, so
    // each edit below can add a single beat field to a place that already exists.
    auto base = makeSpec({makeScene(4)});
    base.scenes[0].layers = {deviceLayer("phone"), shapeLayer()};
    base.scenes[0].layers[1].tracks = {track(AnimProperty::x, {key(0)})};
    device(base.scenes[0].layers[0]).screenOpacity = {key(0, 1)};
    EXPECT_FALSE(CompositionBeats::containsBeatRefs(base));

    std::vector<std::function<void(CompositionSpec&)>> edits = {
        [](auto& s) { s.scenes[0].durationBeats = 1; },
        [](auto& s) { s.scenes[0].transition = transition(TransitionStyle::fade, 0, 1.0); },
        [](auto& s) { s.scenes[0].layers[1].fromBeat = 1; },
        [](auto& s) { s.scenes[0].layers[1].toBeat = 1; },
        [](auto& s) { s.scenes[0].layers[1].tracks[0].keyframes[0].atBeat = 1; },
        [](auto& s) { device(s.scenes[0].layers[0]).screenOpacity[0].atBeat = 1; },
        [](auto& s) {
            s.audio.emplace();
            s.audio->cues = {SoundCue(0, "whip", 1, 2.0)};
        },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // A fresh copy for each edit keeps one beat field from hiding that another is not
        // detected; the index names the edit that failed.
        auto spec = base;
        edits[i](spec);
        EXPECT_TRUE(CompositionBeats::containsBeatRefs(spec)) << i;
    }
}

}  // namespace
}  // namespace klipo
