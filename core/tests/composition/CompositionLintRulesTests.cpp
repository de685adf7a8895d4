/*
 * Runs the composition lint on small hand-built documents and compares its findings as text. A
 * line starts with E for an error or W for a warning, then gives the path, the message and
 * sometimes a suggestion after an arrow. Most tests build one scene, break one rule or a few, and
 * expect the complete list in order, so an extra finding fails them as surely as a missing one.
 * Values on or near a limit are used to pin down where a rule starts to apply.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/composition/CompositionLint.hpp"
#include "core/tests/composition/LintTestSupport.hpp"

namespace klipo {
namespace {

using namespace klipo::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lints a document holding this one scene and no music, so the scene starts at 0 and there is no
// beat grid.
std::vector<std::string> lintScene(const CompositionScene& scene) {
    return lines(CompositionLint::lint(makeSpec({scene})));
}

TEST(CompositionLintRulesTests, MarkWithoutClipNeedsExactlyOneDeviceLayer) {
    auto scene = makeScene(6);
    auto caption = textLayer("Tap to start", 0, 2);
    caption.fromMark = MarkRef("Continue");
    scene.layers = {caption};
    EXPECT_THAT(lintScene(scene), ElementsAre("E scenes[0].layers[0].fromMark: Mark references need a device layer "
                                              "(with a video screen) in the same scene — this scene has none."));

    scene.layers = {deviceLayer("phone-a"), deviceLayer("phone-b"), caption};
    const std::string twoDevices =
        "This scene has 2 device layers — set \"clip\" on the mark reference to pick one (device ids: phone-a, "
        "phone-b).";
    // Two device layers bring other findings with them, such as the focal point warning seen in
    // the next test, so just the first line is compared. The assertion before it keeps found[0]
    // from reading an empty list.
    auto found = lintScene(scene);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "E scenes[0].layers[2].fromMark: " + twoDevices);

    // Naming a clip is not enough: it has to match a device layer's id. The closest id is offered
    // as a suggestion.
    scene.layers[2].fromMark->clip = "phone-c";
    found = lintScene(scene);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0],
              "E scenes[0].layers[2].fromMark: clip \"phone-c\" doesn't match any device layer id in this scene "
              "(device ids: phone-a, phone-b). → Did you mean \"phone-a\"?");
}

TEST(CompositionLintRulesTests, ReferencesInsideADeviceLayerDefaultToThatLayer) {
    auto scene = makeScene(6);
    // The phone has no id, yet its own reference resolves because it is the one device in the
    // scene.
    auto phone = deviceLayer(std::nullopt);
    device(phone).placement.emplace();
    device(phone).placement->track = {DevicePlacementKeyframe(0, {}, 1, std::nullopt, MarkRef("Open"))};
    scene.layers = {phone};
    EXPECT_THAT(lintScene(scene), IsEmpty());

    scene.layers.push_back(deviceLayer("other"));
    auto found = lintScene(scene);
    ASSERT_FALSE(found.empty());
    // Both devices are counted, but the id list can name just the one that has an id. Without an
    // id, the first phone's own reference has nothing to default to once a second device is
    // present.
    EXPECT_EQ(found[0],
              "E scenes[0].layers[0].device.placement.track[0].atMark: This scene has 2 device layers — set \"clip\" "
              "on the mark reference to pick one (device ids: other).");

    // With an id, the layer's own references need no clip even beside another device.
    scene.layers[0].id = "main";
    VideoClip clip{"run.mov", 0, std::nullopt, MarkRef("Open")};
    // Marks are now used in the clip, the screen opacity, the placement and the layer's own track.
    // All of them must fall back to the layer "main", so the focal point warning is the sole
    // finding left.
    device(scene.layers[0]).screen = ScreenSource::video(clip);
    auto fade = key(0, 1);
    fade.atMark = MarkRef("Open");
    device(scene.layers[0]).screenOpacity = {fade};
    // Its own track keyframes too: mark resolution resolves them against the layer.
    scene.layers[0].tracks = {track(AnimProperty::opacity, {key(0, 1)})};
    scene.layers[0].tracks[0].keyframes[0].atMark = MarkRef("Open");
    EXPECT_THAT(lintScene(scene),
                ElementsAre("W scenes[0].layers: scene-0 has two focal layers (device/full-bleed video) at once — "
                            "one focal point per frame."));
}

TEST(CompositionLintRulesTests, EmptyMarkNameWithAMatchingClipIsOneFinding) {
    auto scene = makeScene(6);
    auto caption = textLayer("Hello", 0, 2);
    caption.tracks = {track(AnimProperty::opacity, {key(0, 0)})};
    // The clip is valid, so the empty name must not set off a second complaint about the
    // reference.
    caption.tracks[0].keyframes[0].atMark = MarkRef("", "phone");
    scene.layers = {deviceLayer("phone"), caption};
    EXPECT_THAT(lintScene(scene), ElementsAre("E scenes[0].layers[1].tracks[0].keyframes[0].atMark: Mark reference "
                                              "has an empty mark name."));
}

TEST(CompositionLintRulesTests, BeatFieldsWithoutAGridAndDoubleClocks) {
    // The scene has 2 s and 4 beats. Without a tempo the beats cannot be converted, which is one
    // finding; having both lengths is another.
    auto scene = makeScene(2);
    scene.durationBeats = 4;
    const std::string grid =
        " needs a beat grid — the composition declares no audio.music.bpm. → Set audio.music.bpm (+ firstBeatSec) — "
        "run `klipo beats <audio>` to measure them.";
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].durationBeats: durationBeats" + grid,
                            "E scenes[0].durationBeats: durationSec and durationBeats both set — pick one duration "
                            "authority."));
    // Its length in beats alone: the missing grid is the fault, not a durationSec of 0.
    scene.durationSec = 0;
    EXPECT_THAT(lintScene(scene), ElementsAre("E scenes[0].durationBeats: durationBeats" + grid));

    auto layerScene = makeScene(4);
    auto layer = textLayer("Beat", 0, 1);
    // The start is given by both a beat and a mark, and so is the keyframe below. The tempo of 120
    // set afterwards keeps findings about a missing grid out of the list.
    layer.fromBeat = 1;
    layer.fromMark = MarkRef("Go");
    layer.toBeat = 2;
    layer.tracks = {track(AnimProperty::opacity, {key(0, 1)})};
    layer.tracks[0].keyframes[0].atBeat = 1;
    layer.tracks[0].keyframes[0].atMark = MarkRef("Go");
    layerScene.layers = {deviceLayer("phone"), layer};
    auto spec = makeSpec({layerScene});
    setMusic(spec, 120);
    // Unresolved, the document is also checked for where its beats land: a
    // beat keyframe cannot be placed in a layer that starts at a mark.
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("E scenes[0].layers[1].fromBeat: fromBeat and fromMark on the same layer — pick one clock "
                            "for the start.",
                            "E scenes[0].layers[1].tracks[0].keyframes[0].atBeat: atBeat and atMark on the same "
                            "keyframe — pick one clock.",
                            "E scenes[0].layers[1].tracks[0].keyframes[0].atBeat: Beat keyframes need a concrete or "
                            "beat-valued layer start — this layer starts at a recording mark. → Use atMark for the "
                            "keyframe too, or give the layer fromBeat/fromSec."));
}

// The path is the same for all the findings, as the tempo belongs to the whole document, but the
// check repeats with the scenes: 3 scenes give 3 findings.
TEST(CompositionLintRulesTests, TempoOutOfRangeIsReportedOncePerScene) {
    auto spec = makeSpec({makeScene(2), makeScene(2), makeScene(2)});
    setMusic(spec, 250);
    auto found = CompositionLint::lint(spec);
    int tempo = 0;
    // Filtering by path keeps the count free of other findings that such a tempo may cause, such
    // as cuts that miss the beat.
    for (const auto& f : found)
        if (f.path == "audio.music.bpm") {
            EXPECT_EQ(f.message, "bpm 250 out of range (40…220).");
            ++tempo;
        }
    EXPECT_EQ(tempo, 3);
}

TEST(CompositionLintRulesTests, LayerWindowRules) {
    // The scene is 5 s long. A window may overrun it slightly: an end at 5.0009 passes and 5.002
    // does not, though the message rounds that to 5s. A start exactly at the scene end is already
    // an error, and a negative start and a zero length are reported separately.
    struct Case {
        double fromSec;
        std::optional<double> durationSec;
        std::vector<std::string> expected;
    } cases[] = {
        {5, std::nullopt, {"E scenes[0].layers[0].fromSec: Layer starts at 5s but the scene ends at 5s."}},
        {0, 5.0009, {}},
        {0, 5.002, {"E scenes[0].layers[0].durationSec: Layer window ends at 5s, past the scene end (5s)."}},
        {1, 4.5, {"E scenes[0].layers[0].durationSec: Layer window ends at 5.5s, past the scene end (5s)."}},
        {-1, 0,
         {"E scenes[0].layers[0].fromSec: fromSec must be ≥ 0 (scene-local clock).",
          "E scenes[0].layers[0].durationSec: durationSec must be > 0 (omit it to run to the scene end)."}},
    };
    for (const auto& c : cases) {
        auto scene = makeScene(5);
        auto layer = shapeLayer();
        layer.fromSec = c.fromSec;
        layer.durationSec = c.durationSec;
        scene.layers = {layer};
        EXPECT_EQ(lintScene(scene), c.expected) << c.fromSec;
    }
}

TEST(CompositionLintRulesTests, KeyframeTimesMustAscendStrictly) {
    auto scene = makeScene(5);
    auto layer = shapeLayer();
    // The first track repeats time 1 and the second steps back from 2 to 1. The final 3 is later
    // than both 2 and 1, so one misplaced keyframe gives one finding.
    layer.tracks = {track(AnimProperty::x, {key(0), key(1), key(1)}),
                    track(AnimProperty::y, {key(0), key(2), key(1), key(3)})};
    scene.layers = {layer};
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].layers[0].tracks[0].keyframes[2].t: Keyframe times must be strictly ascending "
                            "(1 after 1).",
                            "E scenes[0].layers[0].tracks[1].keyframes[2].t: Keyframe times must be strictly ascending "
                            "(1 after 2)."));

    // One keyframe can break two rules: time -0.5 is an error, while opacity 1.5 is a warning
    // because it still renders clamped. A scale of 0 is an error, since it has no logarithm to
    // interpolate.
    scene.layers[0].tracks = {track(AnimProperty::opacity, {key(-0.5, 1.5)}), track(AnimProperty::scaleX, {key(0, 0)})};
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].layers[0].tracks[0].keyframes[0].t: Keyframe t must be ≥ 0 (layer-local "
                            "clock).",
                            "W scenes[0].layers[0].tracks[0].keyframes[0].value: Opacity 1.5 is outside 0…1 — it "
                            "renders clamped.",
                            "E scenes[0].layers[0].tracks[1].keyframes[0].value: Scale must be > 0 (scale "
                            "interpolates in log space)."));
}

TEST(CompositionLintRulesTests, OpacityTrackWithAFadingPhaseWarnsOnce) {
    auto scene = makeScene(5);
    auto layer = shapeLayer();
    // Two opacity tracks and two fading phases still make one warning for the layer, and the
    // tracks count even without keyframes.
    layer.tracks = {track(AnimProperty::opacity, {}), track(AnimProperty::opacity, {})};
    KineticPhase fade;
    fade.opacity = 0;
    layer.enter = fade;
    layer.exit = fade;
    scene.layers = {layer};
    EXPECT_THAT(lintScene(scene), ElementsAre("W scenes[0].layers[0]: Both an opacity track and a fading enter/exit "
                                              "phase — the two multiply into a double-fade."));
    // A phase left at its default opacity does not fade, so entering and leaving with it is
    // compatible with the tracks.
    KineticPhase opaque;
    scene.layers[0].enter = opaque;
    scene.layers[0].exit = opaque;
    EXPECT_THAT(lintScene(scene), IsEmpty());
}

TEST(CompositionLintRulesTests, EffectKindsAndRanges) {
    auto scene = makeScene(5);
    auto layer = shapeLayer();
    // Blur 0.2 exceeds the limit of 0.05, while the last blur sits exactly on it and passes. An
    // unknown kind is kept under its own name, which lets the lint quote it and suggest the
    // closest one.
    layer.effects = {LayerEffect{LayerEffect::Blur{0.2}}, LayerEffect{LayerEffect::Unknown{"glwo"}},
                     LayerEffect{LayerEffect::ColorControls{0, 0.1, 1}}, LayerEffect{LayerEffect::Blur{0.05}}};
    scene.layers = {layer};
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].layers[0].effects[0].radiusFraction: radiusFraction 0.2 out of range "
                            "(0…0.05).",
                            "E scenes[0].layers[0].effects[1].kind: Unknown effect \"glwo\" — must be one of blur, "
                            "colorControls, tint, duotone, vignette, glow, noise, pixelate, chromaticAberration. → "
                            "Did you mean \"glow\"?",
                            "E scenes[0].layers[0].effects[2].contrast: contrast 0.1 out of range (0.25…4)."));
}

TEST(CompositionLintRulesTests, TextCopyPresetAndAlignment) {
    auto scene = makeScene(5);
    // Copy made of spaces and a line break counts as empty.
    auto layer = textLayer(" \n ");
    KineticPresetRef preset;
    preset.preset = "word-popp";
    text(layer).kinetic.value = preset;
    text(layer).alignment = "justify";
    scene.layers = {layer};
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].layers[0].text.text: Text layer has empty copy.",
                            "E scenes[0].layers[0].text.kinetic.preset: Unknown kinetic preset \"word-popp\" — must be "
                            "one of word-pop, line-rise, blur-in, char-cascade, tracking-in, slam, fade-up, "
                            "karaoke-fill, slide-up, slide-down, slide-left, slide-right, none. → Did you mean "
                            "\"word-pop\"?",
                            "E scenes[0].layers[0].text.alignment: alignment must be left|center|right."));
}

TEST(CompositionLintRulesTests, ReadabilityFloorGrowsWithTheWords) {
    // The floors shown fit 0.3 s plus 0.05 s a word: 0.35 for one, 0.4 for two and 0.3 + 5 × 0.05
    // = 0.55 for five. A duration equal to the floor passes.
    struct Case {
        const char* text;
        double durationSec;
        std::vector<std::string> expected;
    } cases[] = {
        {"Hello", 0.3,
         {"W scenes[0].layers[0].durationSec: \"Hello\" shows for 0.3s — under the readability floor (0.35s for 1 "
          "word)."}},
        {"Hello", 0.35, {}},
        {"Hello there", 0.3,
         {"W scenes[0].layers[0].durationSec: \"Hello there\" shows for 0.3s — under the readability floor (0.4s for "
          "2 words)."}},
        // Quoted copy is trimmed and cut to 24 characters.
        {"  Ship faster with every release  ", 0.5,
         {"W scenes[0].layers[0].durationSec: \"Ship faster with every r…\" shows for 0.5s — under the readability "
          "floor (0.55s for 5 words)."}},
    };
    for (const auto& c : cases) {
        auto scene = makeScene(5);
        scene.layers = {textLayer(c.text, 0, c.durationSec)};
        EXPECT_EQ(lintScene(scene), c.expected) << c.text;
    }
}

TEST(CompositionLintRulesTests, SizeFloorsDependOnTheWordCount) {
    auto scene = makeScene(5);
    scene.layers = {textLayer("one two three")};
    // Three words are held to the label minimum of 0.017, so 0.02 is large enough. A fourth word
    // turns the text into supporting copy with a minimum of 0.023, and the same size warns.
    text(scene.layers[0]).sizeFraction = 0.02;
    EXPECT_THAT(lintScene(scene), IsEmpty());
    text(scene.layers[0]).text = "one two three four";
    EXPECT_THAT(lintScene(scene), ElementsAre("W scenes[0].layers[0].text.sizeFraction: sizeFraction 0.02 is below the "
                                              "supporting-copy minimum 0.023 (≈44px @1080w)."));
    // Below the label minimum, that stricter message replaces the one for supporting copy, so four
    // words at 0.01 give one warning rather than two.
    text(scene.layers[0]).sizeFraction = 0.01;
    EXPECT_THAT(lintScene(scene), ElementsAre("W scenes[0].layers[0].text.sizeFraction: sizeFraction 0.01 is below the "
                                              "label minimum 0.017 (≈32px @1080w) — unreadable at video distance."));
}

TEST(CompositionLintRulesTests, TextCentreOutsideTheSafeArea) {
    auto scene = makeScene(5);
    scene.layers = {textLayer("Hi")};
    // The centre is 960 - 100 = 860 px left of the middle, more than the 806 allowed; vertically
    // it is exactly centred.
    scene.layers[0].position = {100, 540};
    EXPECT_THAT(lintScene(scene), ElementsAre("W scenes[0].layers[0].position: Text center (100, 540)px is outside the "
                                              "safe area (within 806×432px of center 960, 540))."));
    // A corner of the safe area, at (1766, 108): the limit itself is still inside on both axes.
    scene.layers[0].position = {960 + 806, 540 - 432};
    EXPECT_THAT(lintScene(scene), IsEmpty());
}

TEST(CompositionLintRulesTests, FontPathsMustNameFontFiles) {
    // A slash is what makes a name look like a path, so "Logo.woff" passes as a plain name while
    // "fonts/Brand" warns for having no font extension. Extensions are compared without regard to
    // case.
    struct Case {
        const char* font;
        bool warns;
    } cases[] = {{"brand/Logo.woff", true}, {"brand/Logo.TTF", false}, {"Avenir Next", false},
                 {"fonts/Brand", true},     {"Logo.woff", false}};
    for (const auto& c : cases) {
        auto scene = makeScene(5);
        scene.layers = {textLayer("Hi")};
        text(scene.layers[0]).font = c.font;
        const auto found = lintScene(scene);
        if (c.warns)
            EXPECT_THAT(found, ElementsAre("W scenes[0].layers[0].text.font: \"" + std::string(c.font) +
                                           "\" looks like a path but not a font file (.ttf/.otf/.ttc)."));
        else
            EXPECT_THAT(found, IsEmpty()) << c.font;
    }
    // A key of the document's fonts is a name, whatever it looks like.
    auto spec = makeSpec({makeScene(5)});
    spec.scenes[0].layers = {textLayer("Hi")};
    text(spec.scenes[0].layers[0]).font = "brand/Logo.woff";
    // The same string warned above; an entry in the document's font table is enough to accept it.
    spec.fonts["brand/Logo.woff"] = "Inter";
    EXPECT_THAT(CompositionLint::lint(spec), IsEmpty());
}

TEST(CompositionLintRulesTests, MediaAndShapePayloads) {
    auto scene = makeScene(5);
    CompositionLayer video, image, shape;
    VideoContent clip;
    clip.clip.trimStartSec = 2;
    // The end equals the start, which leaves nothing to play, so an equal time is as wrong as an
    // earlier one.
    clip.clip.trimEndSec = 2;
    clip.rect = NormalizedRect{0, 0, 1, 1};
    video.content.value = clip;
    image.content.value = ImageContent{};
    ShapeContent flat;
    // One zero dimension is enough to reject the shape; its width keeps the default.
    flat.heightFraction = 0;
    shape.content.value = flat;
    scene.layers = {video, image, shape};
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E scenes[0].layers[0].video.path: Video layer has an empty path.",
                            "E scenes[0].layers[0].video.trimEndSec: trimEndSec (2) must be after trimStartSec (2).",
                            "E scenes[0].layers[1].image.path: Image layer has an empty path.",
                            "E scenes[0].layers[2].shape: Shape width/heightFraction must be > 0."));
}

TEST(CompositionLintRulesTests, DeviceRules) {
    auto scene = makeScene(5);
    // The empty path makes the screen the first finding. The rest of the layer breaks the
    // placement, opacity, rotation and 3D rules at once, which also fixes the order in which they
    // are reported.
    auto phone = deviceLayer("phone", "");
    auto& d = device(phone);
    d.placement.emplace();
    // The last time, 1, is no later than the first keyframe's 1 or the 5 of the one timed by a
    // mark, so it fails against either.
    d.placement->track = {DevicePlacementKeyframe(1, {}, 1), DevicePlacementKeyframe(5, {}, 1, std::nullopt, MarkRef("Go")),
                          DevicePlacementKeyframe(1, {}, 1)};
    // Value and time are checked apart: 1.2 is a warning because rendering clamps it, while the
    // repeated time 0 is an error.
    d.screenOpacity = {key(0, 1.2), key(0, 1)};
    d.scene3D.emplace();
    // Poses step back from 1 to 0.5 and depths repeat 0; both break the strict order.
    d.scene3D->poseTrack = {{1, {}}, {0.5, {}}};
    d.scene3D->depthTrack = {{0, 0.5}, {0, 0.6}};
    // None of these tracks has keyframes, yet their presence is enough for the conflicts: scale
    // and x clash with the placement track, rotationDeg with the 3D scene. The opacity track
    // clashes with neither.
    phone.tracks = {track(AnimProperty::opacity, {}), track(AnimProperty::scale, {}), track(AnimProperty::x, {}),
                    track(AnimProperty::rotationDeg, {})};
    scene.layers = {phone};
    const std::string D = "scenes[0].layers[0].device";
    EXPECT_THAT(lintScene(scene),
                ElementsAre("E " + D + ".screen.path: Device screen needs a still or video path.",
                            "E " + D + ": Device has both a placement track and x/y/scale keyframes — pick one motion "
                                       "system (placement = baked springs, tracks = generic keyframes).",
                            "E " + D + ".placement.track[2].tSec: Placement times must be strictly ascending.",
                            "W " + D + ".screenOpacity[0].value: screenOpacity 1.2 is outside 0…1 — clamped at render.",
                            "E " + D + ".screenOpacity[1].t: screenOpacity times must be strictly ascending.",
                            "E " + D + ": A 3D device layer owns the phone's rotation (tilt/poseTrack) — a flat "
                                       "rotationDeg keyframe track would spin the finished 3D render. Drop the track or "
                                       "scene3D.",
                            "E " + D + ".scene3D.poseTrack[1].tSec: Pose times must be strictly ascending.",
                            "E " + D + ".scene3D.depthTrack[1].tSec: Depth times must be strictly ascending."));
}

TEST(CompositionLintRulesTests, SceneStartsAreCheckedAgainstTheBeatGrid) {
    // A cut is moved by changing the scene before it, so the suggestion names scenes[1]: 2.16 -
    // 0.2 = 1.96 s puts the third scene at 2.04 + 1.96 = 4 s, on the beat.
    auto spec = makeSpec({makeScene(2.04, "a"), makeScene(2.16, "b"), makeScene(2, "c")});
    setMusic(spec, 120);
    // Starts 0, 2.04 (0.04 s off: fine) and 4.2 (0.2 s off the beat at 4).
    EXPECT_THAT(lines(CompositionLint::lint(spec)),
                ElementsAre("W scenes[2]: c starts at 4.2s — 0.2s off the beat grid (nearest beat 4s at 120 BPM). → "
                            "Set scenes[1].durationSec to 1.96 (or use durationBeats) to land the cut on the beat."));
    // Without a tempo nothing is aligned.
    setMusic(spec, std::nullopt);
    EXPECT_THAT(CompositionLint::lint(spec), IsEmpty());
}

}  // namespace
}  // namespace klipo
