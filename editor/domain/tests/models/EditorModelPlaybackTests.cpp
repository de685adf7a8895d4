#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "editor/domain/tests/support/EditorTesting.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {
namespace {

using namespace testing;

// A 5 s composition open and its preview built.
struct PlaybackTest : public ::testing::Test {
    void SetUp() override {
        h.openBundle(h.writeBundle(composition({scene(5)})));
        h.player->seeks.clear();
        preview = h.previews->built.back();
    }
    void TearDown() override { ScrubLog::setSink({}); }

    EditorHarness h;
    std::shared_ptr<FakePreview> preview;
};

TEST_F(PlaybackTest, SeeksAreHeldWithinTheTimelineAndLoggedAsAsked) {
    std::vector<std::string> lines;
    ScrubLog::setSink([&](std::string_view category, std::string_view line) {
        if (category == "model") lines.emplace_back(line);
    });
    struct Case {
        double requested, landed;
        const char* line;
    } cases[] = {
        {7.25, 5.0, "seek t=7.25"},
        {-1, 0.0, "seek t=-1.00"},
        {std::nan(""), 0.0, "seek t=nan"},
        {2.345, 2.345, "seek t=2.35"},
    };
    for (const Case& c : cases) {
        h.model->seek(c.requested);
        EXPECT_DOUBLE_EQ(h.model->currentTime(), c.landed) << c.line;
        EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(c.landed)) << c.line;
        EXPECT_EQ(lines.back(), c.line);
        h.scheduler->runPosted();
    }
}

TEST_F(PlaybackTest, TenQuickSeeksMakeTwoPlayerSeeksAndOneSettleSeek) {
    h.player->autoCompleteSeeks = false;
    for (int i = 1; i <= 10; ++i) {
        h.model->seek(i * 0.1);
        h.scheduler->advance(20ms);
    }
    EXPECT_EQ(h.player->seeks, (std::vector<MediaTime>{MediaTime::fromSeconds(0.1)}));
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 1.0);  // the newest request shows at once

    h.player->completeSeek();
    h.scheduler->runPosted();
    EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(1.0));
    h.player->completeSeek();
    h.scheduler->runPosted();
    EXPECT_EQ(h.player->seeks.size(), 2u);

    // Scrub quality went on with the first seek and stays on until 300 ms
    // after the tenth; then the paused frame is asked for again.
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true}));
    h.scheduler->advance(300ms - 20ms - 1ms);
    EXPECT_EQ(preview->scrubQualityCalls.size(), 1u);
    h.scheduler->advance(1ms);
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true, false}));
    ASSERT_EQ(h.player->seeks.size(), 3u);
    EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(1.001));
}

// A player seek whose completion never comes holds the later ones back
// only for a while; should it come after all, the seek then in flight still
// holds the next.
TEST_F(PlaybackTest, ASeekWhoseCompletionNeverComesHoldsLaterSeeksOnlyForAWhile) {
    h.player->autoCompleteSeeks = false;
    h.player->play();  // no settle seeks in between
    h.model->seek(1);
    h.model->seek(2);
    h.scheduler->advance(CompositionEditorModel::chainedSeekLimit - 1ms);
    EXPECT_EQ(h.player->seeks, (std::vector<MediaTime>{MediaTime::fromSeconds(1)}));
    h.scheduler->advance(1ms);
    EXPECT_EQ(h.player->seeks, (std::vector<MediaTime>{MediaTime::fromSeconds(1), MediaTime::fromSeconds(2)}));

    h.player->completeSeek();  // the first one's, late
    h.scheduler->runPosted();
    h.model->seek(3);
    EXPECT_EQ(h.player->seeks.size(), 2u) << "behind the seek to 2 s";
    h.player->completeSeek();
    h.scheduler->runPosted();
    EXPECT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(3));
    EXPECT_EQ(h.player->seeks.size(), 3u);
}

TEST_F(PlaybackTest, ASeekToTheCurrentTimeStillSeeksAndRestartsTheScrub) {
    h.model->seek(0);
    h.scheduler->advance(200ms);
    h.model->seek(0);
    EXPECT_EQ(h.player->seeks.size(), 2u);
    h.scheduler->advance(200ms);
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true}));
    h.scheduler->advance(100ms);
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true, false}));
}

// Frames played are drawn at full quality: a seek while playing leaves the
// quality alone, and play ends a scrub at once. No settle seek follows.
TEST_F(PlaybackTest, FramesPlayedAreNeverAtScrubQuality) {
    h.player->play();
    h.model->seek(2);
    h.scheduler->advance(300ms);
    EXPECT_TRUE(preview->scrubQualityCalls.empty()) << "a seek while playing";
    EXPECT_EQ(h.player->seeks.size(), 1u);

    h.model->togglePlay();  // pauses
    h.model->seek(3);
    h.scheduler->advance(100ms);
    ASSERT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true}));
    h.model->togglePlay();
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true, false})) << "play within a scrub";
    h.scheduler->advance(300ms);
    EXPECT_EQ(preview->scrubQualityCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.player->seeks.size(), 2u);
    EXPECT_EQ(h.player->rate(), 1);
}

