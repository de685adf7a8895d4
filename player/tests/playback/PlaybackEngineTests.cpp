#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "player/playback/PlaybackEngine.hpp"
#include "player/tests/playback/PlaybackDoubles.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudioOutput;
using testing::FakeClock;
using testing::FakeCompositor;
using testing::ManualExecutor;
using testing::ManualTicker;

// A player on fake threads, clock, ticker and sound, with an item of
// `seconds` at `fps` whose compositor the test answers by hand.
struct Rig {
    FakeClock clock;
    std::shared_ptr<ManualExecutor> owner = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> workers = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualTicker> ticker = std::make_shared<ManualTicker>();
    std::shared_ptr<FakeAudioOutput> audio = std::make_shared<FakeAudioOutput>();
    std::shared_ptr<FakeCompositor> compositor = std::make_shared<FakeCompositor>();
    std::unique_ptr<PlaybackEngine> player;
    std::shared_ptr<const PlayerItem> item;
    std::vector<MediaTime> shown;
    // How far behind the clock each went on screen.
    std::vector<double> lags;

    explicit Rig(double seconds = 1.0, int fps = 30, bool sound = false) {
        item = makeItem(seconds, fps, sound, compositor);
        player = std::make_unique<PlaybackEngine>(PlaybackServices{&clock, owner, workers, ticker, audio});
        player->setFrameOutput([this](const PresentedFrame& f) {
            shown.push_back(f.time);
            lags.push_back(player->currentTime().seconds() - f.time.seconds());
        });
    }

    static std::shared_ptr<const PlayerItem> makeItem(double seconds, int fps, bool sound,
                                                      std::shared_ptr<FakeCompositor> compositor) {
        return testing::itemOf(seconds, fps, std::move(compositor), sound);
    }

    void settle() {
        while (workers->runAll() + owner->runAll() > 0) {
        }
    }
    void load() {
        player->replaceCurrentItem(item);
        settle();
    }
    // Time passes; the ticker fires once.
    void advance(std::chrono::nanoseconds d) {
        clock.advance(d);
        ticker->tick();
        settle();
    }
    // Time passes with the ticker every 4 ms, as the real one runs.
    void runFor(std::chrono::milliseconds d) {
        for (auto passed = 0ms; passed < d; passed += 4ms) advance(std::min(4ms, d - passed));
    }
    void finish(size_t i) {
        settle();
        compositor->finish(i);
        settle();
    }
    // Answers the request asked for longest ago; false when none is open.
    bool finishOldest() {
        settle();
        for (size_t k = 0; k < compositor->requests.size(); ++k)
            if (!compositor->requests[k]->isFinished()) {
                finish(k);
                return true;
            }
        return false;
    }
    // Answers every request, also those the answers bring.
    void finishAll() {
        for (bool more = true; more;) {
            settle();
            more = false;
            for (size_t k = 0; k < compositor->requests.size(); ++k)
                if (!compositor->requests[k]->isFinished()) {
                    compositor->finish(k);
                    more = true;
                }
        }
        settle();
    }
};

TEST(PlaybackEngine, ANewItemGetsARenderContextOfItsSizeAndShowsItsFirstFrame) {
    Rig rig;
    rig.load();
    ASSERT_EQ(rig.compositor->contexts.size(), 1u);
    EXPECT_EQ(rig.compositor->contexts[0]->width(), 8);
    EXPECT_EQ(rig.compositor->contexts[0]->height(), 4);
    EXPECT_EQ(rig.compositor->times(), std::vector<double>{0.0});
    rig.finish(0);
    EXPECT_EQ(rig.shown, std::vector<MediaTime>{MediaTime(0, 600)});
}

