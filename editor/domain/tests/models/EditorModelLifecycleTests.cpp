/*
 * Checks the life of a document in the editor model: opening it, building its preview, saving,
 * closing, and the playhead that follows the player. Opening has two stages: the document is held
 * when open() returns, while the preview, the status line and the callback come with the work that
 * settle() carries out. The harness also lets a test move timers and posted calls by hand, so the
 * place of a check between these steps matters as much as its value. Several tests depend on stale
 * work, from an earlier open or a closed or destroyed model, arriving late and being dropped.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "editor/domain/services/CompositionProjectService.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "editor/domain/services/RecentProjects.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(EditorModelLifecycle, ANewModelHoldsTheEmptyComposition) {
    EditorHarness h;
    const CompositionEditorModel& model = *h.model;
    EXPECT_FALSE(model.isLoaded());
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(model.documentName(), "composition");
    EXPECT_EQ(model.statusMessage(), "");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.spec(), CompositionSpec{});
    EXPECT_EQ(model.spec().output, (CompositionOutput{1920, 1080, 60}));
    EXPECT_EQ(model.previewOverscan(), 1.0);
    // The player reports 30 times a second and is told about its item's end.
    EXPECT_EQ(h.player->observerInterval, (MediaTime{20, 600}));
    EXPECT_TRUE(h.player->endObserver);
    EXPECT_EQ(h.player->rate(), 0);
}

TEST(EditorModelLifecycle, OpeningHoldsTheBundleAndWritesTheStatusLineAfterTheFirstRefresh) {
    EditorHarness h;
    // 4 scenes of 12.5 s in all.
    const fs::path bundle = h.writeBundle(composition({scene(3), scene(3), scene(3), scene(3.5)}), "Launch.klipocomp");
    QSignalSpy loaded(h.model.get(), &CompositionEditorModel::isLoadedChanged);

    bool done = false;
    h.model->open(bundle, [&] { done = true; });
    EXPECT_TRUE(h.model->isLoaded());
    // The bundle is already loaded here, but the line is written only once the preview has been
    // refreshed, together with the callback.
    EXPECT_EQ(h.model->statusMessage(), "");  // not before the preview is built
    EXPECT_FALSE(done);
    h.settle();

    EXPECT_TRUE(done);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(h.model->bundleURL(), bundle);
    EXPECT_EQ(h.model->documentName(), "Launch");
    EXPECT_EQ(h.model->statusMessage(), "1920\u00D7" "1080 @ 60fps \u2014 4 scene(s), 12.5s.");
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.previews->rebuilds, 1);
    // The player holds the very item built last, not merely one like it.
    EXPECT_EQ(h.player->item, h.previews->built.back());
    EXPECT_DOUBLE_EQ(h.model->outputDuration(), 12.5);
    // The folder as it was passed goes to the recent projects.
    ASSERT_EQ(RecentProjects::list().size(), 1u);
    EXPECT_EQ(RecentProjects::list().front().url, bundle);
}

TEST(EditorModelLifecycle, AFailedOpenClosesThePreviousDocument) {
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(2)})));
    // Clears the banner, so the message read further down can only come from the failed open.
    h.model->setErrorMessage(std::nullopt);

    // The old document is given up even though nothing replaces it: no bundle stays open and the
    // player loses its item, so the screen cannot show one document while the banner speaks of
    // another.
    h.model->open(h.root / "Nothing.klipocomp");
    h.settle();
    EXPECT_FALSE(h.model->isLoaded());
    EXPECT_EQ(h.model->bundleURL(), std::nullopt);
    EXPECT_EQ(h.model->errorMessage(),
              "Could not open: \"Nothing.klipocomp\" is not a .klipocomp bundle with a composition.json.");
    EXPECT_EQ(h.model->statusMessage(), "Open failed.");
    EXPECT_EQ(h.player->item, nullptr);
}

TEST(EditorModelLifecycle, BeatsAndMarksAreResolvedUnlessTheResolutionFindsAnError) {
    CompositionSpec spec = composition({scene(0)});
    spec.audio = CompositionAudio{};
    spec.audio->music = MusicBed("music.m4a", 0.7, 0, 0, 1.5, 120, 0);
    // One beat at 120 bpm is 60 / 120 = 0.5 s, so 4 beats make 2 s. Once resolved, the seconds
    // hold the length and the beats are cleared.
    spec.scenes[0].durationBeats = 4;  // 2 s at 120 bpm

    EditorHarness h;
    h.openBundle(h.writeBundle(spec, "Beats.klipocomp"));
    EXPECT_DOUBLE_EQ(h.model->spec().scenes[0].durationSec, 2.0);
    EXPECT_EQ(h.model->spec().scenes[0].durationBeats, std::nullopt);
    EXPECT_EQ(h.model->statusMessage(), "1920\u00D7" "1080 @ 60fps \u2014 1 scene(s), 2.0s.");

    // A second scene with two length authorities is an error: the document
    // stays exactly as loaded, the first scene's beats included.
    spec.scenes.push_back(scene(3));
    // This scene has a length of 3 s as well as 2 beats, and the two cannot both decide it.
    spec.scenes[1].durationBeats = 2;
    h.openBundle(h.writeBundle(spec, "Conflict.klipocomp"));
    // Resolution is all or nothing: scene 0 alone could become 2 s as before, but it keeps its 4
    // beats and its 0 s. The document still opens.
    EXPECT_EQ(h.model->spec().scenes[0].durationBeats, 4);
    EXPECT_EQ(h.model->spec().scenes[0].durationSec, 0);
    EXPECT_EQ(h.model->spec(), CompositionProjectBundle::read(h.root / "Conflict.klipocomp"));
    EXPECT_TRUE(h.model->isLoaded());
}

TEST(EditorModelLifecycle, OfTwoOpensOnlyTheLaterWritesItsStatusLine) {
    EditorHarness h;
    CompositionSpec first = composition({scene(2)});
    CompositionSpec second = composition({scene(3), scene(4)});
    // The two differ in frame rate, scene count and length, so a status line written by the first
    // open could not pass for the second's.
    second.output.fps = 30;
    const fs::path a = h.writeBundle(first, "A.klipocomp"), b = h.writeBundle(second, "B.klipocomp");

    int doneCount = 0;
    h.model->open(a, [&] { ++doneCount; });
    // The second open comes before any settling, while the first one's refresh is still pending.
    // Both callbacks must run all the same, but only the later document may write the status line:
    // 3 + 4 = 7.0 s.
    h.model->open(b, [&] { ++doneCount; });
    h.settle();
    EXPECT_EQ(doneCount, 2);
    EXPECT_EQ(h.model->statusMessage(), "1920\u00D7" "1080 @ 30fps \u2014 2 scene(s), 7.0s.");
    EXPECT_EQ(h.model->bundleURL(), b);
    // The first preview was built but never reached the player.
    ASSERT_EQ(h.previews->built.size(), 2u);
    EXPECT_EQ(h.player->item, h.previews->built.back());
    EXPECT_DOUBLE_EQ(h.model->outputDuration(), 7.0);
}

TEST(EditorModelLifecycle, SavingWritesTheDocumentOrKeepsItUnsaved) {
    EditorHarness h;
    h.model->save();  // no bundle: nothing happens
    EXPECT_EQ(h.model->statusMessage(), "");
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);

    const fs::path bundle = h.writeBundle(composition({scene(2)}));
    h.openBundle(bundle);
    h.model->update([](CompositionSpec& s) { s.output.fps = 24; });
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    // Saving is done when the call returns, so the flag, the status line and the file are read
    // without settling.
    h.model->save();
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.model->statusMessage(), "Saved composition.json.");
    EXPECT_EQ(CompositionProjectBundle::read(bundle).output.fps, 24);

    h.model->update([](CompositionSpec& s) { s.output.fps = 25; });
    // With the folder gone the write has to fail. The document must then stay marked, or the edit
    // could be lost without a word.
    fs::remove_all(bundle);
    h.model->save();
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    ASSERT_TRUE(h.model->errorMessage());
    EXPECT_EQ(h.model->errorMessage(), "Save failed: Could not write composition.json: No such file or directory.")
        << "the document, never the hidden temporary";
    // The line is left from the earlier save; a failed one reports in the banner only.
    EXPECT_EQ(h.model->statusMessage(), "Saved composition.json.");
}

// Replacing a file by renaming another over it needs write permission on the folder, not on the
// file, so a read-only document would be overwritten unless the save looks at its permissions
// first. Its content, its mode and the folder's listing must all be as before.
TEST(EditorModelLifecycle, AReadOnlyDocumentIsRefusedNotReplaced) {
    EditorHarness h;
    const fs::path bundle = h.writeBundle(composition({scene(2)}));
    const fs::path document = CompositionProjectBundle::specURL(bundle);
    h.openBundle(bundle);
    const std::string before = readFile(document);
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // Replaces the whole mode, so the owner's write permission goes too.
    fs::permissions(document, readOnly, fs::perm_options::replace);
    h.model->update([](CompositionSpec& s) { s.output.fps = 24; });
    h.model->save();
    EXPECT_EQ(h.model->errorMessage(), "Save failed: \"composition.json\" is read-only.");
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    EXPECT_EQ(readFile(document), before);
    EXPECT_EQ(fs::status(document).permissions() & fs::perms::all, readOnly);
    EXPECT_EQ(namesIn(bundle), std::set<std::string>{"composition.json"});
}

// Closing lets go of the bundle but not of what was in memory: the unsaved seed can still be read
// although nothing is marked unsaved. An error set from outside the model stays in the banner,
// while the status line is emptied.
TEST(EditorModelLifecycle, ClosingKeepsTheDocumentAndTheErrorButEmptiesThePlayer) {
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(2)})));
    h.model->update([](CompositionSpec& s) { s.seed = 7; });
    h.model->setErrorMessage("Something the shell said.");
    h.model->close();
    EXPECT_FALSE(h.model->isLoaded());
    EXPECT_FALSE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.model->spec().seed, 7);
    EXPECT_EQ(h.model->errorMessage(), "Something the shell said.");
    EXPECT_EQ(h.model->statusMessage(), "");
    EXPECT_EQ(h.player->item, nullptr);
    EXPECT_EQ(h.model->outputDuration(), 0);
    EXPECT_GE(h.previews->removeAlls, 1);
    // The edit's scheduled refresh finds the model closed.
    const int rebuilds = h.previews->rebuilds;
    // The count was taken after closing, so only the edit's late timer could raise it.
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.previews->rebuilds, rebuilds);
}

TEST(EditorModelLifecycle, TheEndOfTheItemPausesAndRewinds) {
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(2)})));
    h.model->togglePlay();
    // The time is set by hand and tick() hands it to the model's observer, as a running player
    // would.
    h.player->time = 2.0;
    h.player->tick();
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 2.0);

    h.player->playToEnd();
    // The model handles the end in a posted call, so nothing has changed until this runs.
    h.scheduler->runPosted();
    EXPECT_EQ(h.player->rate(), 0);
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.model->currentTime(), 0);
    EXPECT_EQ(h.player->seeks.back(), (MediaTime{0, 600}));
}

TEST(EditorModelLifecycle, ThePlayheadFollowsThePlayerExceptWhileScrubbing) {
    EditorHarness h;
    h.openBundle(h.writeBundle(composition({scene(5)})));
    // A seek counts as scrubbing for a while. Until that ends, the player's own reports are
    // ignored, or the playhead would jump away from where the user dragged it.
    h.model->seek(1.0);
    h.player->time = 3.0;
    h.player->tick();
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 1.0);
    h.scheduler->advance(300ms);  // scrub ends (and settles the paused frame)
    // Set again because settling the paused frame can move the player's time.
    h.player->time = 3.0;
    h.player->tick();
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 3.0);
}

TEST(EditorModelLifecycle, AModelGoneBeforeItsWorkReturnsIsLeftAlone) {
    EditorHarness h;
    h.model->open(h.writeBundle(composition({scene(2)})));
    // The model goes while its open still has work waiting. That work must notice and build no
    // preview, and the model must have taken its time observer off the player, which outlives it.
    h.model.reset();
    h.settle();  // the carrier step and its continuation find no model
    EXPECT_EQ(h.previews->rebuilds, 0);
    EXPECT_FALSE(h.player->timeObserver);
}

}  // namespace
}  // namespace klipo
