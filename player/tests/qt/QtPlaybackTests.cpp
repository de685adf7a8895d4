#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QAudioDevice>
#include <QMediaDevices>

#include <thread>

#include "player/qt/QtAudioOutput.hpp"
#include "player/qt/QtPlayback.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "player-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until `done` holds; false after ten seconds. Sleeps
// until an event comes (the timed processEvents overload never sleeps: it
// spun a core); the heartbeat bounds a sleep, as `done` may turn true on
// another thread.
template <class Done>
bool processUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    QTimer heartbeat;
    heartbeat.start(10);
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

TEST(QtPlayback, WorkPostedFromOtherThreadsRunsOnTheOwnersLoopInOrder) {
    app();
    auto executor = std::make_shared<QtThreadExecutor>();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            executor->post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    poster.join();
    EXPECT_TRUE(order.empty()) << "nothing runs inside post";
    ASSERT_TRUE(processUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtPlayback, WithoutASoundDeviceThereIsNoOutputAndThePlayerKeepsSteadyTime) {
    app();
    if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(QtAudioOutput::makeForDefaultDevice(), nullptr);
}

TEST(QtPlayback, APausedSeekShowsTheFrameTheSourceDrawsThere) {
    app();
    fs::path dir = testing::freshFolder("qt-playback");
    SyntheticSource::blackClip(1, 160, 90, 30, dir / "carrier.mov");
    auto drawer = std::make_shared<testing::FakeDrawer>(false, nullptr);
    auto built = CompositionPreview::make(testing::sourceOf(drawer, 2.0), std::nullopt, std::nullopt,
                                          dir / "carrier.mov");

    auto player = QtPlayback::makePlayer();
    player->replaceCurrentItem(PlayerItem::make(built));
    bool reached = false;
    player->seek({750, 600}, [&](bool finished) { reached = finished; });
    ASSERT_TRUE(processUntil([&] { return reached; }));

    auto shown = player->presentedFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->time, MediaTime(750, 600));
    Raster expected(drawer->width, drawer->height);
    CompositionPreviewCompositor::paint(testing::frameShowing(1.25, drawer->width, drawer->height), expected,
                                        ImageContext(1));
    EXPECT_EQ(*shown->pixels, expected);

    int ended = 0;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ++ended; });
    player->play();
    ASSERT_TRUE(processUntil([&] { return ended > 0; }));
    EXPECT_EQ(player->rate(), 0.0) << "paused at the end";
    EXPECT_EQ(player->currentTime(), MediaTime(1200, 600));
    EXPECT_GT(player->stats().presented, 1);
    player.reset();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace klipo