TEST(PlaybackEngine, APausedSeekAsksForExactlyOneFrameAtTheExactTime) {
    struct Case {
        MediaTime to;
        double requested;
        MediaTime time;
    };
    const Case cases[] = {
        {{750, 600}, 1.25, {750, 600}},
        {{1, 3}, 1.0 / 3, {1, 3}},
        {{-60, 600}, 0.0, {0, 600}},
        {{1200, 600}, 1199.0 / 600, {1200, 600}},  // at the end: the last frame inside the item
        {{9000, 600}, 1199.0 / 600, {1200, 600}},
    };
    for (const auto& c : cases) {
        Rig rig(2.0);
        rig.load();
        rig.finish(0);
        std::vector<bool> done;
        rig.player->seek(c.to, [&](bool finished) { done.push_back(finished); });
        rig.settle();
        ASSERT_EQ(rig.compositor->requests.size(), 2u) << c.to.seconds();
        EXPECT_DOUBLE_EQ(rig.compositor->times()[1], c.requested);
        EXPECT_TRUE(done.empty()) << "finishes once the frame is there";
        EXPECT_EQ(rig.player->currentTime(), c.time);
        rig.finish(1);
        EXPECT_EQ(done, std::vector<bool>{true});
        EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], 1u);
    }
}

TEST(PlaybackEngine, ANewerSeekFinishesTheWaitingOneUnreachedAndItsFrameIsNeverShown) {
    Rig rig;
    rig.load();
    rig.finish(0);
    std::vector<std::string> done;
    rig.player->seek({60, 600}, [&](bool f) { done.push_back(f ? "first reached" : "first replaced"); });
    rig.player->seek({120, 600}, [&](bool f) { done.push_back(f ? "second reached" : "second replaced"); });
    rig.settle();
    EXPECT_EQ(done, std::vector<std::string>{"first replaced"});
    EXPECT_EQ(rig.compositor->times(), (std::vector<double>{0.0, 0.1, 0.2}));
    rig.finish(1);
    EXPECT_EQ(rig.shown.size(), 1u) << "the replaced seek's frame is stale";
    rig.finish(2);
    EXPECT_EQ(done, (std::vector<std::string>{"first replaced", "second reached"}));
    EXPECT_EQ(rig.shown.back(), MediaTime(120, 600));
}

TEST(PlaybackEngine, PausedSeeksWaitForAFreeRequestSlotAndOnlyTheNewestIsAskedFor) {
    Rig rig;
    rig.load();  // frame 0 in flight
    rig.player->seek({60, 600}, nullptr);
    rig.settle();
    EXPECT_EQ(rig.player->framesInFlight(), 2);
    rig.player->seek({120, 600}, nullptr);
    rig.player->seek({180, 600}, nullptr);
    rig.settle();
    EXPECT_EQ(rig.compositor->requests.size(), 2u) << "at most two in flight";
    rig.finish(0);
    EXPECT_EQ(rig.compositor->times(), (std::vector<double>{0.0, 0.1, 0.3}));
}

TEST(PlaybackEngine, PlayingAsksAheadOnTheFrameGridWithAtMostTwoInFlight) {
    Rig rig(1.0, 30);
    rig.load();
    rig.finish(0);
    rig.player->play();
    rig.settle();
    EXPECT_EQ(rig.player->rate(), 1.0);
    EXPECT_EQ(rig.player->framesInFlight(), 2);
    EXPECT_EQ(rig.compositor->times(), (std::vector<double>{0.0, 1.0 / 30, 2.0 / 30}))
        << "frames drawn at once: the next ones after the paused frame";
    rig.finish(1);
    rig.finish(2);
    EXPECT_EQ(rig.player->framesInFlight(), 2) << "refilled as frames come back";
    EXPECT_EQ(rig.compositor->times().back(), 4.0 / 30) << "up to three beyond the one due";
    EXPECT_EQ(rig.shown.back().seconds(), 0.0) << "a frame goes on screen when the clock reaches it";
    rig.advance(34ms);
    EXPECT_EQ(rig.shown.back(), MediaTime(1, 30));
}

