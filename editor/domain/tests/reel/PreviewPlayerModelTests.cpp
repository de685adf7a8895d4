/*
 * Tests the preview model on its own: when it rebuilds, which of several passes may install its
 * reel, what is reused between builds and how the transport behaves. A document edit or a direct
 * call requests a pass; the pass builds in the background, posts its result and puts an item into
 * the player. The clock, background queue and player are fakes that move only when told, so a test
 * can hold a pass at a chosen point and start another. Success and failure both arrive through the
 * error callback, where an empty value means the build succeeded.
 */
#include <gtest/gtest.h>

#include "editor/domain/reel/PreviewPlayerModel.hpp"
#include "editor/domain/tests/reel/ReelTesting.hpp"
#include "editor/domain/tests/support/EditorTesting.hpp"
#include "player/testing/FakePreviewPlayer.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;

struct PreviewFixture : ::testing::Test {
    PreviewFixture() {
        preview = std::make_shared<PreviewPlayerModel>(
            PreviewPlayerModel::Dependencies{scheduler, background, player, builder});
        // The document and the preview refer to each other, and both links are made before load()
        // so that loading finds them in place.
        preview->setDocument(&document);
        preview->setOnPreviewError([this](const std::optional<std::string>& text) { errors.push_back(text); });
        document.setPreview(preview);
        document.load(testing::loadedProject("/p/raw.mov"), 60);
    }

    // Runs builds, posts and seeks until nothing is left.
    void settle() {
        // Each queue can feed the others, so rounds repeat until one finds nothing to do. The
        // counts are added, not joined with ||, because || would skip the later queues once an
        // earlier one had work. Timers are not run here; they need advance().
        while (background->runAll() + scheduler->runPosted() + (player->hasPendingSeek() ? player->completeSeek() : 0) >
               0) {
        }
    }
    void rebuild() {
        // Skips the debounce timer, so the pass is queued without moving the clock.
        preview->rebuildNow();
        settle();
    }
    // Compared by pointer to tell whether a rebuild replaced the player's item. An item must be
    // installed already, so rebuild() comes first.
    std::shared_ptr<const PreviewComposition> asset() const { return player->currentItem()->asset(); }

    std::shared_ptr<testing::ManualScheduler> scheduler = std::make_shared<testing::ManualScheduler>();
    std::shared_ptr<testing::ManualBackgroundWork> background = std::make_shared<testing::ManualBackgroundWork>();
    std::shared_ptr<FakePreviewPlayer> player = std::make_shared<FakePreviewPlayer>();
    std::shared_ptr<testing::FakeReelPreviewBuilder> builder = std::make_shared<testing::FakeReelPreviewBuilder>();
    EditorDocument document;
    std::shared_ptr<PreviewPlayerModel> preview;
    std::vector<std::optional<std::string>> errors;
};

TEST_F(PreviewFixture, APassInstallsTheReelAndReportsSuccess) {
    rebuild();
    ASSERT_EQ(builder->makes.size(), 1u);
    EXPECT_EQ(builder->makes[0].trimStart, 2.085);
    EXPECT_EQ(builder->makes[0].trimEnd, 30);
    ASSERT_TRUE(preview->built());
    EXPECT_EQ(preview->outputDuration(), 10);
    ASSERT_TRUE(preview->frameProvider());
    EXPECT_EQ(preview->frameProvider()->image(1)->width, 16);
    EXPECT_EQ(preview->rebuildGeneration(), 1);
    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(player->itemReplacements, 1);
    EXPECT_EQ(player->actionAtItemEnd(), PreviewPlayer::ActionAtItemEnd::pause);
}

TEST_F(PreviewFixture, NothingIsBuiltWithoutALoadedProject) {
    document.setIsLoaded(false);
    bool done = false;
    preview->rebuildNow([&] { done = true; });
    // The completion runs inside the call even though nothing is built, so a caller waiting for
    // the pass is not left hanging.
    EXPECT_TRUE(done);
    EXPECT_EQ(background->pending(), 0u);
    preview->scheduleRebuild();
    scheduler->advance(1s);
    settle();
    EXPECT_TRUE(builder->makes.empty());
    EXPECT_EQ(preview->rebuildGeneration(), 0);
}

