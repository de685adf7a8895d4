/*
 * Drives PresetGalleryModel through selecting, building, playing, looping and stopping, with fakes
 * in place of rendering and playback. select() updates the visible state at once and queues a
 * build; the test then runs the background and the scheduler, after which the result reaches the
 * player or becomes an error message. Much of the suite concerns order: a build that was
 * overtaken, stopped or outlived its model must leave no trace. The harness counts change signals,
 * so tests can also catch a state that changed and changed back.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/composition/CompositionTimeline.hpp"
#include "core/support/Failure.hpp"
#include "core/theme/BackgroundCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryCatalog.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/domain/gallery/PresetGalleryPreviews.hpp"
#include "editor/domain/tests/gallery/GalleryTesting.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

using testing::FakeGalleryPreviews;

// Adds an artwork lookup and signal counters to the rig. The base is built first, so the lookup
// captures this before asked and noArtwork exist; it must not be called until the harness is
// complete. That holds as long as the model asks for artwork from select() and not from its
// constructor.
struct GalleryHarness : testing::GalleryRig {
    GalleryHarness()
        : GalleryRig(std::make_shared<FakeGalleryPreviews>(), "/cache/Klipo/preset-gallery-carrier.mov",
                     [this](const BundledBackground& b) -> std::optional<fs::path> {
                         // Logged before the missing-artwork exit, so refused requests count too.
                         asked.push_back(b.id);
                         if (noArtwork) return std::nullopt;
                         return fs::path("/art") / (b.resourceName + "." + b.fileExtension);
                     }),
          previews(std::static_pointer_cast<FakeGalleryPreviews>(builder)) {
        QObject::connect(model.get(), &PresetGalleryModel::selectedIDChanged, [this] { ++changes["selectedID"]; });
        QObject::connect(model.get(), &PresetGalleryModel::isLoadingChanged, [this] { ++changes["isLoading"]; });
        QObject::connect(model.get(), &PresetGalleryModel::isPlayingChanged, [this] { ++changes["isPlaying"]; });
        QObject::connect(model.get(), &PresetGalleryModel::errorMessageChanged, [this] { ++changes["errorMessage"]; });
    }

    const PresetGalleryItem& item(std::size_t i) const { return model->items().at(i); }
    // The scene id of the demonstration on the player, "" without one.
    std::string shown() const {
        // The player's asset address is traced back to the scene it was built for. at() throws for
        // a composition the fake never made, so an unexpected item fails the test instead of
        // looking like an empty player.
        auto current = player->currentItem();
        return current ? previews->madeFor.at(current->asset().get()) : "";
    }

    std::vector<std::string> asked;
    bool noArtwork = false;
    // The same object as builder, held under its concrete type so tests can set failures and read
    // the logs.
    std::shared_ptr<FakeGalleryPreviews> previews;
    std::map<std::string, int> changes;
};

// The scene id comes from the preset, not from the artwork or output, so placeholder arguments
// give the same key that the fake sees during a real build.
std::string sceneOf(const PresetGalleryItem& item) { return item.previewSpec("x", {}).scenes[0].id.value_or(""); }

TEST(PresetGalleryModel, StartsIdleWithAMutedPlayerThatHoldsAtTheEnd) {
    GalleryHarness h;
    EXPECT_EQ(h.model->items(), PresetGalleryCatalog::all());
    EXPECT_EQ(h.model->selectedID(), std::nullopt);
    EXPECT_EQ(h.model->selectedItem(), std::nullopt);
    EXPECT_FALSE(h.model->isLoading());
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    EXPECT_TRUE(h.player->isMuted());
    // With no action at the end, the player leaves looping to the model, which seeks back to zero
    // itself.
    EXPECT_EQ(h.player->actionAtItemEnd(), PreviewPlayer::ActionAtItemEnd::none);
    EXPECT_EQ(PresetGalleryModel::carrierURL().filename(), "preset-gallery-carrier.mov");
    EXPECT_EQ(PresetGalleryModel::carrierURL().parent_path().filename(), "Klipo");
}

TEST(PresetGalleryModel, SelectingBuildsTheDemonstrationAndPlaysItMuted) {
    GalleryHarness h;
    const PresetGalleryItem& item = h.item(3);
    h.model->select(item);
    // Checked before settle(): loading and selection must show immediately, not when the build
    // finishes.
    EXPECT_TRUE(h.model->isLoading());
    EXPECT_EQ(h.model->selectedID(), item.id);
    h.settle();

    EXPECT_FALSE(h.model->isLoading());
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_EQ(h.model->selectedItem(), item);
    EXPECT_EQ(h.shown(), sceneOf(item));
    EXPECT_EQ(h.player->rate(), 1);
    // The fake build does supply an audio mix, so its absence here shows that the model leaves it
    // off the player item.
    EXPECT_FALSE(h.player->currentItem()->audioMix());
    // 360 × 640 at 30 fps, the artwork named relative to its own folder.
    ASSERT_EQ(h.previews->specs.size(), 1u);
    // Item 3 gets the sunset background. Its path is split: the spec carries only the file name,
    // and the folder "/art" travels separately as the asset root.
    const CompositionSpec expected = item.previewSpec("bg-sunset.jpg", {360, 640, 30});
    EXPECT_EQ(h.previews->specs[0], expected);
    EXPECT_EQ(h.previews->assetRoots[0], "/art");
    EXPECT_EQ(h.previews->pools[0], h.model->rendererPool());
    ASSERT_EQ(h.previews->carrierCalls.size(), 1u);
    // The carrier has to cover the whole demonstration, hold included, so its length is the
    // timeline total rather than the item's own duration.
    EXPECT_EQ(h.previews->carrierCalls[0].first, CompositionTimeline(expected).totalSec());
    EXPECT_EQ(h.previews->carrierCalls[0].second, "/cache/Klipo/preset-gallery-carrier.mov");
}

TEST(PresetGalleryModel, ArtworkCyclesThroughTheBackgroundsAfterTheDefault) {
    // Six backgrounds repeat in this order, so the accent index modulo 6 decides: 6 wraps to
    // aurora, and 119 leaves 5, which is mint.
    const std::pair<std::size_t, const char*> cases[] = {{0, "aurora"}, {1, "ocean"}, {2, "graphite"}, {3, "sunset"},
                                                         {4, "coral"},  {5, "mint"},  {6, "aurora"},   {119, "mint"}};
    GalleryHarness h;
    for (const auto& [accent, background] : cases) {
        // Nothing is settled in this loop because the lookup happens inside select(); clearing the
        // log leaves exactly one entry for each pass.
        h.asked.clear();
        h.model->select(h.item(accent));
        ASSERT_EQ(h.asked.size(), 1u);
        EXPECT_EQ(h.asked[0], background) << accent;
    }
}

// Without artwork the selection ends before any build work, so neither a carrier nor a preview is
// requested.
TEST(PresetGalleryModel, MissingArtworkIsReported) {
    GalleryHarness h;
    h.noArtwork = true;
    h.model->select(h.item(0));
    h.settle();
    EXPECT_FALSE(h.model->isLoading());
    EXPECT_EQ(h.model->errorMessage(), "The bundled preview artwork is missing.");
    EXPECT_TRUE(h.previews->specs.empty());
    EXPECT_TRUE(h.previews->carrierCalls.empty());
}

TEST(PresetGalleryModel, ReselectingTheShownCardOnlyResumesIt) {
    GalleryHarness h;
    h.model->select(h.item(0));
    h.settle();
    // Compared as a baseline, so the test does not depend on how many play calls the first start
    // takes.
    const int plays = h.player->playCalls;

    h.model->select(h.item(0));  // playing: nothing at all
    EXPECT_EQ(h.player->playCalls, plays);
    EXPECT_EQ(h.background->pending(), 0u);

    h.model->togglePlayback();
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.player->rate(), 0);
    h.model->select(h.item(0));  // paused: resumes, no rebuild
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_EQ(h.player->rate(), 1);
    EXPECT_EQ(h.background->pending(), 0u);
    h.settle();
    EXPECT_EQ(h.previews->specs.size(), 1u);
    EXPECT_EQ(h.player->itemReplacements, 1);
}

// Both builds are queued before either runs. A's completion callback still fires although B has
// overtaken it, and the snapshot it takes shows that A's end neither cleared loading nor put
// anything on the player.
TEST(PresetGalleryModel, ALaterSelectionWinsOverAnEarlierBuild) {
    GalleryHarness h;
    const auto& a = h.item(0);
    const auto& b = h.item(111);
    struct Seen {
        std::optional<std::string> selectedID;
        bool isLoading = false, isPlaying = false;
        std::optional<std::string> errorMessage;
        std::string shown;
    } atEndOfA;
    // Everything is read inside the callback because by the end of settle() B's result would hide
    // a brief wrong state.
    h.model->select(a, [&] {
        atEndOfA = {h.model->selectedID(), h.model->isLoading(), h.model->isPlaying(), h.model->errorMessage(),
                    h.shown()};
    });
    h.model->select(b);
    h.settle();
    // When A's build ended, the model was still waiting for B.
    EXPECT_EQ(atEndOfA.selectedID, b.id);
    EXPECT_TRUE(atEndOfA.isLoading);
    EXPECT_FALSE(atEndOfA.isPlaying);
    EXPECT_EQ(atEndOfA.errorMessage, std::nullopt);
    EXPECT_EQ(atEndOfA.shown, "");
    // Then B played.
    EXPECT_EQ(h.shown(), sceneOf(b));
    // One replacement means that A's composition never reached the player, not even for a moment.
    EXPECT_EQ(h.player->itemReplacements, 1);
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_FALSE(h.model->isLoading());
}

TEST(PresetGalleryModel, StopDuringABuildDropsIt) {
    GalleryHarness h;
    h.model->select(h.item(5));
    // stop() ends loading at once, but the queued job is not withdrawn: it still runs in settle(),
    // and its result is discarded.
    h.model->stop();
    EXPECT_FALSE(h.model->isLoading());
    h.settle();
    EXPECT_FALSE(h.model->isLoading());
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.player->currentItem(), nullptr);
    EXPECT_EQ(h.model->selectedID(), h.item(5).id);

    // The same card again builds anew: nothing is on the player.
    h.model->select(h.item(5));
    h.settle();
    EXPECT_EQ(h.shown(), sceneOf(h.item(5)));
    // Two specs were built: the dropped one and the one from the second selection.
    EXPECT_EQ(h.previews->specs.size(), 2u);
}

TEST(PresetGalleryModel, StopReleasesThePreviewAndKeepsSelectionAndMessage) {
    GalleryHarness h;
    h.model->select(h.item(2));
    h.settle();
    h.model->stop();
    EXPECT_EQ(h.player->currentItem(), nullptr);
    EXPECT_EQ(h.player->rate(), 0);
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.model->selectedID(), h.item(2).id);

    // The failure is registered under the scene id before the build runs, since the fake consults
    // the map at that time.
    h.previews->failScenes[sceneOf(h.item(1))] = "no carrier";
    h.model->select(h.item(1));
    h.settle();
    // Stopping after a failure must leave the message and the selection standing, so the user
    // still sees which card failed and why.
    h.model->stop();
    EXPECT_EQ(h.model->errorMessage(), "Video preview failed: no carrier");
    EXPECT_EQ(h.model->selectedID(), h.item(1).id);
}

// Each case selects a first card, then either stops or selects a second one before anything has
// been built. Only a failure belonging to the selection still current may surface.
TEST(PresetGalleryModel, FailuresAreShownOnlyForTheCurrentSelection) {
    struct Case {
        const char* name;
        bool carrierFails;
        bool firstFails, secondFails;
        bool stopInBetween;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"preview fails", false, false, true, false, "Video preview failed: Could not create the preview video track."},
        {"carrier fails", true, false, false, false, "Video preview failed: Could not create the preview video track."},
        {"overtaken failure", false, true, false, false, std::nullopt},
        {"failure after stop", false, true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh harness for each case resets the signal counts and the registered failures.
        GalleryHarness h;
        const auto& first = h.item(10);
        const auto& second = h.item(20);
        // A carrier failure hits both builds, yet only the second may report it, hence the single
        // change expected below.
        if (c.carrierFails) h.previews->failCarrier = "Could not create the preview video track.";
        if (c.firstFails) h.previews->failScenes[sceneOf(first)] = "first failed";
        if (c.secondFails) h.previews->failScenes[sceneOf(second)] = "Could not create the preview video track.";
        h.model->select(first);
        if (c.stopInBetween)
            h.model->stop();
        else
            h.model->select(second);
        h.settle();
        EXPECT_EQ(h.model->errorMessage(), c.message) << c.name;
        EXPECT_FALSE(h.model->isLoading()) << c.name;
        // Counting signals catches a stale message that appears and is cleared again before
        // settle() returns, which the final value alone would miss.
        EXPECT_EQ(h.changes["errorMessage"], c.message ? 1 : 0) << c.name;
    }
}

TEST(PresetGalleryModel, ANewSelectionClearsTheMessage) {
    GalleryHarness h;
    h.previews->failScenes[sceneOf(h.item(0))] = "broken";
    h.model->select(h.item(0));
    h.settle();
    EXPECT_EQ(h.model->errorMessage(), "Video preview failed: broken");
    h.model->select(h.item(1));
    // Read before settle(): select() itself clears the old message, without waiting for the new
    // build.
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    h.settle();
    EXPECT_TRUE(h.model->isPlaying());
}

TEST(PresetGalleryModel, TheEndOfThePreviewLoopsIt) {
    GalleryHarness h;
    h.model->select(h.item(0));
    h.settle();
    h.model->togglePlayback();  // a paused preview loops too once it ends
    // The loop takes two posted steps. The end notice is handled in the first runPosted(), which
    // starts a seek to zero. Playback resumes only after that seek has completed and its own
    // posted follow-up has run, so isPlaying stays false in between.
    h.player->reachEnd();
    h.scheduler->runPosted();
    ASSERT_TRUE(h.player->hasPendingSeek());
    EXPECT_EQ(h.player->seekTargets.back(), (MediaTime{0, 600}));
    EXPECT_FALSE(h.model->isPlaying());
    h.player->completeSeek();
    h.scheduler->runPosted();
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_EQ(h.player->rate(), 1);
    EXPECT_EQ(h.player->currentTime(), (MediaTime{0, 600}));
}

TEST(PresetGalleryModel, OnlyTheEndOfTheShownItemLoops) {
    GalleryHarness h;
    h.model->select(h.item(0));
    h.settle();
    h.model->select(h.item(1));
    // Only the background runs here, so B's finished build is still waiting in the scheduler while
    // A remains on the player.
    h.background->runAll();
    h.player->reachEnd();  // A ends; B's preview replaces it before the loop runs
    h.scheduler->runPosted();
    EXPECT_EQ(h.shown(), sceneOf(h.item(1)));
    // No seek at all means the end notice of A was not applied to B, which would have restarted
    // it.
    EXPECT_TRUE(h.player->seekTargets.empty());
}

TEST(PresetGalleryModel, ToggleAndRestart) {
    GalleryHarness h;
    h.model->select(h.item(0));
    h.settle();
    h.model->togglePlayback();
    EXPECT_FALSE(h.model->isPlaying());
    EXPECT_EQ(h.player->rate(), 0);
    h.model->togglePlayback();
    EXPECT_TRUE(h.model->isPlaying());

    h.model->togglePlayback();
    // Moves the paused player to 900/600, or 1.5 s, so that arriving at zero later proves
    // restart() really sought.
    h.player->advanceTo(MediaTime{900, 600});
    h.model->restart();
    h.scheduler->runPosted();
    // Asserted because the resume checks below mean nothing unless restart() had started a seek to
    // complete.
    ASSERT_TRUE(h.player->completeSeek());
    h.scheduler->runPosted();
    EXPECT_EQ(h.player->currentTime(), (MediaTime{0, 600}));
    EXPECT_TRUE(h.model->isPlaying());
    EXPECT_EQ(h.player->rate(), 1);
}

TEST(PresetGalleryModel, ObserversHearOnlyChanges) {
    GalleryHarness h;
    h.model->select(h.item(0));
    h.settle();
    EXPECT_EQ(h.changes["selectedID"], 1);
    // Loading changes twice, on and then off. Playing changes once, and clearing a message that
    // was already empty sends no signal.
    EXPECT_EQ(h.changes["isLoading"], 2);
    EXPECT_EQ(h.changes["isPlaying"], 1);
    EXPECT_EQ(h.changes["errorMessage"], 0);
    h.model->stop();
    h.model->select(h.item(0));
    h.settle();
    // The card is rebuilt after stop(), but its id was kept, so selecting it again is no change of
    // selection.
    EXPECT_EQ(h.changes["selectedID"], 1);
}

TEST(PresetGalleryModel, ABuildFinishingAfterTheModelIsGoneDoesNothing) {
    GalleryHarness h;
    h.model->select(h.item(0));
    // The rig still owns the scheduler and background work, so the queued build runs with its
    // model destroyed and must not touch it or the player. From here on h.item() cannot be used,
    // since it goes through the model.
    h.model.reset();
    h.settle();
    EXPECT_EQ(h.player->currentItem(), nullptr);
}

}  // namespace
}  // namespace klipo