// Frames slower than their time on screen, drawn one at a time (each takes
// 100 ms here; the paused frame took nothing). The first frame after play
// comes back late and shows, newer than the one on screen: the picture
// moves within a round trip. From then on frames are asked for the time
// they will be back, those in between never drawn, and every one shows on
// the clock.
TEST(PlaybackEngine, FramesAreAskedForTheTimeTheyWillBeBackOnceRoundTripsAreKnown) {
    Rig rig(3.0, 30);
    rig.load();
    rig.finish(0);
    rig.player->play();
    rig.settle();
    ASSERT_EQ(rig.compositor->times(), (std::vector<double>{0.0, 1.0 / 30, 2.0 / 30}));
    rig.runFor(100ms);
    rig.finishOldest();
    ASSERT_EQ(rig.shown.size(), 2u) << "late, and shown: the picture had stood as long";
    EXPECT_EQ(rig.shown[1], MediaTime(1, 30));
    rig.runFor(100ms);
    rig.finishOldest();
    EXPECT_EQ(rig.shown.size(), 2u) << "late behind a frame just shown: dropped";

    rig.runFor(100ms);
    rig.finishOldest();
    const size_t known = rig.shown.size();
    for (int i = 0; i < 24; ++i) {
        rig.runFor(100ms);
        rig.finishOldest();
    }
    ASSERT_GT(rig.shown.size(), known + 10) << "a frame every round trip";
    EXPECT_GT(rig.player->stats().skipped, 0) << "those in between are never drawn";
    for (size_t k = known; k < rig.shown.size(); ++k) {
        EXPECT_GT(rig.shown[k].seconds(), rig.shown[k - 1].seconds());
        EXPECT_GE(rig.shown[k].seconds(), 0.4) << "asked for the time it would be back";
    }
    for (size_t k = known; k < rig.shown.size(); ++k) EXPECT_LT(rig.lags[k], 1.0 / 30) << rig.shown[k].seconds();
}

// Once round trips are known, a frame back after its time shows only where
// the picture has stood at least as long as the frame is behind the clock:
// one slow frame moves a picture that would stand, and the one drawn behind
// it, as late but after a frame just shown, is dropped. The next come on
// time.
TEST(PlaybackEngine, AFrameBackLateShowsOnlyWhereThePictureStoodAsLongAsItIsBehind) {
    Rig rig(3.0, 30);
    rig.load();
    rig.finish(0);
    rig.player->play();
    for (int i = 0; i < 8; ++i) {  // frames of 40 ms, one at a time
        rig.runFor(40ms);
        rig.finishOldest();
    }
    const auto before = rig.player->stats();
    size_t slow = 0;
    while (slow < rig.compositor->requests.size() && rig.compositor->requests[slow]->isFinished()) ++slow;
    ASSERT_LT(slow + 1, rig.compositor->requests.size());
    const MediaTime slowTime = rig.compositor->requests.at(slow)->compositionTime();
    const MediaTime behindTime = rig.compositor->requests.at(slow + 1)->compositionTime();
    rig.runFor(500ms);  // this one takes half a second
    rig.finishOldest();
    ASSERT_EQ(rig.shown.back(), slowTime) << "back after its time, the picture standing longer";
    EXPECT_GT(rig.lags.back(), 0.3);
    EXPECT_LT(rig.lags.back(), 0.5);
    rig.runFor(40ms);
    rig.finishOldest();
    EXPECT_NE(rig.shown.back(), behindTime) << "as late, just after a frame went up";
    EXPECT_EQ(rig.player->stats().late, before.late + 1);
    const size_t after = rig.shown.size();
    for (int i = 0; i < 8; ++i) {
        rig.runFor(40ms);
        rig.finishOldest();
    }
    EXPECT_GT(rig.shown.size(), after + 3) << "the next ones come on time";
    for (size_t k = after; k < rig.shown.size(); ++k) EXPECT_LT(rig.lags[k], 1.0 / 30) << rig.shown[k].seconds();
}

