/*
 * Drives the whole editor model through fakes for loading, preview building, the player and the
 * clock, and checks what a user would see: status and error texts, the open project, time mapping,
 * trims and selections. Opening runs in stages: the status changes at once, a background load
 * follows, a posted step applies the project, and a preview build comes last. Tests stop between
 * these stages by running the queues by hand, then close or open again to see which request wins.
 * Settling runs whatever is queued, while delayed rebuilds also need the clock advanced.
 */
#include <gtest/gtest.h>

#include "editor/domain/reel/EditorModel.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"

namespace fs = std::filesystem;

namespace klipo {
namespace {

using testing::loadedProject;

// Project b differs from a in size, rate, keyframe count and cut count, so the summary text alone
// tells which one ended up open. The paths are keys in the fake project table and need not exist
// on disk.
struct ReelEditorFixture : ::testing::Test {
    ReelEditorFixture() {
        h.projects->projects[a] = loadedProject(a / "raw.mov");
        // The 1 and 0 come back in the summary as one keyframe and no cuts; without them the fake
        // gives twelve and three.
        LoadedReelProject other = loadedProject(b / "raw.mov", 1, 0);
        other.probe.widthPx = 640;
        other.probe.heightPx = 480;
        other.probe.fps = 30;
        h.projects->projects[b] = other;
    }
    testing::ReelEditorHarness h;
    EditorModel& model = *h.model;
    const fs::path a = "/p/A.klipoproj";
    const fs::path b = "/p/B.klipoproj";
};

TEST_F(ReelEditorFixture, AFreshModelWaitsForAReel) {
    EXPECT_EQ(model.statusMessage(), "Open a reel to begin.");
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(model.selectedCaptions().empty());
    EXPECT_TRUE(model.selectedTransitions().empty());
    EXPECT_FALSE(model.selectedCardIndex());
    EXPECT_EQ(model.exportFormat(), ExportFormat::video);
    EXPECT_EQ(model.exportVideoCodec(), VideoCodec::h264);
    EXPECT_EQ(model.exportContainer(), OutputConfig::Container::mp4);
    EXPECT_EQ(model.exportResolution(), ResolutionPreset::native);
    EXPECT_EQ(model.exportProgress(), 0);
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(EditorModel::exportFpsOptions(), (std::vector<std::int64_t>{30, 60}));
}

TEST_F(ReelEditorFixture, OpeningProbesLoadsRecordsAndSummarises) {
    model.setErrorMessage("old banner");
    model.open(a);
    // Read before any queue has run: open() sets this text itself, and a project folder is already
    // shown by the name of its recording.
    EXPECT_EQ(model.statusMessage(), "Probing raw.mov\u2026");
    h.settle();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.statusMessage(), "1179\u00D72556 @ 59.9fps \u2014 12 keyframe(s), 3 cut(s).");
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(h.recents->added, (std::vector<fs::path>{a}));
    EXPECT_EQ(model.rawVideoURL(), a / "raw.mov");
    EXPECT_EQ(model.spec().output.fps, 60);
    EXPECT_EQ(model.trimStart(), 2.085);
    EXPECT_EQ(model.trimEnd(), 30);
    EXPECT_EQ(model.rebuildGeneration(), 1);
    EXPECT_EQ(h.builder->makes.size(), 1u);

    h.projects->projects["/p/run.mov"] = loadedProject("/p/run.mov");
    model.open("/p/run.mov");
    EXPECT_EQ(model.statusMessage(), "Probing run.mov\u2026");
}

TEST_F(ReelEditorFixture, OutputRatesSnapToThirtyOrSixty) {
    // The switch lies at 45, halfway between the two choices, and the halfway value goes up: 44
    // gives 30, 45 gives 60.
    for (auto [fps, snapped] : {std::pair{24, 30}, {44, 30}, {45, 60}, {60, 60}, {120, 60}}) {
        h.projects->projects[a].spec.output.fps = fps;
        h.open(a);
        EXPECT_EQ(model.spec().output.fps, snapped) << fps;
        EXPECT_EQ(EditorModel::snapExportFps(fps), snapped);
    }
    EXPECT_EQ(EditorModel::snapExportFps(0), 30);
    // The last pass stored 120 and opened as 60, yet the summary still shows the recording's
    // 59.94, rounded.
    EXPECT_NE(model.statusMessage().find("@ 59.9fps"), std::string::npos) << "the probe's own rate";
}

TEST_F(ReelEditorFixture, AFailingOpenKeepsTheOpenProjectAndSetsBothTexts) {
    h.open(a);
    // Stands in for an earlier banner, to show that the failed open replaces it instead of leaving
    // it.
    model.setErrorMessage("Preview failed: earlier");
    h.projects->failures[b] = "Raw recording has no video track: raw.mov.";
    h.open(b);
    EXPECT_EQ(model.errorMessage(), "Could not open: Raw recording has no video track: raw.mov.");
    EXPECT_EQ(model.statusMessage(), "Open failed.");
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.rawVideoURL(), a / "raw.mov");
}