TEST_F(PreviewFixture, FirstRequestAfterQuietRebuildsAtOnceThenDebounces) {
    preview->scheduleRebuild();
    // Advancing by zero fires timers that are already due, which shows the request was given no
    // delay.
    scheduler->advance(0ms);
    EXPECT_EQ(background->pending(), 1u) << "the first pass starts without delay";
    settle();
    scheduler->advance(100ms);
    preview->scheduleRebuild();
    scheduler->advance(119ms);
    EXPECT_EQ(background->pending(), 0u);
    scheduler->advance(1ms);
    EXPECT_EQ(background->pending(), 1u) << "within 0.25 s of the last pass: 120 ms later";
}

TEST_F(PreviewFixture, TenRequestsFiftyMillisecondsApartGiveOnePassAfterTheLast) {
    scheduler->advance(1s);
    for (int i = 0; i < 10; ++i) {
        // Steps of 50 ms are shorter than the 120 ms delay, so each request pushes the waiting
        // pass back before it can start.
        if (i > 0) scheduler->advance(50ms);
        preview->scheduleRebuild();
        scheduler->advance(0ms);
        background->runAll();  // the first call's pass builds, then finds itself cancelled
        scheduler->runPosted();
    }
    EXPECT_EQ(preview->rebuildGeneration(), 0);
    // The last request came at 450 ms after the first, so the final pass starts at 570: not yet
    // after 119 ms, but one later.
    scheduler->advance(119ms);
    EXPECT_EQ(background->pending(), 0u);
    scheduler->advance(1ms);
    EXPECT_EQ(background->pending(), 1u);
    settle();
    // One build belongs to the cancelled first pass and one to the last request; the eight
    // requests between them never built.
    EXPECT_EQ(builder->makes.size(), 2u);
    EXPECT_EQ(preview->rebuildGeneration(), 1) << "the cancelled first pass ends silently";
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(PreviewFixture, ACancelledPassThatCompletesAsTheNewestInstalls) {
    scheduler->advance(1s);
    preview->scheduleRebuild();
    scheduler->advance(0ms);
    ASSERT_EQ(background->pending(), 1u);
    preview->scheduleRebuild();  // cancels the running pass's task; the next pass waits 120 ms
    // Settling does not move the clock, so just the cancelled pass finishes here and the second
    // still waits for its timer. Its reel is the newest available and is therefore installed.
    settle();
    EXPECT_TRUE(preview->built());
    EXPECT_EQ(preview->rebuildGeneration(), 1);
    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{std::nullopt}));
    scheduler->advance(120ms);
    settle();
    EXPECT_EQ(builder->makes.size(), 2u);
    EXPECT_EQ(preview->rebuildGeneration(), 2);

    // A cancelled pass whose build fails ends without a word.
    builder->failMake = "Nothing to render after applying cuts.";
    scheduler->advance(1s);
    preview->scheduleRebuild();
    scheduler->advance(0ms);
    preview->scheduleRebuild();
    settle();
    EXPECT_EQ(preview->rebuildGeneration(), 2);
    // Still the two successes from above: the failure of a cancelled pass neither reports nor
    // counts as a generation.
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(PreviewFixture, OnlyTheNewestOfOverlappingPassesInstalls) {
    preview->rebuildNow();
    // The edit changes the spec between the two passes. Both get built, but the item is replaced
    // once and the generation rises once.
    document.update([](EffectsSpec& spec) { spec.output.widthPx = 720; });
    preview->rebuildImmediately();
    settle();
    EXPECT_EQ(builder->makes.size(), 2u);
    EXPECT_EQ(preview->rebuildGeneration(), 1);
    EXPECT_EQ(player->itemReplacements, 1);
}

