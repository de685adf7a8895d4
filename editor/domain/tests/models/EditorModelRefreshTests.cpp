/*
 * Checks when an edit of the open composition refreshes its preview and what that refresh does. An
 * edit starts a timer that fires at once after a quiet spell and otherwise after 120 ms. The
 * refresh lints the spec, then either swaps the frame source under the player's item or, if
 * timing, size, rate or sound changed, writes a clip, builds a new preview and replaces the item.
 * Background steps run when a test calls runAll() or settle(), and their results come back through
 * runPosted(). The clock stands still unless advanced, so waits can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/image/Raster.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A model with a text composition open, its first refresh done, and the
// clock a second past it.
struct RefreshTest : public ::testing::Test {
    void SetUp() override {
        // Scene 0 overlaps scene 1 by its transition of 0.5 s, so the composition is 4 - 0.5 + 3 =
        // 6.5 s long. The music must be there because edits below reach into it without a check.
        CompositionSpec spec = composition({scene(4, 0.5), scene(3)});
        spec.audio = CompositionAudio{};
        spec.audio->music = MusicBed("music.m4a", 0.7, 0, 0, 1.5, 120, 0.5);
        h.openBundle(h.writeBundle(spec));
        h.scheduler->advance(1s);
        ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    }

    // A refresh is either a swapped frame source or a rebuilt preview, so the sum counts both
    // kinds.
    int refreshes() const { return h.previews->frameSources + h.previews->rebuilds; }
    // Edits the text of the first layer.
    void editText(const std::string& text) {
        // The pointer from asText() is used unchecked, so scene 0 must begin with a text layer.
        h.model->update([&](CompositionSpec& s) { s.scenes[0].layers[0].content.asText()->text = text; });
    }

    EditorHarness h;
};

TEST_F(RefreshTest, AnEditAfterAQuietSpellRefreshesAtOnceAndOneDuringARefreshWaits) {
    editText("One");
    // Advancing by nothing fires a timer that is due at once: the second since the first refresh
    // counts as a quiet spell.
    h.scheduler->advance(0ms);
    EXPECT_EQ(h.background->pending(), 1u);  // building, not yet swapped in

    h.scheduler->advance(50ms);
    editText("Two");  // the first refresh still runs
    // Lets the first refresh end at 50 ms, the same clock time as the second edit, and the 120 ms
    // below are counted from there.
    h.settle();
    EXPECT_EQ(h.previews->built.back()->swaps, 1);

    h.scheduler->advance(119ms);
    h.settle();
    EXPECT_EQ(h.previews->frameSources, 1);
    h.scheduler->advance(1ms);
    h.settle();
    EXPECT_EQ(h.previews->frameSources, 2);
    EXPECT_EQ(h.previews->built.back()->source->spec.scenes[0].layers[0].content.asText()->text, "Two");
}

TEST_F(RefreshTest, ABurstOfEditsRefreshesOnce120MsAfterItsLastEdit) {
    editText("x");
    h.scheduler->advance(0ms);
    h.settle();  // a refresh has just ended
    const int before = refreshes();
    for (int i = 0; i < 5; ++i) {
        editText("burst " + std::to_string(i));
        // Four gaps of 50 ms make 200 ms, longer than the wait of 120, so a timer that the edits
        // did not restart would fire within the loop. The last edit gets no gap, which leaves its
        // whole wait to the checks below.
        h.scheduler->advance(i < 4 ? 50ms : 0ms);
        h.settle();
    }
    h.scheduler->advance(119ms);
    h.settle();
    EXPECT_EQ(refreshes(), before);
    h.scheduler->advance(1ms);
    h.settle();
    EXPECT_EQ(refreshes(), before + 1);
    EXPECT_EQ(h.previews->built.back()->source->spec.scenes[0].layers[0].content.asText()->text, "burst 4");
}

TEST_F(RefreshTest, ATextEditSwapsTheFrameSourceUnderTheSameItem) {
    // Kept to compare by identity: a swap must leave the player with the very same object.
    const auto item = h.player->item;
    const int replacements = h.player->itemReplacements;
    QSignalSpy specChanges(h.model.get(), &CompositionEditorModel::specChanged);
    editText("Launch day");
    h.scheduler->advance(0ms);
    h.settle();
    EXPECT_EQ(specChanges.count(), 1);
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    EXPECT_EQ(h.player->item, item);
    EXPECT_EQ(h.player->itemReplacements, replacements);
    EXPECT_EQ(h.previews->built.back()->swaps, 1);
    EXPECT_EQ(h.previews->built.back()->source->spec.scenes[0].layers[0].content.asText()->text, "Launch day");
    EXPECT_EQ(h.player->redraws, 1);  // paused: the current frame is drawn again

    // While playing nothing is redrawn; the next frames come from the source.
    h.player->play();
    editText("Playing");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.player->redraws, 1);
}

TEST_F(RefreshTest, OnlyTimingSizeRateAndSoundRebuildThePreview) {
    // The field rebuilds says which of the two kinds of refresh must follow the edit; the other
    // kind must then not happen.
    struct Case {
        const char* edit;
        std::function<void(CompositionSpec&)> apply;
        bool rebuilds;
    } cases[] = {
        {"scene duration", [](CompositionSpec& s) { s.scenes[1].durationSec = 3.5; }, true},
        {"transition duration", [](CompositionSpec& s) { s.scenes[0].transition->durationSec = 0.25; }, true},
        {"transition removed", [](CompositionSpec& s) { s.scenes[0].transition.reset(); }, true},
        {"scene added", [](CompositionSpec& s) { s.scenes.push_back(scene(2)); }, true},
        {"frame rate", [](CompositionSpec& s) { s.output.fps = 30; }, true},
        {"size", [](CompositionSpec& s) { s.output.heightPx = 1920; }, true},
        {"music path", [](CompositionSpec& s) { s.audio->music->path = "other.m4a"; }, true},
        {"music gain", [](CompositionSpec& s) { s.audio->music->gain = 0.5; }, true},
        {"sound cue", [](CompositionSpec& s) { s.audio->cues.push_back(SoundCue{}); }, true},
        {"bpm", [](CompositionSpec& s) { s.audio->music->bpm = 100; }, false},
        {"first beat", [](CompositionSpec& s) { s.audio->music->firstBeatSec = 0.25; }, false},
        {"layer text", [](CompositionSpec& s) { s.scenes[1].layers[0].content.asText()->text = "New"; }, false},
        {"background", [](CompositionSpec& s) { s.background = BackgroundFill::solid(RGBAColor::white); }, false},
        {"transition style", [](CompositionSpec& s) { s.scenes[0].transition->style = TransitionStyle::wipe; }, false},
        {"layer added", [](CompositionSpec& s) { s.scenes[0].layers.push_back(textLayer("More", 1, 1)); }, false},
    };
    for (const Case& c : cases) {
        // The counters run on from case to case, so each case is judged by the difference it
        // makes.
        const int rebuilds = h.previews->rebuilds, swaps = h.previews->frameSources;
        h.model->update(c.apply);
        // A full second covers the wait of 120 ms, so the refresh of one case ends before the next
        // edit.
        h.scheduler->advance(1s);
        h.settle();
        EXPECT_EQ(h.previews->rebuilds - rebuilds, c.rebuilds ? 1 : 0) << c.edit;
        EXPECT_EQ(h.previews->frameSources - swaps, c.rebuilds ? 0 : 1) << c.edit;
        EXPECT_EQ(h.model->errorMessage(), std::nullopt) << c.edit;
    }
    // A rebuild empties the 3D renderer pool first; the swaps did not.
    EXPECT_EQ(h.previews->removeAlls, 2 /* close and first open */ + 9);
}