TEST_F(ReelEditorFixture, ClosingWhileLoadingDiscardsTheProject) {
    model.open(a);
    model.close();
    h.settle();
    EXPECT_FALSE(model.isLoaded());
    // The load was discarded before it reached the document, so there is no recording path, unlike
    // a close that comes after the project was applied.
    EXPECT_FALSE(model.rawVideoURL());
    EXPECT_EQ(model.statusMessage(), "Probing raw.mov\u2026");
    EXPECT_TRUE(h.builder->makes.empty());
}

TEST_F(ReelEditorFixture, ClosingWhileThePreviewBuildsClosesAgainAfterTheBuild) {
    model.open(a);
    h.background->runAll();         // loads
    h.scheduler->runPosted();       // applies; the build is queued
    ASSERT_TRUE(model.isLoaded());
    // One queued job is the preview build, which puts this test between applying the project and
    // building its reel.
    ASSERT_EQ(h.background->pending(), 1u);
    model.close();
    h.settle();
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(model.statusMessage(), "Probing raw.mov\u2026");
    // The build cannot be called back once queued, so it still installs its item; the player must
    // be empty again after settling.
    EXPECT_FALSE(h.player->currentItem()) << "the item the build installed is removed again";
    EXPECT_EQ(model.rawVideoURL(), a / "raw.mov") << "closing keeps the document's values";
}

TEST_F(ReelEditorFixture, TheLatestOpenWinsWhicheverLoadEndsLast) {
    model.open(a);
    model.open(b);
    h.background->runNewest();  // B loads first
    h.settle();                 // then A's load ends
    EXPECT_EQ(model.rawVideoURL(), b / "raw.mov");
    EXPECT_EQ(model.statusMessage(), "640\u00D7480 @ 30.0fps \u2014 1 keyframe(s), 0 cut(s).");
    // Project a was requested first but never applied, so it must not enter the recent list
    // either.
    EXPECT_EQ(h.recents->added, (std::vector<fs::path>{b}));

    // An older open whose build is overtaken gives up without closing.
    model.open(a);
    h.background->runAll();
    h.scheduler->runPosted();
    // Project a is applied and its build is waiting when b is opened. When a's open resumes it has
    // to leave without the close that a cancelled open does, or it would shut b.
    model.open(b);
    h.settle();
    EXPECT_TRUE(model.isLoaded());
    EXPECT_EQ(model.rawVideoURL(), b / "raw.mov");
    EXPECT_EQ(model.statusMessage(), "640\u00D7480 @ 30.0fps \u2014 1 keyframe(s), 0 cut(s).");
}

TEST_F(ReelEditorFixture, CloseStopsThePlayerAndKeepsTheTexts) {
    h.open(a);
    h.player->play();
    // The fake does not report time by itself, so its observers are fired by hand before the play
    // state is read.
    h.player->fireTimeObservers();
    ASSERT_TRUE(model.isPlaying());
    model.close();
    EXPECT_EQ(h.player->rate(), 0);
    EXPECT_FALSE(h.player->currentItem());
    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(model.isLoaded());
    EXPECT_EQ(model.statusMessage(), "1179\u00D72556 @ 59.9fps \u2014 12 keyframe(s), 3 cut(s).");
}