TEST_F(PreviewFixture, TimingEditsReplaceTheItemOthersSwapOnlyTheFrames) {
    rebuild();
    auto first = asset();
    const std::string key = preview->timingKey();
    // The key joins trim start, trim end, rate, cuts and output size, with empty places where this
    // project has nothing to list. Captions and camera moves do not appear, so editing them leaves
    // it equal.
    EXPECT_EQ(key, "2.085|30.0|60|2.0-2.5,5.0-5.5,8.0-8.5|||1179x2556");

    document.update([](EffectsSpec& spec) {
        Narration narration;
        narration.captions.push_back(Caption{});
        spec.narration = narration;
        spec.cameraTrack.clear();
    });
    rebuild();
    EXPECT_EQ(asset(), first) << "a caption or camera edit keeps the composition";
    // The composition stays, but its frames must come from the new build, or the caption edit
    // would not be seen.
    EXPECT_EQ(player->currentItem()->videoComposition(), preview->built()->videoComposition);

    const std::function<void(EffectsSpec&)> timingEdits[] = {
        [](EffectsSpec& s) { s.cuts.push_back(Cut{Cut::Kind::trim, {12, 13}}); },
        [](EffectsSpec& s) { s.retimeTrack.push_back(RetimeSegment{{1, 2}, 1.5}); },
        [](EffectsSpec& s) {
            TitleCard card;
            card.durationSec = 2;
            s.titleCards.push_back(card);
        },
        [](EffectsSpec& s) { s.output.fps = 30; },
        [](EffectsSpec& s) { s.output.heightPx = 2000; },
    };
    // The edits pile up on one document, so each is compared with the asset of the step before,
    // not with the first one.
    for (const auto& edit : timingEdits) {
        first = asset();
        document.update(edit);
        rebuild();
        EXPECT_NE(asset(), first);
    }
    first = asset();
    document.setTrim(3, std::nullopt);
    rebuild();
    EXPECT_NE(asset(), first) << "a trim change replaces the item";
}

TEST_F(PreviewFixture, TransitionStillsAreExtractedOnlyWhenTheirTimesTheRecordingOrTheLoadChange) {
    document.update([](EffectsSpec& spec) { spec.transitions.push_back(ScreenTransition{}); });
    rebuild();
    EXPECT_EQ(builder->extractions, 1);
    document.update([](EffectsSpec& spec) { spec.transitions[0].style = TransitionStyle::wipe; });
    rebuild();
    EXPECT_EQ(builder->extractions, 1);
    // The stills were not extracted again, yet the builder must still be handed the one it already
    // had.
    EXPECT_EQ(builder->makes.back().sources, 1u);
    document.update([](EffectsSpec& spec) { spec.transitions[0].atSec = 1; });
    rebuild();
    EXPECT_EQ(builder->extractions, 2);

    // Another project with the same trim start and times has its own stills.
    LoadedReelProject other = testing::loadedProject("/q/raw.mov");
    // Copying the spec makes the transition times equal, so nothing but the new load can cause the
    // extraction.
    other.spec = document.spec();
    document.load(other, 60);
    rebuild();
    EXPECT_EQ(builder->extractions, 3);
    // And so has the same recording loaded again.
    document.load(other, 60);
    rebuild();
    EXPECT_EQ(builder->extractions, 4);
}

TEST_F(PreviewFixture, TheInstalledItemKeepsThePlayheadAndThePlayState) {
    rebuild();
    preview->seek(4.2);
    player->completeSeek();
    player->play();
    // Clearing the cuts changes the timing and forces a new item, which would start at zero and
    // paused if the old state were not carried over.
    document.update([](EffectsSpec& spec) { spec.cuts.clear(); });
    rebuild();
    EXPECT_NEAR(player->currentTime().seconds(), 4.2, 1.0 / 600);
    EXPECT_EQ(player->rate(), 1);

    player->pause();
    // The new reel is 3 s long while the playhead stands at 4.2, so the position is held to the
    // new end.
    builder->outputDuration = 3;
    document.update([](EffectsSpec& spec) { spec.cuts.push_back(Cut{Cut::Kind::trim, {1, 20}}); });
    rebuild();
    EXPECT_EQ(player->currentTime().seconds(), 3);
    EXPECT_EQ(player->rate(), 0);
}