TEST_F(RefreshTest, ScenesOfEqualTimingSwappedOnlySwapTheSource) {
    // The third scene has the timing of the first, 4 s with a transition of 0.5 s, so swapping the
    // two leaves the sequence of lengths as it was. Adding it is itself a rebuild, which is why
    // the count is taken afterwards.
    h.model->update([](CompositionSpec& s) { s.scenes.push_back(scene(4, 0.5)); });
    h.scheduler->advance(1s);
    h.settle();
    const int rebuilds = h.previews->rebuilds;
    h.model->update([](CompositionSpec& s) { std::swap(s.scenes[0], s.scenes[2]); });
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.previews->rebuilds, rebuilds);
}

TEST_F(RefreshTest, ALintErrorIsShownAndLeavesThePreviewAlone) {
    const int before = refreshes();
    // The lint comes before the preview is touched, so a spec it refuses brings neither a swap nor
    // a rebuild. The error stays until a later refresh gets through.
    editText("");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "scenes[0].layers[0].text.text: Text layer has empty copy.");
    EXPECT_EQ(refreshes(), before);
    // Nothing was built since the open, so this is still the first preview and its swaps count
    // from 0.
    EXPECT_EQ(h.previews->built.back()->swaps, 0);

    editText("Fixed");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.previews->built.back()->swaps, 1);
}