TEST_F(ReelEditorFixture, PreviewErrorsShowInTheBannerUntilTheNextBuild) {
    h.open(a);
    h.builder->failMake = "Nothing to render after applying cuts.";
    // The failure comes from failMake; the cut over the full 0 to 30 s matches its message and, as
    // an edit, requests the rebuild.
    model.update([](EffectsSpec& spec) { spec.cuts.push_back(Cut{Cut::Kind::trim, {0, 30}}); });
    // An edit's rebuild waits on a timer, so the clock has to move before settle() has a build to
    // run.
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_EQ(model.errorMessage(), "Preview failed: Nothing to render after applying cuts.");
    h.builder->failMake.reset();
    model.update([](EffectsSpec& spec) { spec.cuts.pop_back(); });
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(ReelEditorFixture, TimeMapsThroughCutsAndCards) {
    h.open(a);
    EXPECT_NEAR(model.preCutToPostCut(3), 2.5, 1e-9) << "after the first cut of 0.5 s";
    EXPECT_NEAR(model.postCutToPreCut(2.5), 3, 1e-9);
    // The first cut covers 2.0 to 2.5, so 2.2 falls to its start, 2.0, on the output side.
    EXPECT_NEAR(model.preCutToPostCut(2.2), 2, 1e-9) << "a second inside a cut plays where footage resumes";

    // A two-second card at the very start pushes all footage back by 2 s.
    model.update([](EffectsSpec& spec) {
        TitleCard card;
        card.insertionSec = 0;
        card.durationSec = 2;
        spec.titleCards.push_back(card);
    });
    h.player->advanceTo(MediaTime::fromSeconds(1));
    EXPECT_EQ(model.playheadCard(), 0);
    h.player->advanceTo(MediaTime::fromSeconds(5));
    EXPECT_FALSE(model.playheadCard());

    model.seek(-1);
    EXPECT_EQ(h.player->seekTargets.back().seconds(), 0);
    model.seek(99);
    EXPECT_EQ(h.player->seekTargets.back().seconds(), model.outputDuration());
    // Second 3 loses the 0.5 s cut and gains the 2 s card: 3 - 0.5 + 2 = 4.5. The tolerance leaves
    // room for rounding to a 600th of a second.
    model.seekPreCut(3);
    EXPECT_NEAR(h.player->seekTargets.back().seconds(), 4.5, 1.0 / 600);

    model.setTrimStart(12);
    model.setTrimEnd(10);
    EXPECT_EQ(model.trimStart(), 12) << "direct writes are not clamped";
    // End minus start would be -2 here; the duration has a floor of 0.1 s, so it stays positive
    // even for a reversed trim.
    EXPECT_EQ(model.preCutDuration(), 0.1);
}

TEST_F(ReelEditorFixture, TrimWritesRebuildOnlyThroughSetTrim) {
    h.open(a);
    // Lets the quiet period after the opening build pass, so that a later request may start at
    // once.
    h.scheduler->advance(std::chrono::seconds(1));
    model.setTrimStart(3);
    h.scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(h.background->pending(), 0u);
    model.setTrim(40, std::nullopt);
    // A start of 40 lies past the end at 30 and is pulled back to 0.1 s before it, giving 29.9.
    // The missing second argument leaves the end as it is.
    EXPECT_NEAR(model.trimStart(), 29.9, 1e-12);
    h.scheduler->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(h.background->pending(), 1u);
}

TEST_F(ReelEditorFixture, SingleSelectionsIgnoreStaleIndexes) {
    h.open(a);
    model.update([](EffectsSpec& spec) {
        Narration narration;
        narration.captions.resize(2);
        spec.narration = narration;
        spec.transitions.resize(1);
    });
    model.setSelectedCaptions({0, 1});
    EXPECT_FALSE(model.singleSelectedCaption());
    // The selection keeps plain indexes and is not trimmed when captions go away; stale ones are
    // skipped on reading. Index 1 now selects nothing, while {0, 5} counts as 0 alone.
    model.update([](EffectsSpec& spec) { spec.narration->captions.pop_back(); });
    model.setSelectedCaptions({1});
    EXPECT_FALSE(model.singleSelectedCaption());
    model.setSelectedCaptions({0, 5});
    EXPECT_EQ(model.singleSelectedCaption(), 0);
    EXPECT_EQ(model.captions().size(), 1u);

    model.setSelectedTransitions({0, 3});
    EXPECT_EQ(model.singleSelectedTransition(), 0);
    model.setSelectedTransitions({1});
    EXPECT_FALSE(model.singleSelectedTransition());
    EXPECT_FALSE(model.canUseFlipStyle());
    // A scene that is present but not enabled is not enough for the flip style.
    model.update([](EffectsSpec& spec) { spec.deviceScene = DeviceScene{}; });
    EXPECT_FALSE(model.canUseFlipStyle());
    model.update([](EffectsSpec& spec) { spec.deviceScene->enabled = true; });
    EXPECT_TRUE(model.canUseFlipStyle());
}

TEST_F(ReelEditorFixture, TheFacadeReadsTheCanvasAndCaptionsOfItsSubModels) {
    h.open(a);
    model.update([](EffectsSpec& spec) {
        spec.narration = Narration();
        spec.narration->captions.resize(2);
        spec.narration->captions[0].window = {0, 1};
        spec.narration->captions[1].window = {1, 20};
    });
    model.setCanvasFormat(LookEditorModel::CanvasFormat::horizontal);
    EXPECT_EQ(model.canvasFormat(), LookEditorModel::CanvasFormat::horizontal);
    model.setCanvasFormat(LookEditorModel::CanvasFormat::vertical);
    EXPECT_EQ(model.canvasFormat(), LookEditorModel::CanvasFormat::vertical);

    h.player->advanceTo(MediaTime::fromSeconds(0.5));
    EXPECT_EQ(model.visibleCaptionIndex(), 0);
    // Second 5 of the output is second 6 of the recording, since two half-second cuts come before
    // it; both lie in the second caption's window of 1 to 20.
    h.player->advanceTo(MediaTime::fromSeconds(5));
    EXPECT_EQ(model.visibleCaptionIndex(), model.captionsEditor().visibleCaptionIndex());
    EXPECT_EQ(model.visibleCaptionIndex(), 1);

    const std::vector<FontOption> fonts = model.captionFontOptions();
    EXPECT_EQ(fonts, model.captionsEditor().captionFontOptions());
    EXPECT_FALSE(fonts.empty());
}

}  // namespace
}  // namespace klipo