// Without a GPU a lit 3D frame takes longer than its time on screen, so
// while playing few frames show and the one on screen is seldom at the
// clock. Once paused, the picture is the one at the playhead, whatever
// finishes after it.
TEST(PlaybackEngine, PausingShowsTheFrameAtThePlayheadWhenFramesAreSlowerThanTheirTime) {
    for (bool exactFirst : {true, false}) {
        SCOPED_TRACE(exactFirst ? "the paused frame finishes first" : "the earlier frame finishes first");
        Rig rig(2.0, 30);
        rig.load();
        rig.finish(0);
        rig.player->play();
        rig.settle();
        auto oldestOpen = [&] {
            for (size_t k = 0; k < rig.compositor->requests.size(); ++k)
                if (!rig.compositor->requests[k]->isFinished()) return k;
            return rig.compositor->requests.size();
        };
        for (int i = 0; i < 6; ++i) {  // each frame takes three frame times
            rig.advance(100ms);
            rig.finish(oldestOpen());
        }
        rig.advance(10ms);  // off the frame grid
        ASSERT_GT(rig.player->stats().skipped, 0) << "frames slower than their time";
        ASSERT_EQ(rig.player->framesInFlight(), 2);
        const size_t asked = rig.compositor->requests.size();

        rig.player->pause();
        rig.settle();
        const MediaTime playhead = rig.player->currentTime();
        ASSERT_EQ(compareMediaTimes(playhead, MediaTime(366, 600)), 0);
        ASSERT_NE(compareMediaTimes(rig.shown.back(), playhead), 0) << "the fault only shows with another frame";

        rig.finish(oldestOpen());  // frees a slot for the frame at the playhead
        ASSERT_EQ(rig.compositor->requests.size(), asked + 1) << "pausing asks for the frame at the playhead";
        EXPECT_EQ(rig.compositor->times().back(), playhead.seconds());
        const size_t stillPlaying = oldestOpen();
        if (exactFirst) {
            rig.finish(asked);
            rig.finish(stillPlaying);
        } else {
            rig.finish(stillPlaying);
            rig.finish(asked);
        }
        EXPECT_EQ(compareMediaTimes(rig.shown.back(), playhead), 0) << rig.shown.back().seconds();
        EXPECT_EQ(compareMediaTimes(rig.player->presentedFrame()->time, playhead), 0);
        EXPECT_EQ(rig.player->framesInFlight(), 0);
    }
}

// What a frame shows may change between its request and a play or a pause
// (a picture saved again, which the editor looks at then): the first frame
// shown after either is one asked for after it, also at the time of the
// frame on screen, and the frames asked for before never show.
TEST(PlaybackEngine, TheFirstFrameShownAfterAPlayOrAPauseIsOneAskedForAfterIt) {
    Rig rig(2.0, 30);
    rig.load();
    rig.player->play();  // the paused frame 0 is still being drawn
    rig.settle();
    EXPECT_EQ(rig.compositor->times(), (std::vector<double>{0.0, 1.0 / 30}));
    rig.finish(0);
    EXPECT_TRUE(rig.shown.empty()) << "asked for before the play";
    rig.finish(1);
    rig.advance(34ms);
    ASSERT_EQ(rig.shown, std::vector<MediaTime>{MediaTime(1, 30)});
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], 1u);

    const size_t asked = rig.compositor->requests.size();
    rig.player->pause();  // off the frame shown
    const MediaTime pausedAt = rig.player->currentTime();
    rig.finishAll();
    EXPECT_EQ(rig.compositor->requests.size(), asked + 1) << "the frame at the pause asked for, once";
    EXPECT_EQ(rig.compositor->times().back(), pausedAt.seconds());
    ASSERT_EQ(rig.shown.size(), 2u) << "only the paused frame shows";
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], asked);

    rig.player->play();  // and at once a pause on the frame shown
    rig.player->pause();
    rig.finishAll();
    EXPECT_EQ(compareMediaTimes(rig.compositor->requests.back()->compositionTime(), pausedAt), 0);
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], rig.compositor->requests.size() - 1)
        << "the paused frame drawn anew at the time of the frame on screen";
}