TEST_F(RefreshTest, APreviewThatFailsKeepsThePlayerItemAndIsRebuiltNextTime) {
    const auto item = h.player->item;
    h.previews->failMake = "Could not create the preview video track.";
    // A new frame rate asks for a rebuild, which failMake lets fail. The player's item is replaced
    // only once a build has succeeded, so the old one stays.
    h.model->update([](CompositionSpec& s) { s.output.fps = 30; });
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Preview failed: Could not create the preview video track.");
    EXPECT_EQ(h.player->item, item);

    // The structure still differs from the built preview: the next refresh
    // rebuilds, even for a text edit.
    h.previews->failMake.reset();
    editText("Again");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_NE(h.player->item, item);
    // The text edit was carried by the rebuild, so no swap was needed for it.
    EXPECT_EQ(h.previews->frameSources, 0);

    // Spec and preview agree in structure again, so this edit takes the way of a swap and shows
    // that way's failure.
    h.previews->failFrameSource = "Could not read the clip.";
    editText("Swap fails");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Preview failed: Could not read the clip.");
    h.previews->failCarrier = "Disk full.";
    // 24 differs from the 30 just built, so a new clip has to be written, and this time the clip
    // step itself fails.
    h.model->update([](CompositionSpec& s) { s.output.fps = 24; });
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Preview failed: Disk full.");
}

TEST_F(RefreshTest, AShorterCompositionHoldsThePlayheadAtItsNewEnd) {
    // The player stands at 6 s, inside the old length but past the new end of 4 - 0.5 + 1 = 4.5 s.
    h.player->time = 6.0;
    h.model->update([](CompositionSpec& s) { s.scenes[1].durationSec = 1; });  // 6.5 s → 4.5 s
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_DOUBLE_EQ(h.model->outputDuration(), 4.5);
    // A change of duration rebuilds and gives the player another item, so the position has to be
    // set again by a seek, held at the new end.
    EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(4.5));
    // The model takes its time from the player's report, so the player must tick before the
    // playhead is read.
    h.player->tick();
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 4.5);
    // A longer one keeps it where it was.
    h.player->time = 2.0;
    h.model->update([](CompositionSpec& s) { s.scenes[1].durationSec = 8; });
    h.scheduler->advance(1s);
    h.settle();
    // 2 s lies within the new length of 4 - 0.5 + 8 = 11.5 s, so the seek goes to the same time.
    EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(2.0));
}

TEST_F(RefreshTest, ClosingWhileTheBuildRunsDiscardsItSilently) {
    h.model->update([](CompositionSpec& s) { s.output.fps = 30; });
    h.scheduler->advance(1s);
    // A rebuild takes two background steps, and the second is queued by what the first one posts.
    // Running one round of each stops exactly between them.
    h.background->runAll();  // the carrier step
    h.scheduler->runPosted();
    ASSERT_EQ(h.background->pending(), 1u);  // the build waits
    h.model->close();
    // The waiting build may still run here, but its result belongs to a composition that is closed
    // and must not reach the player.
    h.settle();
    EXPECT_EQ(h.player->item, nullptr);
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_EQ(h.model->outputDuration(), 0);

    // Also when the build fails meanwhile: no error is shown.
    h.openBundle(h.root / "Demo.klipocomp");
    h.model->update([](CompositionSpec& s) { s.output.fps = 24; });
    // Set after the reopening, whose own build has to succeed, and before the clock lets the
    // refresh of this edit begin.
    h.previews->failMake = "Boom.";
    h.scheduler->advance(1s);
    h.background->runAll();
    h.scheduler->runPosted();
    h.model->close();
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
}