// The playhead dragged while playing stays under the mouse: the player's
// time, still at the seek in flight or playing on from it, never pulls it
// back; once the drag has rested 300 ms the playhead follows the player.
TEST_F(PlaybackTest, APlayheadDraggedWhilePlayingStaysWhereTheDragPutsIt) {
    h.player->autoCompleteSeeks = false;
    h.model->togglePlay();
    h.player->time = 1.5;
    h.player->tick();
    ASSERT_DOUBLE_EQ(h.model->currentTime(), 1.5);
    ASSERT_TRUE(h.model->isPlaying());

    // The player plays on from where its seek landed, its observer ticking.
    auto play = [&](std::chrono::milliseconds span) {
        for (auto passed = 0ms; passed < span; passed += 10ms) {
            h.player->time += 0.01;
            h.player->tick();
            h.scheduler->advance(10ms);
        }
    };
    for (double to = 2.0; to <= 4.0; to += 0.5) {
        h.model->seek(to);
        play(40ms);
        EXPECT_DOUBLE_EQ(h.model->currentTime(), to) << "while the seek to 2 s is in flight";
    }
    ASSERT_EQ(h.player->seeks, std::vector<MediaTime>{MediaTime::fromSeconds(2.0)});
    h.player->completeSeek();
    h.scheduler->runPosted();
    ASSERT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(4.0));
    play(100ms);
    EXPECT_DOUBLE_EQ(h.model->currentTime(), 4.0) << "the newest seek in flight";
    h.player->completeSeek();
    h.scheduler->runPosted();
    play(300ms);
    EXPECT_NEAR(h.model->currentTime(), h.player->time, 1e-9) << "the drag has rested: the playhead follows";
    EXPECT_GT(h.model->currentTime(), 4.0);
    EXPECT_TRUE(preview->scrubQualityCalls.empty()) << "frames played are drawn at full quality";
    EXPECT_EQ(h.player->seeks.size(), 2u) << "no settle seek while playing";
}

// A drag of the playhead while playing in a scene whose frames take a
// second: each player seek lands a second after it is made, the player's
// time standing at its target meanwhile. The playhead stays where the drag
// left it until the newest seek has landed, whatever the player's time, and
// then plays on from there.
TEST_F(PlaybackTest, ADragWhilePlayingKeepsThePlayheadWhereItWasLetGoUntilItsSeekLands) {
    h.player->autoCompleteSeeks = false;
    h.model->togglePlay();
    h.player->time = 1.0;
    h.player->tick();
    bool running = true;  // the player's time moves only once its seek landed
    std::vector<double> playheads;
    auto play = [&](std::chrono::milliseconds span) {
        for (auto passed = 0ms; passed < span; passed += 10ms) {
            if (running) h.player->time += 0.01;
            h.player->tick();
            h.scheduler->advance(10ms);
            playheads.push_back(h.model->currentTime());
        }
    };
    for (double to : {2.0, 3.5, 4.5, 4.9, 4.0, 3.0}) {  // out and back, a seek every 40 ms
        h.model->seek(to);
        running = false;
        play(40ms);
        EXPECT_DOUBLE_EQ(h.model->currentTime(), to);
    }
    playheads.clear();
    play(1000ms - 240ms);  // the first seek lands a second after it was made
    ASSERT_EQ(h.player->seeks, std::vector<MediaTime>{MediaTime::fromSeconds(2.0)});
    h.player->completeSeek();
    h.scheduler->runPosted();
    ASSERT_EQ(h.player->seeks.back(), MediaTime::fromSeconds(3.0)) << "the newest next";
    play(1000ms);
    for (double p : playheads) ASSERT_DOUBLE_EQ(p, 3.0) << "where the drag was let go";

    h.player->completeSeek();
    h.scheduler->runPosted();
    running = true;
    playheads.clear();
    play(200ms);
    EXPECT_NEAR(h.model->currentTime(), h.player->time, 1e-9) << "it plays on from there";
    EXPECT_NEAR(h.model->currentTime(), 3.2, 1e-6);
    for (double p : playheads) EXPECT_GE(p, 3.0);
    EXPECT_TRUE(std::is_sorted(playheads.begin(), playheads.end()));
}

TEST_F(PlaybackTest, TogglePlayRestartsOnlyAtTheEnd) {
    struct Case {
        double at;
        bool restarts;
    } cases[] = {{4.96, true}, {4.94, false}, {5.0, true}, {0, false}};
    for (const Case& c : cases) {
        h.player->pause();
        h.model->seek(c.at);
        h.scheduler->advance(1s);
        h.player->seeks.clear();
        h.model->togglePlay();
        EXPECT_EQ(h.player->rate(), 1) << c.at;
        EXPECT_EQ(h.player->seeks.empty(), !c.restarts) << c.at;
        if (c.restarts) {
            EXPECT_EQ(h.model->currentTime(), 0) << c.at;
        }
    }
    // While playing it only pauses.
    h.player->seeks.clear();
    h.model->togglePlay();
    EXPECT_EQ(h.player->rate(), 0);
    EXPECT_TRUE(h.player->seeks.empty());
    // isPlaying follows the player's rate on its next report.
    h.player->play();
    h.player->tick();
    EXPECT_TRUE(h.model->isPlaying());
}

TEST(Playback, WithoutAPreviewSeeksStillMoveThePlayhead) {
    EditorHarness h;
    h.model->seek(1);  // nothing open: the timeline is 0 s long
    EXPECT_EQ(h.model->currentTime(), 0);
    EXPECT_EQ(h.player->seeks.size(), 1u);
    h.scheduler->advance(300ms);
    EXPECT_EQ(h.player->seeks.size(), 2u);  // the settle seek
}

}  // namespace
}  // namespace klipo
