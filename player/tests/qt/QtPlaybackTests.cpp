#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "player/qt/QtAudioOutput.hpp"
#include "player/qt/QtPlayback.hpp"
#include "player/tests/qt/EventLoopWaiting.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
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

using testing::processUntil;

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

// The lit phone plays a clip whose frame n is a plain grey of level
// 5 + 2n, 30 frames a second, written losslessly: the middle of the
// phone's screen, face on in the middle of the canvas, reads back which
// clip frame a preview frame drew. A scene without it comes first.
class LitPhonePlayback : public ::testing::Test {
protected:
    static constexpr int W = 270, H = 480, clipFps = 30, clipFrames = 100;
    static constexpr double litStart = 0.5, litLength = 3;

    static void SetUpTestSuite() {
        dir = testing::freshFolder("lit-phone-playback");
        SyntheticSource::blackClip(litStart + litLength, 160, 90, 30, dir / "carrier.mov");
        VideoWriter writer(dir / "counter.mp4");
        VideoWriter::Settings settings;
        settings.muxer = "mp4";
        settings.width = 64;
        settings.height = 128;
        settings.fps = clipFps;
        settings.lossless = true;
        ASSERT_FALSE(writer.addInput(settings));
        ASSERT_FALSE(writer.start());
        for (int n = 0; n < clipFrames; ++n) {
            const auto level = std::uint32_t(5 + 2 * n);
            Raster grey(settings.width, settings.height);
            std::fill(grey.pixels.begin(), grey.pixels.end(), 0xFF000000u | level << 16 | level << 8 | level);
            ASSERT_FALSE(writer.append(grey.view(), std::int64_t(n) * 600 / clipFps));
        }
        ASSERT_FALSE(writer.finish());
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static CompositionSpec composition() {
        CompositionSpec spec = testing::specOf(W, H, 30, {litStart, litLength});
        DeviceContent device;
        VideoClip clip;
        clip.path = "counter.mp4";
        device.screen = ScreenSource::video(clip);
        device.basePaddingPx = 6;
        DeviceScene3D scene;
        scene.driftDegrees = 0;
        scene.tiltDegrees = {0, 0, 0};
        device.scene3D = scene;
        spec.scenes[1].layers = {testing::layerOf(LayerContent{device})};
        return spec;
    }

    // A frame of the lit scene as it went on screen while playing.
    struct Shown {
        double frameSec;  // the frame's own time
        double clockSec;  // the player's time as it went on screen
        double clipFrame;  // the clip frame its screen shows
        double stoodSec;  // how long the picture before it had stood
    };

    static inline fs::path dir;
};

// Lit frames take longer than their time on screen here (the phone is drawn
// on the CPU), more so beside busy loops. Every one that shows must show
// the clip frame of its own time, and it shows when the clock is there:
// frames are asked for the time they can be back, and one back late shows
// only where the picture had stood at least as long as it is behind.
// Whether play starts before the scene or inside it, or a seek while
// playing lands in it.
TEST_F(LitPhonePlayback, EveryFrameShownDrawsTheClipFrameOfTheClocksTime) {
    app();
    KLIPO_REQUIRE_GL(gl);
    auto built = CompositionPreview::make(composition(), dir, dir / "carrier.mov",
                                          std::make_shared<Composition3DRendererPool>());
    ASSERT_TRUE(built.box->needsMainActorRender()) << "the phone is drawn lit";
    auto player = QtPlayback::makePlayer({false});
    player->replaceCurrentItem(PlayerItem::make(built));
    int ended = 0;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ++ended; });
    std::vector<Shown> shown;
    std::optional<double> lastShownAt;  // the player's time, while playing
    player->setFrameOutput([&](const PresentedFrame& frame) {
        const double t = frame.time.seconds();
        const double clock = player->currentTime().seconds();
        const double stood = lastShownAt ? clock - *lastShownAt : 0;
        lastShownAt = player->rate() == 0 ? std::nullopt : std::optional(clock);
        if (player->rate() == 0 || t < litStart) return;
        const Raster& r = *frame.pixels;
        const std::uint32_t middle = r.pixels[std::size_t(r.height / 2 * r.width + r.width / 2)];
        shown.push_back({t, clock, (double((middle >> 8) & 0xFF) - 5) / 2, stood});
    });
    // Paused seeks draw the exact frame, however long it takes.
    auto seekPaused = [&](double sec) {
        bool reached = false;
        player->seek(MediaTime::fromSeconds(sec), [&](bool) { reached = true; });
        return processUntil([&] { return reached; }, 120000);
    };
    // The phone is built as its first frame is drawn (seconds beside busy
    // loops), as the editor warms it up.
    ASSERT_TRUE(seekPaused(litStart + 1));

    struct Case {
        const char* name;
        double from;
        std::optional<double> seekWhilePlaying;
    };
    const Case cases[] = {
        {"play from before the scene", 0, std::nullopt},
        {"play from inside the scene", litStart + 0.5, std::nullopt},
        {"a seek into the scene while playing", 0, litStart + 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seekPaused(c.from));
        shown.clear();
        ended = 0;
        player->play();
        lastShownAt = player->currentTime().seconds();  // the paused frame stands from here
        if (c.seekWhilePlaying) {
            ASSERT_TRUE(processUntil([&] { return player->currentTime().seconds() >= litStart / 2; }, 120000));
            player->seek(MediaTime::fromSeconds(*c.seekWhilePlaying), nullptr);
        }
        ASSERT_TRUE(processUntil([&] { return ended > 0; }, 120000));

        ASSERT_FALSE(shown.empty()) << "no lit frame showed while playing";
        for (const Shown& s : shown) {
            SCOPED_TRACE(::testing::Message() << "frame " << s.frameSec << " s on screen at " << s.clockSec << " s");
            // Half a frame is a level either way: the screen is drawn in
            // floating point and rounded back.
            EXPECT_NEAR(s.clipFrame, (s.frameSec - litStart) * clipFps, 0.6) << "the frame's own clip frame";
            // Two frames, as the flat phone and the full video layer keep
            // (a frame goes on screen at the first tick of the clock past
            // its time), or no more than the picture before it had stood.
            const double behind = (s.clockSec - litStart) * clipFps - s.clipFrame;
            EXPECT_LE(behind, std::max(2.0, (s.stoodSec + 1.0 / 30) * clipFps)) << "clip frames behind the clock";
        }
    }
    // Frames still out are drawn on the GL thread, which outlives the test.
    EXPECT_TRUE(processUntil([&] { return player->framesInFlight() == 0; }, 120000));
    player.reset();
}

}  // namespace
}  // namespace klipo