TEST_F(RefreshTest, TheStatusLineSaysThePreviewIsPreparedWhileItsClipIsWritten) {
    const std::string before = h.model->statusMessage();
    std::vector<std::string> during;
    // Runs in the middle of the clip step. The new status is posted to the model, so runPosted()
    // has to deliver it before it can be read.
    h.previews->whileWriting = [&](std::stop_token) {
        h.scheduler->runPosted();
        during.push_back(h.model->statusMessage());
    };
    h.model->update([](CompositionSpec& s) { s.output.fps = 30; });  // a new structure: a new clip
    h.scheduler->advance(1s);
    h.settle();
    // One entry, as one clip was written; the earlier status is back once the refresh has ended.
    EXPECT_EQ(during, std::vector<std::string>{"Preparing the preview\u2026"});
    EXPECT_EQ(h.model->statusMessage(), before);
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
}

// A claim on the clip that no process holds may never go by itself: while
// the wait for it goes on, the error names the files to remove, and it goes
// once the preview is built.
TEST_F(RefreshTest, AWaitForAClaimNobodyHoldsNamesTheFilesToRemoveUntilThePreviewIsBuilt) {
    const std::string kept = "\"preview-carrier-95s.mov\" is already being written. If no other preview is "
                             "writing it, remove \"/cache/.klipo-carrier-preview-carrier-95s.mov\".";
    std::optional<std::string> during;
    // The fake reports this claim during the write and then finishes, so the same refresh shows
    // the error both coming and going.
    h.previews->keptBy = kept;
    h.previews->whileWriting = [&](std::stop_token) {
        h.scheduler->runPosted();
        during = h.model->errorMessage();
    };
    h.model->update([](CompositionSpec& s) { s.output.fps = 30; });  // a new structure: a new clip
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(during, "Preview failed: " + kept);
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    // The build went through after the wait, so the player holds the newest preview.
    EXPECT_EQ(h.player->item, h.previews->built.back());
}

TEST_F(RefreshTest, StoppingTheWorkEndsTheClipBeingWrittenAndLaterBuildsRunAsUsual) {
    std::vector<bool> stopped;
    // The first call stops the work and then reads its own token, so the stop must reach a write
    // already running. The second call only reads, and must find a token that the earlier stop has
    // not touched.
    h.previews->whileWriting = [&](std::stop_token stop) {
        if (stopped.empty()) h.model->stopWork();  // a quit while the clip is written
        stopped.push_back(stop.stop_requested());
    };
    // Both rates differ from each other and from the 60 of the open composition, so either edit
    // needs a clip of its own.
    for (std::int64_t fps : {30, 24}) {
        h.model->update([fps](CompositionSpec& s) { s.output.fps = fps; });
        h.scheduler->advance(1s);
        h.settle();
    }
    EXPECT_EQ(stopped, (std::vector<bool>{true, false}));
}

TEST_F(RefreshTest, RefreshingAClosedModelDoesNothing) {
    // A harness of its own, as the fixture's already has a composition open.
    EditorHarness fresh;
    fresh.model->refreshNow();
    fresh.settle();
    EXPECT_EQ(fresh.previews->carriers, 0);
    // No refresh has ended, so the first edit after an open is still immediate.
    fresh.model->update([](CompositionSpec& s) { s.seed = 1; });
    // An edit with nothing open still starts a timer; the refresh finds out that nothing is loaded
    // when the timer fires.
    EXPECT_EQ(fresh.scheduler->pendingTimers(), 1);
    fresh.scheduler->advance(0ms);
    EXPECT_EQ(fresh.previews->carriers, 0);  // not loaded: nothing to refresh
}