// Frames slower than their time on screen (each takes three frame times
// here) are asked for the time they will be back, and after a seek back
// those shown are earlier than the frame shown before the seek. That frame
// is not newer than them: the playhead left it. The seek's first frame to
// go on screen finishes the seek, once, whether the seek came while playing
// or was still open when play started.
TEST(PlaybackEngine, ASeekBackFinishesOnceWithItsFirstFrameShownWhenFramesAreSlowerThanTheirTime) {
    for (bool whilePlaying : {true, false}) {
        SCOPED_TRACE(whilePlaying ? "a seek while playing" : "a paused seek still open when play starts");
        Rig rig(2.0, 30);
        rig.load();
        rig.finish(0);
        rig.player->seek({1140, 600}, nullptr);
        rig.finishAll();
        ASSERT_EQ(rig.shown.back(), MediaTime(1140, 600));
        std::vector<bool> done;
        auto seekBack = [&] { rig.player->seek({720, 600}, [&](bool f) { done.push_back(f); }); };
        if (whilePlaying) {
            rig.player->play();
            rig.settle();
            seekBack();
        } else {
            seekBack();
            rig.settle();
            rig.player->play();
        }
        rig.settle();
        const size_t before = rig.shown.size();
        for (int i = 0; i < 11; ++i) {  // past the end, 0.3 s on
            rig.advance(100ms);
            rig.finishOldest();
        }
        rig.finishAll();

        EXPECT_EQ(done, std::vector<bool>{true});
        if (rig.shown.size() <= before) {
            ADD_FAILURE() << "nothing shown since the seek";
            continue;
        }
        EXPECT_GE(rig.shown[before].seconds(), 1.2);
        EXPECT_LT(rig.shown[before].seconds(), 1.9) << "earlier than the frame shown before the seek";
        for (size_t k = before + 1; k < rig.shown.size(); ++k)
            EXPECT_GT(rig.shown[k].seconds(), rig.shown[k - 1].seconds()) << "never back in time after the seek";
        EXPECT_EQ(rig.player->rate(), 0.0);
        EXPECT_EQ(compareMediaTimes(rig.player->presentedFrame()->time, MediaTime(1199, 600)), 0)
            << "stopped at the end on the last frame";
        EXPECT_EQ(rig.player->framesInFlight(), 0);
    }
}

// Play pressed while a paused seek is still open: the clock waits at the
// seek's time for that frame drawn anew after the play, the one asked for
// before the play never shows, and the seek finishes once, with it.
TEST(PlaybackEngine, PlayDuringAPausedSeekWaitsForItsFrameDrawnAfterThePlay) {
    Rig rig(2.0, 30);
    rig.load();
    rig.finish(0);
    rig.player->seek({1140, 600}, nullptr);
    rig.finishAll();
    std::vector<bool> done;
    rig.player->seek({906, 600}, [&](bool f) { done.push_back(f); });
    rig.settle();
    const size_t exact = rig.compositor->requests.size() - 1;
    rig.player->play();
    rig.settle();
    const size_t playing = exact + 1;
    ASSERT_GT(rig.compositor->requests.size(), playing);
    ASSERT_EQ(rig.compositor->times()[playing], 906.0 / 600) << "the seek's frame asked for again";
    rig.finish(exact);
    rig.advance(30ms);
    EXPECT_TRUE(done.empty()) << "asked for before the play";
    EXPECT_EQ(rig.player->currentTime(), MediaTime(906, 600)) << "the clock waits for the seek's frame";
    rig.finish(playing);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(rig.shown.back(), MediaTime(906, 600));
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], playing);
    rig.advance(30ms);
    EXPECT_NEAR(rig.player->currentTime().seconds(), 906.0 / 600 + 0.03, 1e-3) << "and runs from there";
}

// A seek while playing whose frame could not be asked for yet (both
// requests still out from before it) leaves the clock at the seek's time.
// Pausing there asks for the frame at the playhead, and the seek finishes
// with it.
TEST(PlaybackEngine, PausingBeforeASeeksFrameLandedShowsTheFrameDrawnSinceTheSeek) {
    Rig rig(2.0, 30);
    rig.load();
    rig.finish(0);
    rig.player->seek({1110, 600}, nullptr);
    rig.finishAll();
    rig.player->play();
    rig.settle();
    ASSERT_EQ(rig.player->framesInFlight(), 2);
    std::vector<bool> done;
    rig.player->seek({900, 600}, [&](bool f) { done.push_back(f); });
    rig.advance(350ms);
    EXPECT_EQ(compareMediaTimes(rig.player->currentTime(), MediaTime(900, 600)), 0) << "the clock waits";
    rig.player->pause();
    ASSERT_EQ(compareMediaTimes(rig.player->currentTime(), MediaTime(900, 600)), 0);
    rig.finishAll();
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(compareMediaTimes(rig.player->presentedFrame()->time, MediaTime(900, 600)), 0);
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], rig.compositor->requests.size() - 1)
        << "drawn since the seek";
    EXPECT_EQ(rig.player->framesInFlight(), 0);
}

