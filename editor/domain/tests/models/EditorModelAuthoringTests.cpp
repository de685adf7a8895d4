/*
 * Drives the composition editor model through its authoring calls and checks the document,
 * selection, dirty mark, preview and export that follow. A test opens a small bundle through the
 * shared harness, edits through the model or a binding, and reads the spec back at once. What the
 * preview shows is read only after the delayed refresh has been let run. Several tests reopen the
 * bundle between edits, so that one edit's dirty mark or changes cannot hide the result of the
 * next. The music tests add an analyzer of their own, whose result or failure they choose in
 * advance.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/composition/CompositionLint.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/support/Failure.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

using namespace testing;
using Model = CompositionEditorModel;

CompositionLayer imageLayer(const std::string& path) {
    CompositionLayer layer;
    ImageContent image;
    image.path = path;
    layer.content = {image};
    return layer;
}

// The default shape is what the measuring tests count on: 0.3 of each side, so 576 × 324 on the
// 1920 × 1080 canvas.
CompositionLayer shapeLayer() {
    CompositionLayer layer;
    layer.content = {ShapeContent{}};
    return layer;
}

// One 1920 × 1080 scene of 3 s: a text layer (0.045 of the height), an
// image and a 0.3 × 0.3 shape, all centred.
struct AuthoringTest : public ::testing::Test {
    // A fatal failure in SetUp keeps googletest from running the test body, so no test starts on a
    // document that did not open.
    void SetUp() override {
        bundle = h.writeBundle(document());
        h.openBundle(bundle);
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    }
    // The order of the layers is fixed: tests address the text as layer 0, the image as 1 and the
    // shape as 2, and use 3 or more for a missing layer. The document has no audio section, which
    // the music and cue cases need.
    static CompositionSpec document() {
        return composition({scene(3, std::nullopt, {textLayer("Hello"), imageLayer("shot.png"), shapeLayer()})});
    }
    // Discards the edits by loading the bundle from disk again. The check that nothing is unsaved
    // gives the next assertion on the dirty mark a known start.
    void reopen() {
        h.openBundle(bundle);
        ASSERT_FALSE(h.model->hasUnsavedChanges());
    }
    // Edits reach the spec at once but the preview only after a delay. The clock has to advance
    // first, so that the refresh comes due; settling then lets the work it started finish.
    void settleRefresh() {
        h.scheduler->advance(1s);
        h.settle();
    }

    EditorHarness h;
    // The bundle written in SetUp. reopen returns to it, and relative music paths are expected to
    // resolve against it.
    std::filesystem::path bundle;
};

// Separates two kinds of edit that change nothing. Structural edits with no target leave the
// document unmarked, while edits of the update kind mark it even when their target is missing. The
// FAIL() in some callbacks proves that the model does not call them without matching content,
// although the document is marked all the same.
TEST_F(AuthoringTest, EditsThatFindNothingToDoLeaveTheDocumentUnmarked) {
    struct Case {
        const char* edit;
        std::function<void(Model&)> apply;
        bool marks;
    } cases[] = {
        {"remove the only scene", [](Model& m) { m.removeScene(0); }, false},
        {"move a scene onto itself", [](Model& m) { m.moveScene(0, 4); }, false},
        {"duplicate a missing scene", [](Model& m) { m.duplicateScene(1); }, false},
        {"switch to the same kind", [](Model& m) { m.setLayerContentKind(0, 0, Model::ContentKind::text); }, false},
        {"effect of another spelling", [](Model& m) { m.addEffect(0, 0, "Vignette"); }, false},
        {"effect index at the count", [](Model& m) { m.removeEffect(0, 0, 0); }, false},
        {"phase of a missing layer", [](Model& m) { m.setEnterPhase(0, 3, std::nullopt); }, false},
        {"missing track", [](Model& m) { m.removeTrack(0, 0, 0); }, false},
        {"missing keyframe", [](Model& m) { m.setKeyframeValue(0, 0, 0, 0, 1); }, false},
        {"text that does not decode", [](Model& m) { m.applySpecJSON("{"); }, false},
        {"add a scene", [](Model& m) { m.addScene(); }, true},
        {"vignette", [](Model& m) { m.addEffect(0, 0, "vignette"); }, true},
        {"override already off", [](Model& m) { m.setSceneBackgroundOverride(0, false); }, true},
        {"text edit of an image", [](Model& m) { m.updateText(0, 1, [](TextContent&) { FAIL(); }); }, true},
        {"image edit of a missing scene", [](Model& m) { m.updateImage(9, 0, [](ImageContent&) { FAIL(); }); }, true},
        {"music off without music", [](Model& m) { m.setMusicEnabled(false); }, true},
        {"music edit without music", [](Model& m) { m.updateMusic([](MusicBed&) { FAIL(); }); }, true},
        {"missing cue", [](Model& m) { m.removeSoundCue(5); }, true},
        {"rescale to the same length", [](Model& m) { m.setSceneDurationRescaling(0, 3); }, true},
    };
    // Each case starts from the document on disk, since a mark left by the case before would make
    // the check of the dirty flag meaningless.
    for (const Case& c : cases) {
        reopen();
        // Created after the reopen, so the signals sent by opening are not counted.
        QSignalSpy specChanges(h.model.get(), &Model::specChanged);
        const CompositionSpec before = h.model->spec();
        c.apply(*h.model);
        EXPECT_EQ(h.model->hasUnsavedChanges(), c.marks) << c.edit;
        EXPECT_EQ(specChanges.count() > 0, c.marks) << c.edit;
        // Only unmarked cases promise an equal spec. Marked ones include both real changes, such
        // as an added scene, and edits with nothing to change, so they are not compared.
        if (!c.marks) {
            EXPECT_EQ(h.model->spec(), before) << c.edit;
        }
    }
}

// Follows the selection through a chain of edits, so each step depends on the one before and the
// order cannot be changed freely.
TEST_F(AuthoringTest, StructuralEditsMoveTheSelection) {
    EXPECT_EQ(Model::contentKind(h.model->spec().scenes[0].layers[1]), Model::ContentKind::image);
    // Each new scene goes to the end and is selected: index 0 becomes 1, then 2.
    h.model->addScene();
    h.model->addScene();
    EXPECT_EQ(h.model->selectedSceneIndex(), 2);
    // Adding a layer to another scene moves the scene selection there as well. The new layer comes
    // after the three existing ones, at index 3, and is placed at the centre of the canvas, 1920 /
    // 2 by 1080 / 2.
    h.model->addLayer(0, Model::ContentKind::text);
    EXPECT_EQ(h.model->selectedSceneIndex(), 0);
    EXPECT_EQ(h.model->selectedLayerIndex(), 3);
    EXPECT_EQ(h.model->spec().scenes[0].layers[3].position, (PixelPoint{960, 540}));
    h.model->selectScene(2, false);
    // The selected scene stays selected while its index drops from 2 to 1, because a scene before
    // it went.
    h.model->removeScene(0);
    EXPECT_EQ(h.model->selectedSceneIndex(), 1);
    EXPECT_EQ(h.model->selectedLayerIndex(), std::nullopt);
    // A target before the start is clamped to 0, and the selection follows the moved scene.
    h.model->moveScene(1, -3);
    EXPECT_EQ(h.model->selectedSceneIndex(), 0);
}

// The scene inspector's delete on the last scene: the scene that becomes last
// gives up its transition, so the preview takes the document and its length.
TEST_F(AuthoringTest, RemovingTheLastSceneLeavesADocumentThePreviewTakes) {
    // With the 4 s scene gone, the second scene's 0.5 s transition has nothing to lead into. The
    // first one still overlaps its neighbour, so the length is 3 + 2 - 0.5 = 4.5 s.
    h.openBundle(h.writeBundle(composition({scene(3, 0.5), scene(2, 0.5), scene(4)}), "Three.klipocomp"));
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    h.model->selectScene(2, false);
    h.model->removeScene(2);
    settleRefresh();
    const CompositionSpec& spec = h.model->spec();
    ASSERT_EQ(spec.scenes.size(), 2u);
    EXPECT_TRUE(spec.scenes[0].transition) << "it still joins the scene after it";
    EXPECT_EQ(spec.scenes[1].transition, std::nullopt);
    EXPECT_EQ(h.model->selectedSceneIndex(), 1);
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_DOUBLE_EQ(h.model->outputDuration(), 3 + 2 - 0.5);
    EXPECT_TRUE(h.model->hasUnsavedChanges());
}

// Every scene edit keeps the document one the preview takes: a transition
// left without a next scene, or longer than a new or shortened neighbour, is
// dropped; one that still fits stays.
TEST_F(AuthoringTest, SceneEditsLeaveTransitionsThatFitTheirNeighbours) {
    // 3 s ⟶1.0 1.5 s ⟶0.5 0.6 s ⟶0.5 4 s: each transition fits as opened.
    h.openBundle(h.writeBundle(composition({scene(3, 1.0), scene(1.5, 0.5), scene(0.6, 0.5), scene(4)}),
                               "Four.klipocomp"));
    // The path is kept because every case below opens this bundle afresh.
    const std::filesystem::path four = h.model->bundleURL().value();
    using Transitions = std::vector<std::optional<double>>;
    const auto none = std::nullopt;
    // The expected lists are in scene order after the edit, with one entry per scene in each. A
    // transition is measured against each neighbour on its own and may equal its length: a scene
    // shortened to 1.0 s keeps both the 1.0 s transition into it and the 0.5 s one out of it,
    // though together they are longer than the scene.
    struct Case {
        const char* edit;
        std::function<void(Model&)> apply;
        std::vector<double> durations;
        Transitions transitions;
    } cases[] = {
        {"remove the first", [](Model& m) { m.removeScene(0); }, {1.5, 0.6, 4}, {0.5, 0.5, none}},
        {"remove a middle one: 1.0 s into 0.6 s", [](Model& m) { m.removeScene(1); }, {3, 0.6, 4}, {none, 0.5, none}},
        {"remove a middle one that still fits", [](Model& m) { m.removeScene(2); }, {3, 1.5, 4}, {1.0, 0.5, none}},
        {"remove the last", [](Model& m) { m.removeScene(3); }, {3, 1.5, 0.6}, {1.0, 0.5, none}},
        {"move one with a transition to the last place", [](Model& m) { m.moveScene(0, 3); },
         {1.5, 0.6, 4, 3}, {0.5, 0.5, none, none}},
        {"move the last to the first place", [](Model& m) { m.moveScene(3, 0); },
         {4, 3, 1.5, 0.6}, {none, 1.0, 0.5, none}},
        {"move a short one to the first place", [](Model& m) { m.moveScene(2, 0); },
         {0.6, 3, 1.5, 4}, {0.5, 1.0, 0.5, none}},
        {"move a short one after a long transition", [](Model& m) { m.moveScene(2, 1); },
         {3, 0.6, 1.5, 4}, {none, 0.5, 0.5, none}},
        {"shorten below both transitions", [](Model& m) { m.setSceneDurationRescaling(1, 0.4); },
         {3, 0.4, 0.6, 4}, {none, none, 0.5, none}},
        {"shorten to exactly a transition", [](Model& m) { m.setSceneDurationRescaling(1, 1.0); },
         {3, 1.0, 0.6, 4}, {1.0, 0.5, 0.5, none}},
        {"lengthen", [](Model& m) { m.setSceneDurationRescaling(2, 5); }, {3, 1.5, 5, 4}, {1.0, 0.5, 0.5, none}},
        {"duplicate the short one", [](Model& m) { m.duplicateScene(2); },
         {3, 1.5, 0.6, 0.6, 4}, {1.0, 0.5, 0.5, none, none}},
        {"duplicate the last", [](Model& m) { m.duplicateScene(3); }, {3, 1.5, 0.6, 4, 4}, {1.0, 0.5, 0.5, none, none}},
        {"add a scene", [](Model& m) { m.addScene(); }, {3, 1.5, 0.6, 4, 3}, {1.0, 0.5, 0.5, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        h.openBundle(four);
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
        c.apply(*h.model);
        settleRefresh();
        const CompositionSpec& spec = h.model->spec();
        // Flattens the scenes into two plain lists, so a failure prints all lengths and
        // transitions together.
        std::vector<double> durations;
        Transitions transitions;
        for (const CompositionScene& s : spec.scenes) {
            durations.push_back(s.durationSec);
            transitions.push_back(s.transition ? std::optional(s.transition->durationSec) : std::nullopt);
        }
        EXPECT_EQ(durations, c.durations);
        EXPECT_EQ(transitions, c.transitions);
        // Lint is a second opinion that does not depend on the expected table. Only errors fail
        // the test; lower levels are let through.
        for (const CompositionLint::Finding& finding : CompositionLint::lint(spec))
            EXPECT_NE(finding.level, CompositionLint::Level::error) << finding.path << ": " << finding.message;
        // The preview took the edited document.
        EXPECT_EQ(h.model->errorMessage(), std::nullopt);
        // The fake preview keeps the source it was built from, which shows whether the player
        // holds the edited document or still an earlier one.
        const auto preview = std::dynamic_pointer_cast<FakePreview>(h.player->item);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->source->spec.scenes.size(), spec.scenes.size());
        // Bounded by both sizes, because the size check above does not stop the test and a
        // mismatch would otherwise read past the shorter list.
        for (std::size_t i = 0; i < spec.scenes.size() && i < preview->source->spec.scenes.size(); ++i)
            EXPECT_EQ(preview->source->spec.scenes[i].transition, spec.scenes[i].transition) << "scene " << i;
        EXPECT_DOUBLE_EQ(h.model->outputDuration(), CompositionTimeline(spec).totalSec());
    }
}

// The examples (KLIPO_FIXTURES_DIR is editor/domain/tests/fixtures).
std::filesystem::path example(const std::string& name) {
    // Four steps up from editor/domain/tests/fixtures pass tests, domain and editor and reach the
    // root of the source tree. The macro must have no trailing slash, as parent_path would spend
    // one step on it.
    return std::filesystem::path(KLIPO_FIXTURES_DIR).parent_path().parent_path().parent_path().parent_path() /
           "examples" / name;
}

// Removing any scene, or shortening any scene, of the examples and of a
// composition with cues near its end leaves a document lint accepts: the
// cues the edit left past the new end go, every other cue stays. The
// preview then takes the document, and it is as long as the export.
TEST_F(AuthoringTest, ShorteningSceneEditsLeaveADocumentThePreviewAndTheExportAgreeOn) {
    // The length is 2 + 2 + 1.5 - 0.5 = 5 s, so the last cue sits exactly on the end. Removing the
    // first scene leaves 3.5 s and the cues at 0.5 and 3.4; halving the last leaves 4.25 s, where
    // the cue at 4.25 is just kept.
    CompositionSpec nearTheEnd = composition({scene(2, 0.5), scene(2), scene(1.5)});
    nearTheEnd.audio = CompositionAudio{};
    for (double at : {0.5, 3.4, 4.25, 4.9, 5.0})
        nearTheEnd.audio->cues.emplace_back(at, SFXCatalog::Sound::whoosh, 1.0);
    const std::vector<std::filesystem::path> bundles = {
        h.writeBundle(nearTheEnd, "NearTheEnd.klipocomp"),
        h.root / "Launch.klipocomp",
        h.root / "Kinetic.klipocomp",
    };
    // The examples are copied into the harness folder, so the test opens and edits copies and
    // leaves the source tree alone.
    for (const char* name : {"Launch.klipocomp", "Kinetic.klipocomp"})
        std::filesystem::copy(example(name), h.root / name, std::filesystem::copy_options::recursive);
    const std::filesystem::path out = h.root / "out";
    std::filesystem::create_directories(out);

    for (const std::filesystem::path& bundle : bundles) {
        h.openBundle(bundle);
        ASSERT_EQ(h.model->errorMessage(), std::nullopt) << bundle;
        // A copy, not a reference: it must still describe the document as opened after the model
        // has loaded and edited it again for each edit.
        const CompositionSpec opened = h.model->spec();
        ASSERT_TRUE(opened.audio || bundle.filename() == "Kinetic.klipocomp") << "the cues are what is tested";
        struct Edit {
            std::string name;
            std::function<void(Model&)> apply;
        };
        std::vector<Edit> edits;
        // Three edits per scene. The lambdas capture the index and the length by value because
        // they run only after this loop has ended.
        for (std::int64_t i = 0; i < std::int64_t(opened.scenes.size()); ++i) {
            const double length = opened.scenes[std::size_t(i)].durationSec;
            edits.push_back({"remove scene " + std::to_string(i), [i](Model& m) { m.removeScene(i); }});
            edits.push_back({"halve scene " + std::to_string(i),
                             [i, length](Model& m) { m.setSceneDurationRescaling(i, length / 2); }});
            edits.push_back({"shorten scene " + std::to_string(i) + " to the least",
                             [i](Model& m) { m.setSceneDurationRescaling(i, 0.1); }});
        }
        for (const Edit& edit : edits) {
            SCOPED_TRACE(bundle.filename().string() + ": " + edit.name);
            h.openBundle(bundle);
            edit.apply(*h.model);
            settleRefresh();
            const CompositionSpec& spec = h.model->spec();
            const double totalSec = CompositionTimeline(spec).totalSec();
            // Makes sure the edit really shortened the composition. A dropped transition gives its
            // overlap back, so this does not follow from a shorter scene alone: cutting the first
            // scene to 0.1 s also drops its 0.5 s transition, leaving 0.1 + 2 + 1.5 = 3.6 s.
            ASSERT_LT(totalSec, CompositionTimeline(opened).totalSec());
            for (const CompositionLint::Finding& finding : CompositionLint::lint(spec))
                EXPECT_NE(finding.level, CompositionLint::Level::error) << finding.path << ": " << finding.message;
            // Only the cues past the new end went (the open put beat cues on
            // the clock).
            if (opened.audio) {
                // The expected cues are worked out from the opened document in their original
                // order. A cue exactly on the new end counts as inside.
                std::vector<SoundCue> kept;
                for (const SoundCue& cue : opened.audio->cues)
                    if (cue.atSec <= totalSec) kept.push_back(cue);
                ASSERT_TRUE(spec.audio);
                EXPECT_EQ(spec.audio->cues, kept);
            }

            EXPECT_EQ(h.model->errorMessage(), std::nullopt);
            const auto preview = std::dynamic_pointer_cast<FakePreview>(h.player->item);
            ASSERT_TRUE(preview);
            EXPECT_EQ(preview->source->spec, spec) << "the preview shows the edited document";
            EXPECT_DOUBLE_EQ(h.model->outputDuration(), totalSec);

            // The exporter's list grows over all edits and bundles, so the new render is
            // recognised by the count going up by one.
            const std::size_t renders = h.exporter->renders.size();
            h.model->exportTo(out / "movie.mp4");
            h.settle();
            ASSERT_EQ(h.exporter->renders.size(), renders + 1);
            // Compares the spec handed to the exporter with the length the model reports, without
            // the edit having been saved first.
            EXPECT_DOUBLE_EQ(CompositionTimeline(h.exporter->renders.back().spec).totalSec(),
                             h.model->outputDuration());
        }
    }
}

// The binding converts between the stored fraction of the height and pixels: 0.045 × 1080 = 48.6,
// and 54 / 1080 = 0.05.
TEST_F(AuthoringTest, TextSizeBindingCountsInOutputPixels) {
    auto size = h.model->textSizePixelsBinding(0, 0);
    EXPECT_DOUBLE_EQ(size.get(), 48.6);
    size.set(54);
    EXPECT_DOUBLE_EQ(h.model->spec().scenes[0].layers[0].content.asText()->sizeFraction, 0.05);
    size.set(0);
    EXPECT_EQ(h.model->spec().scenes[0].layers[0].content.asText()->sizeFraction, 0);

    reopen();
    auto ofImage = h.model->textSizePixelsBinding(0, 1);
    EXPECT_EQ(ofImage.get(), 0);
    const CompositionSpec before = h.model->spec();
    // Setting a text size on an image changes nothing in the spec but still marks the document; on
    // a missing layer, below, it does not even mark.
    ofImage.set(30);
    EXPECT_EQ(h.model->spec(), before);
    EXPECT_TRUE(h.model->hasUnsavedChanges());

    reopen();
    auto missing = h.model->textSizePixelsBinding(0, 7);
    EXPECT_EQ(missing.get(), 0);
    missing.set(30);
    EXPECT_FALSE(h.model->hasUnsavedChanges());

    // An empty frame measures against a height of 1.
    h.model->update([](CompositionSpec& s) { s.output.heightPx = 0; });
    // The binding made at the start still works after two reopens, so it looks the layer up by
    // index on each use. With the height taken as 1, pixels and fraction are the same number.
    EXPECT_DOUBLE_EQ(size.get(), 0.045);
    size.set(0.07);
    EXPECT_DOUBLE_EQ(h.model->spec().scenes[0].layers[0].content.asText()->sizeFraction, 0.07);
}

TEST_F(AuthoringTest, ContentIsMeasuredAsTheRendererLaysItOut) {
    EXPECT_EQ(h.model->layerContentSize(0, 2), (LogicalSize{576, 324})) << "a shape: its fractions of the canvas";
    // Only a positive size is asked for, since the exact extent of text depends on the font.
    const LogicalSize text = h.model->layerContentSize(0, 0);
    EXPECT_GT(text.width, 0);
    EXPECT_GT(text.height, 0);
    EXPECT_EQ(h.model->layerContentSize(0, 9), LogicalSize{}) << "no such layer";
}

// Layers store their centre, while the origin binding shows the left or top edge. Here x is 960 -
// 576 / 2 = 672 and y is 540 - 324 / 2 = 378.
TEST_F(AuthoringTest, OriginBindingMovesTheCentreByHalfTheMeasuredSize) {
    int measured = 0;
    // Replaces the model's measuring with plain arithmetic and counts the calls. Anything but a
    // shape measures as empty, which the image check below uses.
    h.model->setContentMeasure([&](const CompositionLayer& layer, const CompositionSpec& spec,
                                   const std::optional<std::filesystem::path>& root) {
        ++measured;
        EXPECT_EQ(root, bundle);
        const ShapeContent* shape = layer.content.asShape();
        if (!shape) return LogicalSize{};
        return LogicalSize{shape->widthFraction * double(spec.output.widthPx),
                           shape->heightFraction * double(spec.output.heightPx)};
    });
    EXPECT_EQ(h.model->layerContentSize(0, 2), (LogicalSize{576, 324}));
    auto x = h.model->originBinding(0, 2, Model::Axis::horizontal);
    auto y = h.model->originBinding(0, 2, Model::Axis::vertical);
    EXPECT_DOUBLE_EQ(x.get(), 672);
    EXPECT_DOUBLE_EQ(y.get(), 378);
    // Moving the left edge to 0 puts the centre at 0 + 288 and leaves the vertical position alone.
    // A new position does not cause another measurement.
    x.set(0);
    EXPECT_EQ(h.model->spec().scenes[0].layers[2].position, (PixelPoint{288, 540}));
    EXPECT_EQ(measured, 1);  // one signature, measured once

    EXPECT_EQ(h.model->originBinding(0, 1, Model::Axis::horizontal).get(), 960);  // nothing measured: the centre
    reopen();
    auto missing = h.model->originBinding(3, 0, Model::Axis::vertical);
    EXPECT_EQ(missing.get(), 0);
    missing.set(10);
    EXPECT_FALSE(h.model->hasUnsavedChanges());
}

TEST_F(AuthoringTest, SoundCuesArePlacedAtThePlayhead) {
    h.model->seek(2.5);
    settleRefresh();
    // The first cue creates the audio section. Removing it again takes the section away too, as
    // there is no music to keep it.
    h.model->addSoundCue();
    ASSERT_TRUE(h.model->spec().audio.has_value());
    ASSERT_EQ(h.model->spec().audio->cues.size(), 1u);
    EXPECT_EQ(h.model->spec().audio->cues[0].atSec, 2.5);
    EXPECT_EQ(h.model->spec().audio->cues[0].sound, "whoosh");
    h.model->removeSoundCue(0);
    EXPECT_EQ(h.model->spec().audio, std::nullopt);
}

// The analyzer runs on the background work; the fake records what it read.
struct MusicTest : public AuthoringTest {
    // The base SetUp must be called by hand, and first, so that the document is open before the
    // music tests work on it.
    void SetUp() override {
        AuthoringTest::SetUp();
        h.model->setMusicAnalyzer([this](const std::filesystem::path& file) {
            files.push_back(file);
            // An empty result plays the part of a file without sound. The exception has to be
            // turned into an error message by the model.
            if (!result) throw Failure("No audio track in song.m4a.");
            return *result;
        });
        result = BeatAnalysis{};
        result->bpm = 120;
        result->firstBeatSec = 0.25;
        result->dropSec = 12.5;
    }
    // The bed has to be enabled first: without one, updateMusic does not run its callback and the
    // path would be lost.
    void withMusic(const std::string& path) {
        h.model->setMusicEnabled(true);
        h.model->updateMusic([&](MusicBed& bed) { bed.path = path; });
    }

    // What the next analysis returns; when empty, the analyzer throws instead.
    std::optional<BeatAnalysis> result;
    // The paths as the analyzer received them, after the model resolved them. Tests read the list
    // only after settling, when the background work is done.
    std::vector<std::filesystem::path> files;
};

TEST_F(MusicTest, AnalysisWritesTheGridAndTellsIt) {
    withMusic("assets/song.m4a");
    bool done = false;
    h.model->analyzeMusicGrid([&] { done = true; });
    // The call returns before the analysis is finished; the flag stays up until the result has
    // been taken over during settle.
    EXPECT_TRUE(h.model->isAnalyzingMusic());
    h.settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(h.model->isAnalyzingMusic());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], bundle / "assets/song.m4a");
    EXPECT_EQ(h.model->spec().audio->music->bpm, 120);
    EXPECT_EQ(h.model->spec().audio->music->firstBeatSec, 0.25);
    EXPECT_EQ(h.model->statusMessage(), "Beat grid: 120.0 BPM, first beat 0.25s, drop 12.50s.");

    // A relative path was looked up inside the bundle; an absolute one reaches the analyzer
    // unchanged.
    withMusic("/music/song.m4a");
    h.model->analyzeMusicGrid();
    h.settle();
    EXPECT_EQ(files.back(), std::filesystem::path("/music/song.m4a"));
}

TEST_F(MusicTest, FailuresNameThePathAsWritten) {
    withMusic("assets/song.m4a");
    // A tempo set by hand, which neither kind of failure may overwrite.
    h.model->updateMusic([](MusicBed& bed) { bed.bpm = 96; });
    result.reset();
    h.model->analyzeMusicGrid();
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Beat analysis failed for assets/song.m4a \u2014 set BPM by ear.");
    EXPECT_EQ(h.model->spec().audio->music->bpm, 96);
    EXPECT_FALSE(h.model->isAnalyzingMusic());

    result = BeatAnalysis{};  // a tempo of 0 is a failure too
    // Clears the first failure's message, so the check below proves that the second failure sets
    // one of its own.
    h.model->setErrorMessage(std::nullopt);
    h.model->analyzeMusicGrid();
    h.settle();
    EXPECT_NE(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.model->spec().audio->music->bpm, 96);
}

TEST_F(MusicTest, NothingToAnalyseReturnsQuietly) {
    bool done = false;
    // Without a music bed the callback runs before the call returns, so no settle is needed.
    // Callers waiting for it are not left hanging.
    h.model->analyzeMusicGrid([&] { done = true; });
    EXPECT_TRUE(done);
    h.model->setMusicEnabled(true);  // a bed with an empty path
    h.model->analyzeMusicGrid();
    h.settle();
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(h.model->isAnalyzingMusic());
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
}

TEST_F(MusicTest, AResultForADocumentClosedMeanwhileIsDropped) {
    withMusic("assets/song.m4a");
    h.model->analyzeMusicGrid();
    // Another document opens while the file is analysed.
    CompositionSpec other = document();
    // The other document has a music bed too, without a tempo. A late result would have a place to
    // land, so the empty tempo shows that it was dropped.
    other.audio = CompositionAudio{MusicBed{}, {}};
    // Opened with no settle after the analysis was started, so both are pending together.
    h.model->open(h.writeBundle(other, "Other.klipocomp"));
    h.settle();
    EXPECT_EQ(h.model->spec().audio->music->bpm, std::nullopt);
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    EXPECT_FALSE(h.model->isAnalyzingMusic());
    EXPECT_NE(h.model->statusMessage(), "Beat grid: 120.0 BPM, first beat 0.25s, drop 12.50s.");
}

TEST_F(AuthoringTest, TracksThroughTheModel) {
    EXPECT_EQ(h.model->layerWindowLength(0, 0), 3);
    EXPECT_TRUE(h.model->canAddTrack(0, 0, AnimProperty::scale));
    h.model->addTrack(0, 0, AnimProperty::scale);
    h.model->addKeyframe(0, 0, 0, 1.5);
    // The new track already has two keyframes and the one at 1.5 s falls between them, at index 1.
    // The value 9 is clamped to 3, the upper end of the range for scale.
    h.model->setKeyframeValue(0, 0, 0, 1, 9);
    const auto& keys = h.model->spec().scenes[0].layers[0].tracks[0].keyframes;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].t, 1.5);
    EXPECT_EQ(keys[1].value, 3);
    EXPECT_EQ(Model::trackValueRange(AnimProperty::scale), (TrackAuthoring::ValueRange{0.05, 3}));
    EXPECT_TRUE(h.model->hasUnsavedChanges());
}

TEST_F(AuthoringTest, JsonTextRoundTripsAndMarks) {
    const CompositionSpec before = h.model->spec();
    const std::string text = h.model->specJSONText();
    // Applying identical text succeeds and marks the document, even though the spec stays equal.
    EXPECT_EQ(h.model->applySpecJSON(text), std::nullopt);
    EXPECT_EQ(h.model->spec(), before);
    EXPECT_TRUE(h.model->hasUnsavedChanges());

    reopen();
    // A string where a number belongs is refused. The returned message names the place in the
    // JSON, and the document stays unmarked.
    EXPECT_EQ(h.model->applySpecJSON(R"({"output":{"fps":"60"}})").value_or("").find(" (at output.fps)") !=
                  std::string::npos,
              true);
    EXPECT_FALSE(h.model->hasUnsavedChanges());

    h.model->addScene();
    h.model->addScene();
    EXPECT_EQ(h.model->selectedSceneIndex(), 2);
    h.model->selectLayer(2, 0);
    // The text holds one scene while scene 2 is selected, so the selection must come back into
    // range and the layer selection is cleared.
    EXPECT_EQ(h.model->applySpecJSON(text), std::nullopt);  // one scene again
    EXPECT_EQ(h.model->selectedSceneIndex(), 0);
    EXPECT_EQ(h.model->selectedLayerIndex(), std::nullopt);
}

TEST_F(AuthoringTest, InMemoryDocumentsShowTheirSizeAndLength) {
    CompositionSpec spec = composition({scene(2.5), scene(2)});
    spec.output = {1920, 1080, 30};
    bool done = false;
    // The folder passed in is reported as the bundle location, and the document counts as
    // unchanged although it was not read from a bundle.
    h.model->loadInMemory(spec, h.root / "assets", [&] { done = true; });
    settleRefresh();
    EXPECT_TRUE(done);
    EXPECT_TRUE(h.model->isLoaded());
    EXPECT_EQ(h.model->bundleURL(), h.root / "assets");
    EXPECT_EQ(h.model->spec(), spec);
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    // Output size and total length: with no transition, 2.5 + 2 = 4.50 s.
    EXPECT_EQ(h.model->statusMessage(), "1920\u00d71080 \u2014 4.50s");
}

}  // namespace
}  // namespace klipo
