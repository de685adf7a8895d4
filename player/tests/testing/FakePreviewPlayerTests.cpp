#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player/testing/FakePreviewPlayer.hpp"
#include "player/tests/playback/PlaybackDoubles.hpp"

// Frames of a real preview with 3D layers finish on the paint threads, while
// the test replaces the item, swaps the output or lets the player go.

namespace klipo {
namespace {

using testing::FakeCompositor;

struct WholeItem final : VideoCompositionInstruction {
    MediaTimeRange timeRange() const override { return {{0, 600}, {1200, 600}}; }
    bool enablePostProcessing() const override { return false; }
    bool containsTweening() const override { return true; }
    std::vector<int> requiredSourceTrackIDs() const override { return {1}; }
    int passthroughTrackID() const override { return 0; }
};

std::shared_ptr<const PlayerItem> itemDrawnBy(std::shared_ptr<FakeCompositor> compositor) {
    auto asset = std::make_shared<PreviewComposition>();
    asset->insertVideoRange("carrier.mov", {0, 600}, {1200, 600}, {0, 600});
    auto video = std::make_shared<VideoComposition>();
    video->customVideoCompositor = [compositor] { return compositor; };
    video->renderWidth = 8;
    video->renderHeight = 4;
    video->frameDuration = {1, 30};
    video->instructions.push_back(std::make_shared<WholeItem>());
    return std::make_shared<PlayerItem>(asset, video, std::nullopt);
}

void finishElsewhere(FakeCompositor& compositor, std::size_t index) {
    std::thread([&] { compositor.finish(index); }).join();
}

TEST(FakePreviewPlayer, AFrameFinishedElsewhereShowsOnlyWhileItsItemIsOnAndThePlayerLives) {
    auto compositor = std::make_shared<FakeCompositor>();
    auto player = std::make_unique<FakePreviewPlayer>();
    std::atomic<int> outputs = 0;
    player->setFrameOutput([&](const PresentedFrame&) { ++outputs; });

    player->replaceCurrentItem(itemDrawnBy(compositor));
    ASSERT_TRUE(player->renderFrame(MediaTime::fromSeconds(0.5)));
    finishElsewhere(*compositor, 0);
    ASSERT_TRUE(player->presentedFrame());
    EXPECT_EQ(player->presentedFrame()->pixels->pixels[0], 0u);
    EXPECT_EQ(outputs, 1);

    // Replaced while it was being drawn: the new item shows nothing of it.
    ASSERT_TRUE(player->renderFrame(MediaTime::fromSeconds(1)));
    player->replaceCurrentItem(itemDrawnBy(compositor));
    finishElsewhere(*compositor, 1);
    EXPECT_FALSE(player->presentedFrame());
    EXPECT_EQ(outputs, 1);

    ASSERT_TRUE(player->renderFrame(MediaTime::fromSeconds(1.5)));
    player.reset();
    finishElsewhere(*compositor, 2);
    EXPECT_EQ(outputs, 1);
}

// The output may drop itself or set another while a frame is handed to it.
TEST(FakePreviewPlayer, AnOutputMaySwapTheOutputWhileAFrameIsHandedToIt) {
    auto compositor = std::make_shared<FakeCompositor>();
    FakePreviewPlayer player;
    player.replaceCurrentItem(itemDrawnBy(compositor));
    int seconds = 0;
    player.setFrameOutput([&](const PresentedFrame&) {
        player.setFrameOutput([&](const PresentedFrame&) { seconds += 1; });
    });
    ASSERT_TRUE(player.renderFrame(MediaTime::fromSeconds(0.5)));
    ASSERT_TRUE(player.renderFrame(MediaTime::fromSeconds(1)));
    finishElsewhere(*compositor, 0);
    finishElsewhere(*compositor, 1);
    EXPECT_EQ(seconds, 1);
}

}  // namespace
}  // namespace klipo