// A seek just before the end while playing: the clock waits there for the
// seek's frame, however long the frames asked for before take, then plays
// on to the end, where the player stops (or stays) with a frame covering
// the end on screen and says so once; played again there, it ends there
// again.
TEST(PlaybackEngine, ASeekJustBeforeTheEndFinishesWithItsFrameAndEndsOnTheLastFrame) {
    struct Case {
        PreviewPlayer::ActionAtItemEnd action;
        bool playAgain;
        const char* name;
    };
    const Case cases[] = {
        {PreviewPlayer::ActionAtItemEnd::pause, false, "pause at the end"},
        {PreviewPlayer::ActionAtItemEnd::pause, true, "pause at the end, then play there"},
        {PreviewPlayer::ActionAtItemEnd::none, false, "stay at the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2.0, 30);
        rig.player->setActionAtItemEnd(c.action);
        int ended = 0;
        rig.player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ++ended; });
        rig.load();
        rig.finish(0);
        rig.player->seek({1140, 600}, nullptr);
        rig.finishAll();
        rig.player->play();
        rig.settle();
        std::vector<bool> done;
        rig.player->seek({1170, 600}, [&](bool f) { done.push_back(f); });
        rig.settle();
        ASSERT_EQ(rig.player->framesInFlight(), 2);
        rig.advance(100ms);  // past the end, had the clock run
        EXPECT_EQ(ended, 0) << "the clock waits for the seek's frame";
        EXPECT_TRUE(done.empty());
        rig.finishAll();
        EXPECT_EQ(done, std::vector<bool>{true});
        for (int i = 0; i < 4; ++i) {
            rig.advance(20ms);
            rig.finishAll();
        }
        EXPECT_EQ(ended, 1);
        if (c.playAgain) {
            rig.player->play();
            rig.advance(10ms);
            rig.finishAll();
            EXPECT_EQ(ended, 2) << "played again at the end, it ends there again";
        }
        if (c.action == PreviewPlayer::ActionAtItemEnd::pause) {
            EXPECT_EQ(rig.player->rate(), 0.0);
        }
        ASSERT_TRUE(rig.player->presentedFrame());
        EXPECT_GE(rig.player->presentedFrame()->time.seconds() + 1.0 / 30, 2.0 - 1e-9) << "covering the end";
        for (double t : rig.compositor->times()) EXPECT_LT(t, 2.0) << "only frames inside the item";
        EXPECT_EQ(rig.player->framesInFlight(), 0);
    }
}

TEST(PlaybackEngine, PlaybackStopsAtTheEndAndTellsOnce) {
    for (auto action : {PreviewPlayer::ActionAtItemEnd::pause, PreviewPlayer::ActionAtItemEnd::none}) {
        Rig rig(0.2, 30);
        rig.player->setActionAtItemEnd(action);
        int ended = 0;
        rig.player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>& item) {
            EXPECT_EQ(item, rig.item);
            ++ended;
        });
        rig.load();
        rig.player->play();
        for (int i = 0; i < 12; ++i) {
            rig.finishAll();
            rig.advance(30ms);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(rig.player->currentTime(), MediaTime(120, 600));
        EXPECT_EQ(rig.player->rate(), action == PreviewPlayer::ActionAtItemEnd::pause ? 0.0 : 1.0);
        EXPECT_EQ(rig.shown.back(), MediaTime(5, 30)) << "the last frame inside the item";
        EXPECT_EQ(rig.player->stats().late, 0);
        if (action == PreviewPlayer::ActionAtItemEnd::pause) {
            rig.player->play();  // where it ended, without a seek
            rig.advance(30ms);
            EXPECT_EQ(ended, 2) << "ends there again";
            EXPECT_EQ(rig.player->rate(), 0.0);
        }
    }
}

TEST(PlaybackEngine, TimeObserversFireEveryIntervalAndWhenPlaybackStartsStopsOrJumps) {
    Rig rig(2.0);
    rig.load();
    std::vector<double> seen;
    rig.player->addPeriodicTimeObserver({20, 600}, [&](MediaTime t) { seen.push_back(std::round(t.seconds() * 1000)); });
    rig.player->play();
    EXPECT_EQ(seen, std::vector<double>{0});
    for (int i = 0; i < 10; ++i) rig.advance(10ms);
    EXPECT_EQ(seen, (std::vector<double>{0, 40, 70, 100}));
    rig.player->pause();
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(seen.size(), 5u);
    rig.player->seek({600, 600}, nullptr);
    rig.finishAll();
    EXPECT_EQ(seen.back(), 1000) << "a seek reports the new time";
}