TEST_F(PreviewFixture, AFailedBuildReportsAndKeepsTheOldReelUntilTheNextSucceeds) {
    rebuild();
    const auto built = preview->built()->videoComposition;
    builder->failMake = "Nothing to render after applying cuts.";
    rebuild();
    EXPECT_EQ(errors.back(), "Preview failed: Nothing to render after applying cuts.");
    EXPECT_EQ(preview->built()->videoComposition, built);
    // A failed pass that was not cancelled still counts as finished, so the generation goes from 1
    // to 2 although the old reel stays.
    EXPECT_EQ(preview->rebuildGeneration(), 2);
    builder->failMake.reset();
    rebuild();
    EXPECT_EQ(errors.back(), std::nullopt);
}

TEST_F(PreviewFixture, ExcludedCaptionIsLeftOutOnlyWhenItExists) {
    document.update([](EffectsSpec& spec) {
        Narration narration;
        for (const char* text : {"a", "b", "c"}) {
            Caption caption;
            caption.text = text;
            narration.captions.push_back(caption);
        }
        spec.narration = narration;
    });
    preview->setExcludedCaption(1);
    rebuild();
    ASSERT_EQ(builder->makes.back().spec.narration->captions.size(), 2u);
    // Leaving out index 1 moves "c" into its place in the built copy; the document keeps its three
    // captions.
    EXPECT_EQ(builder->makes.back().spec.narration->captions[1].text, "c");
    EXPECT_EQ(document.spec().narration->captions.size(), 3u);
    // Index 3 is one past the last of three captions, so nothing is left out.
    preview->setExcludedCaption(3);
    rebuild();
    EXPECT_EQ(builder->makes.back().spec.narration->captions.size(), 3u);
}

TEST_F(PreviewFixture, TransportClampsSeeksAndRestartsNearTheEnd) {
    rebuild();
    preview->seek(-1);
    preview->seek(99);
    preview->seek(std::nan(""));
    ASSERT_GE(player->seekTargets.size(), 3u);
    const auto n = player->seekTargets.size();
    // Counted from the back because earlier work may have sought too. The fake reel lasts 10 s, so
    // -1 becomes 0, 99 becomes 10, and a value that is not a number becomes 0.
    EXPECT_EQ(player->seekTargets[n - 3].seconds(), 0);
    EXPECT_EQ(player->seekTargets[n - 2].seconds(), 10);
    EXPECT_EQ(player->seekTargets[n - 1].seconds(), 0);
    player->completeSeek();

    // With 0.04 s left, play would stop almost at once, so togglePlay() goes back to 0 before it
    // starts.
    player->advanceTo(MediaTime::fromSeconds(9.96));
    EXPECT_NEAR(preview->currentPlayerTime(), 9.96, 1.0 / 600);
    preview->togglePlay();
    EXPECT_EQ(player->seekTargets.back().seconds(), 0);
    EXPECT_EQ(player->rate(), 1);
    player->completeSeek();
    player->fireTimeObservers();
    EXPECT_TRUE(preview->isPlaying());
    preview->togglePlay();
    EXPECT_EQ(player->rate(), 0);

    player->play();
    // Reaching the end stops the player and rewinds it, so the next play starts from the
    // beginning.
    player->reachEnd();
    settle();
    EXPECT_EQ(player->rate(), 0);
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(preview->currentPlayerTime(), 0);
    EXPECT_EQ(player->seekTargets.back().seconds(), 0);

    preview->redrawCurrentFrame();
    EXPECT_EQ(player->redrawCalls, 1);
    player->play();
    preview->redrawCurrentFrame();
    EXPECT_EQ(player->redrawCalls, 1) << "playing frames show the change anyway";
}

}  // namespace
}  // namespace klipo