TEST_F(RefreshTest, BindingsEditTheDocumentOnEverySet) {
    // The lambda picks the field out of whichever spec it is given, so it keeps no reference into
    // the document itself.
    auto fps = h.model->binding<std::int64_t>([](CompositionSpec& s) -> std::int64_t& { return s.output.fps; });
    EXPECT_EQ(fps.get(), 60);
    h.model->save();
    fps.set(60);  // unchanged, still an edit
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    fps.set(25);
    EXPECT_EQ(h.model->spec().output.fps, 25);
}

TEST_F(RefreshTest, OverscanShrinksDevicePlacementsForThePreviewOnly) {
    CompositionLayer device;
    device.content.value = DeviceContent{};
    device.content.asDevice()->placement = DevicePlacementSpec({DevicePlacementKeyframe(1, {0.4, -0.2}, 0.08)}, 0.5, 0.7);
    CompositionLayer bare;
    bare.content.value = DeviceContent{};
    CompositionSpec spec = composition({scene(2, std::nullopt, {device, bare})});

    h.model->setPreviewOverscan(0.5);
    // Works on the spec passed in, not on the open document, and returns a changed copy, so the
    // original can be compared with it afterwards.
    const CompositionSpec shown = h.model->overscanned(spec);
    const DevicePlacementSpec& placement = *shown.scenes[0].layers[0].content.asDevice()->placement;
    EXPECT_DOUBLE_EQ(placement.track[0].offset.x, 0.2);
    EXPECT_DOUBLE_EQ(placement.track[0].offset.y, -0.1);
    // 0.08 × 0.5 = 0.04 is below the smallest scale, so 0.05 is used.
    EXPECT_DOUBLE_EQ(placement.track[0].scale, 0.05);
    // Key time and response are durations, not lengths on the screen, and stay as they are.
    EXPECT_EQ(placement.track[0].tSec, 1);
    EXPECT_EQ(placement.responseSec, 0.5);
    // A device without a placement has nothing to shrink and comes back equal.
    EXPECT_EQ(shown.scenes[0].layers[1], spec.scenes[0].layers[1]);
    EXPECT_EQ(h.model->overscannedPlacement(std::nullopt), std::nullopt);

    h.model->setPreviewOverscan(0.9995);
    // So close to 1 the zoom counts as none; scaled, an offset of 0.4 would have become 0.3998 and
    // the specs would differ.
    EXPECT_EQ(h.model->overscanned(spec), spec);
    h.model->setPreviewOverscan(2);
    EXPECT_EQ(h.model->previewOverscan(), 1.0);
    h.model->setPreviewOverscan(0);
    EXPECT_EQ(h.model->previewOverscan(), 0.1);
}

TEST_F(RefreshTest, TheFirst3DSceneIsWarmedUpAfterARefresh) {
    // No 3D layer: nothing is rendered ahead.
    editText("Plain");
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_TRUE(h.previews->built.back()->liveRenders.empty());

    CompositionLayer phone;
    phone.content.value = DeviceContent{};
    phone.content.asDevice()->scene3D = DeviceScene3D{};
    phone.content.asDevice()->screen = ScreenSource::still("screen.png");
    h.model->update([&](CompositionSpec& s) {
        // The phone's scene starts at 3 - 0.5 + 4 = 6.5 s, and the two scenes before it hold no 3D
        // layer.
        s.scenes = {scene(3, 0.5), scene(4), scene(2, std::nullopt, {phone})};
    });
    h.scheduler->advance(1s);
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    // Two frames are rendered ahead, 0.55 s and then 0.3 s into the scene, at 7.05 s and 6.8 s.
    // The comparison also fixes their order.
    EXPECT_EQ(h.previews->built.back()->liveRenders, (std::vector<double>{6.5 + 0.55, 6.5 + 0.3}));
}