TEST(PlaybackEngine, RedrawAsksForTheCurrentFrameAgainOnlyWhilePaused) {
    Rig rig;
    rig.load();
    rig.finish(0);
    rig.player->seek({300, 600}, nullptr);
    rig.finish(1);
    rig.player->redrawCurrentFrame();
    rig.settle();
    EXPECT_EQ(rig.compositor->times(), (std::vector<double>{0, 0.5, 0.5}));
    rig.finish(2);
    EXPECT_EQ(rig.shown.back(), MediaTime(300, 600));
    EXPECT_EQ(rig.player->presentedFrame()->pixels->pixels[0], 2u);

    rig.player->play();
    rig.settle();
    size_t before = rig.compositor->requests.size();
    rig.player->redrawCurrentFrame();
    rig.settle();
    EXPECT_EQ(rig.compositor->requests.size(), before);
}

TEST(PlaybackEngine, TheSoundsClockLeadsAndTheSteadyClockTakesOverWithoutIt) {
    {
        Rig rig(5.0, 30, true);
        rig.load();
        rig.audio->heard = 0.0;
        rig.player->play();
        EXPECT_EQ(rig.audio->starts, std::vector<double>{0.0});
        EXPECT_TRUE(rig.player->audioClockLeads());
        rig.clock.advance(100ms);
        EXPECT_EQ(rig.player->currentTime(), MediaTime(0, 600)) << "the device has not begun: pictures wait";
        rig.audio->heard = 0.25;
        EXPECT_EQ(rig.player->currentTime(), MediaTime(150, 600));
        rig.audio->heard.reset();  // the device fails
        rig.clock.advance(100ms);
        EXPECT_EQ(rig.player->currentTime(), MediaTime(210, 600)) << "on from the last position heard";
        EXPECT_FALSE(rig.player->audioClockLeads());
    }
    {
        Rig rig(5.0, 30, true);
        rig.audio->available = false;  // no device
        rig.load();
        rig.player->play();
        rig.clock.advance(500ms);
        EXPECT_EQ(rig.player->currentTime(), MediaTime(300, 600));
    }
    {
        Rig rig(5.0, 30, true);
        rig.player->setMuted(true);
        rig.load();
        rig.player->play();
        EXPECT_TRUE(rig.audio->starts.empty());
        rig.player->setMuted(false);
        EXPECT_EQ(rig.audio->starts.size(), 1u);
        rig.player->setRate(2);
        EXPECT_EQ(rig.audio->starts.size(), 1u) << "sound plays at rate 1 only";
        EXPECT_FALSE(rig.player->audioClockLeads());
    }
    {
        Rig rig(5.0, 30, false);  // an item without a mix
        rig.load();
        rig.player->play();
        EXPECT_TRUE(rig.audio->starts.empty());
    }
}

// The clock, and with it the sound, waits at a seek's time while playing
// until the seek's frame is on screen: picture and sound then start there
// together.
TEST(PlaybackEngine, ASeekWhilePlayingRestartsTheSoundThereOnceItsFrameShows) {
    Rig rig(5.0, 30, true);
    rig.load();
    rig.player->play();
    std::vector<double> seen;
    rig.player->addPeriodicTimeObserver({20, 600}, [&](MediaTime t) { seen.push_back(t.seconds()); });
    rig.player->seek({1800, 600}, nullptr);
    rig.settle();
    EXPECT_EQ(rig.audio->starts, (std::vector<double>{0.0}));
    EXPECT_EQ(rig.audio->stops, 1);
    rig.advance(200ms);
    EXPECT_EQ(rig.player->currentTime(), MediaTime(1800, 600));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3.0);
    while (rig.audio->starts.size() < 2 && rig.finishOldest()) {
    }
    EXPECT_EQ(rig.audio->starts, (std::vector<double>{0.0, 3.0}));
    EXPECT_EQ(rig.shown.back(), MediaTime(1800, 600));
}

TEST(PlaybackEngine, ReplacingTheItemDropsItsFramesAndFinishesItsSeek) {
    Rig rig;
    rig.load();
    std::vector<bool> done;
    rig.player->seek({60, 600}, [&](bool f) { done.push_back(f); });
    rig.settle();
    auto other = std::make_shared<FakeCompositor>();
    auto next = Rig::makeItem(3.0, 24, false, other);
    rig.player->replaceCurrentItem(next);
    rig.settle();
    EXPECT_EQ(done, std::vector<bool>{false});
    rig.finish(0);
    rig.finish(1);
    EXPECT_TRUE(rig.shown.empty()) << "frames of the old item are stale";
    EXPECT_EQ(rig.player->currentItem(), next);
    EXPECT_EQ(other->times(), std::vector<double>{0.0});

    rig.player->replaceCurrentItem(nullptr);
    std::vector<bool> none;
    rig.player->seek({60, 600}, [&](bool f) { none.push_back(f); });
    rig.settle();
    EXPECT_EQ(none, std::vector<bool>{false});
}

TEST(PlaybackEngine, FailedAndAbandonedRequestsFreeTheirSlotAndStillFinishASeek) {
    Rig rig;
    rig.load();
    std::vector<bool> done;
    rig.player->seek({60, 600}, [&](bool f) { done.push_back(f); });
    rig.settle();
    rig.compositor->requests[1]->finish("Render context pixel-buffer pool exhausted.");
    rig.settle();
    EXPECT_EQ(done, std::vector<bool>{true});
    rig.compositor->requests.erase(rig.compositor->requests.begin());  // dropped unfinished
    rig.settle();
    EXPECT_EQ(rig.player->framesInFlight(), 0);
    EXPECT_EQ(rig.player->stats().failed, 2);
}

// Play pressed inside the last frame or at the end, or a seek to the end
// while playing, asks the compositor only for frames inside the item,
// however little is known yet of how long frames take: it refuses any
// other.
TEST(PlaybackEngine, OnlyFramesInsideTheItemAreAskedFor) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> act;
    };
    const Case cases[] = {
        {"play inside the last frame",
         [](Rig& rig) {
             rig.player->seek({1195, 600}, nullptr);
             rig.finishAll();
             rig.player->play();
         }},
        {"play at the end",
         [](Rig& rig) {
             rig.player->seek({1200, 600}, nullptr);
             rig.finishAll();
             rig.player->play();
         }},
        {"a seek to the end while playing",
         [](Rig& rig) {
             rig.player->play();
             rig.settle();
             rig.player->seek({1200, 600}, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(2.0, 30);
        rig.load();
        rig.finish(0);
        c.act(rig);
        for (int i = 0; i < 5; ++i) {
            rig.finishAll();
            rig.advance(10ms);
        }
        for (double t : rig.compositor->times()) EXPECT_LT(t, 2.0);
        ASSERT_TRUE(rig.player->presentedFrame());
        EXPECT_GE(rig.player->presentedFrame()->time.seconds() + 1.0 / 30, 2.0 - 1e-9) << "the last frame shows";
    }
}

// Two views of one player: the one that took over keeps the frames when the
// older one lets go of what it installed.
TEST(PlaybackEngine, ClearingAnOutputThatWasReplacedKeepsTheNewerOne) {
    Rig rig;
    std::vector<MediaTime> older, newer;
    const auto first = rig.player->setFrameOutput([&](const PresentedFrame& f) { older.push_back(f.time); });
    const auto second = rig.player->setFrameOutput([&](const PresentedFrame& f) { newer.push_back(f.time); });
    EXPECT_NE(first, second);
    rig.player->clearFrameOutput(first);
    rig.load();
    rig.finish(0);
    EXPECT_TRUE(older.empty());
    EXPECT_EQ(newer.size(), 1u);

    rig.player->clearFrameOutput(second);
    rig.player->seek({300, 600}, [](bool) {});
    rig.finishAll();
    EXPECT_EQ(newer.size(), 1u);
    EXPECT_TRUE(rig.player->presentedFrame());
}

}  // namespace
}  // namespace klipo