// A quit, or the model going, while the 3D scene is warmed up lets go of the
// frame still being drawn: the background work, joined as the model goes,
// ends at once, and the next warm-up frame is not asked for.
TEST_F(RefreshTest, StoppingTheWorkLetsGoOfAWarmUpFrameStillBeingDrawn) {
    std::atomic<bool> hold{false};
    std::promise<void> drawing;
    h.previews->whileLiveFrame = [&](std::stop_token stop) {
        // While hold is false, frames pass freely, as those of the first build must. Once it is
        // true, exchange() takes it back and so catches a single frame; catching another would set
        // the promise a second time, which throws.
        if (!hold.exchange(false)) return;
        drawing.set_value();
        // A lit frame on a busy machine: long, unless the stop reaches it.
        std::mutex lock;
        // Nobody notifies this variable and the predicate stays false, so the wait ends through
        // the stop token or after 60 s. Waiting with a stop token needs condition_variable_any.
        std::condition_variable_any never;
        std::unique_lock held(lock);
        never.wait_for(held, stop, 60s, [] { return false; });
    };
    h.model->update([](CompositionSpec& s) {
        s.scenes = {scene(3, 0.5), scene(2, std::nullopt, {deviceLayer(DeviceScene3D{})})};
    });
    h.scheduler->advance(1s);
    h.settle();
    // A text edit swaps the source and builds no preview, so this reference stays the current one
    // to the end of the test.
    FakePreview& preview = *h.previews->built.back();
    ASSERT_EQ(preview.liveRenders.size(), 2u);

    hold = true;
    editText("Warm");
    h.scheduler->advance(1s);
    // Done step by step, because settle() would also run the warm-up and could block on the held
    // frame before stopWork() is called.
    ASSERT_EQ(h.background->runAll(), 1);  // the edited frame source
    h.scheduler->runPosted();              // swapped in; the warm-up queued
    ASSERT_EQ(h.background->pending(), 1u);
    // On a thread of its own, since it blocks in the hook while this thread has to go on and stop
    // it.
    auto warming = std::async(std::launch::async, [&] { h.background->runAll(); });
    // Waits until the frame is really being drawn, so that the stop cannot come too early and
    // prove nothing.
    ASSERT_EQ(drawing.get_future().wait_for(60s), std::future_status::ready);
    h.model->stopWork();
    // 30 s is half of the hook's own limit, so being ready by then means that the stop ended the
    // wait and not the timeout.
    EXPECT_EQ(warming.wait_for(30s), std::future_status::ready) << "the work still waits for the frame";
    warming.wait();
    h.settle();
    // Two frames from the first build and the one let go of; a fourth would be the next warm-up
    // frame.
    EXPECT_EQ(preview.liveRenders.size(), 3u);
}

TEST_F(RefreshTest, ALiveFrameIsClearedOnceThePreviewHasCaughtUp) {
    // The content does not matter, as the checks compare the pointer.
    auto frame = std::make_shared<const Raster>(2, 2);
    CompositionEditorModelTestAccess::setLiveFrame(*h.model, frame);
    editText("Caught up");
    h.scheduler->advance(0ms);
    // The refresh ends here, and with it begin the 120 ms until the frame is cleared.
    h.settle();
    h.scheduler->advance(119ms);
    EXPECT_EQ(h.model->liveFrame(), frame);
    h.scheduler->advance(1ms);
    EXPECT_EQ(h.model->liveFrame(), nullptr);

    // A live render started meanwhile keeps its frame.
    CompositionEditorModelTestAccess::setLiveFrame(*h.model, frame);
    editText("Live");
    h.scheduler->advance(1s);
    h.settle();
    // Set once the refresh has ended but before the clear is due, so the clear has to look at this
    // state when it fires.
    CompositionEditorModelTestAccess::setLiveRenderInFlight(*h.model, true);
    h.scheduler->advance(120ms);
    EXPECT_EQ(h.model->liveFrame(), frame);

    // As does a newer refresh.
    CompositionEditorModelTestAccess::setLiveRenderInFlight(*h.model, false);
    editText("Newer");
    h.scheduler->advance(1s);
    h.settle();
    // 50 + 70 = 120, so the clear of the finished refresh comes due just as the second advance
    // ends. Nothing settles in between, which keeps the newer refresh unfinished.
    h.scheduler->advance(50ms);
    h.model->refreshNow();  // still building when the clear comes
    h.scheduler->advance(70ms);
    EXPECT_EQ(h.model->liveFrame(), frame);
}

}  // namespace
}  // namespace klipo
