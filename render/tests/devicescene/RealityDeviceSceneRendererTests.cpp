#include "render/devicescene/RealityDeviceSceneRenderer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/devicescene/GLObjects.hpp"
#include "render/devicescene/GLSharedState.hpp"
#include "render/devicescene/RealityKitBin.hpp"
#include "render/devicescene/SceneGraph.hpp"
#include "render/devicescene/ScreenTextureBlitter.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/devicescene/GLTesting.hpp"

namespace klipo {
namespace {

using namespace std::chrono_literals;

Image solid(const RGBAColor& c, double w, double h) { return Image::constant(c).cropped(ImageRect::xywh(0, 0, w, h)); }

RealityDeviceSceneRenderer::Setup smallSetup(std::shared_ptr<GLRenderThread> gl, int w = 64, int h = 36) {
    RealityDeviceSceneRenderer::Setup s;
    s.device = std::move(gl);
    s.outputWidth = w;
    s.outputHeight = h;
    s.deviceRect = {w * 0.35, h * 0.1, h * 0.8 * 0.4982, h * 0.8};
    s.fps = 30;
    s.scene.driftDegrees = 0;
    s.backdrop = solid({0, 0, 0, 0}, w, h);
    return s;
}

// The frame of width × height pixels (its extent's size when not given):
// over a clear backdrop the renderer gives only the part around the phone.
Raster pixels(const Image& image, int width = 0, int height = 0) {
    ImageContext context(1);
    ImageRect e = image.extent();
    return context.render(image, PixelRegion{0, 0, width ? width : int(e.width()), height ? height : int(e.height())});
}

TEST(RendererUnit, ScreenTextureSizesAndMipChains) {
    EXPECT_EQ(ScreenTextureBlitter::mipmapLevelCount(1920, 1080), 11);
    EXPECT_EQ(ScreenTextureBlitter::mipmapLevelCount(2, 1), 2);
    EXPECT_EQ(ScreenTextureBlitter::mipmapLevelCount(1, 1), 1);
    EXPECT_EQ(ScreenTextureBlitter::mipmapLevelCount(0, 0), 1);
    EXPECT_EQ(ScreenTextureBlitter::textureSize(ImageRect::xywh(0, 0, 1179.5, 2556.4)), std::make_pair(1180, 2556));
    EXPECT_EQ(ScreenTextureBlitter::textureSize(ImageRect::infinite()).first, 0);
}

// The multisampled tile follows the drawn part of the frame: it grows in
// steps of 128 up to the frame and to 2048² pixels in all, stays while the
// part fits and fills half of it, and shrinks once the part is much smaller.
TEST(RendererUnit, TileFollowsTheDrawnPart) {
    constexpr int most = 2048 * 2048;
    struct Case {
        int width, height, currentWidth, currentHeight;
        std::pair<int, int> tile;
    } cases[] = {
        {900, 1730, 0, 0, {1024, 1792}},          // the first frame
        {1, 1, 0, 0, {128, 128}},                 // never empty
        {3000, 1730, 0, 0, {2048, 1792}},         // held to the frame
        {1100, 1700, 1024, 1792, {1152, 1792}},   // grows where it no longer fits
        {700, 1400, 1024, 1792, {1024, 1792}},    // fits and fills half: kept
        {300, 1700, 1024, 1792, {384, 1792}},     // a phone seen edge-on: shrinks
        {2000, 2100, 2048, 1792, {2048, 1792}},   // beyond the frame: the frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(GLFrameTargets::tileSizeFor(c.width, c.height, c.currentWidth, c.currentHeight, 2048, 1792, most),
                  c.tile)
            << c.width << "x" << c.height << " in " << c.currentWidth << "x" << c.currentHeight;
    // An upright phone taller than 2048 pixels takes one tall tile; a part
    // beyond the pixel budget is drawn in rows of tiles that keep to it.
    EXPECT_EQ(GLFrameTargets::tileSizeFor(1100, 2200, 0, 0, 3840, 4320, most), std::make_pair(1152, 2304));
    EXPECT_EQ(GLFrameTargets::tileSizeFor(2500, 4000, 0, 0, 3840, 4320, most), std::make_pair(2560, 1536));
}

TEST(RendererUnit, BinKeepsPresentItemsAndReleasesThemWhereItPosts) {
    std::vector<std::function<void()>> posted;
    RealityKitBin bin([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    bin.park();  // empty: nothing happens
    EXPECT_TRUE(posted.empty());
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    std::weak_ptr<int> wa = a, wb = b;
    bin.hold({a, nullptr, b});
    EXPECT_EQ(bin.count(), 2u);
    a.reset();
    b.reset();
    bin.park();
    EXPECT_EQ(bin.count(), 0u);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(wa.expired());  // still held by the posted task
    posted[0]();
    EXPECT_TRUE(wa.expired());
    EXPECT_TRUE(wb.expired());
}

TEST(RendererUnit, CreationNeedsAGLThread) {
    RealityDeviceSceneRenderer::Setup s;
    s.outputWidth = 64;
    s.outputHeight = 36;
    EXPECT_EQ(RealityDeviceSceneRenderer::create(s), nullptr);
}

TEST(GLRenderThread, RunsTasksInOrderAndCarriesResults) {
    KLIPO_REQUIRE_GL(gl);
    EXPECT_FALSE(gl->rendererName().empty());
    std::vector<int> order;
    std::vector<std::future<int>> results;
    for (int i = 0; i < 20; ++i)
        results.push_back(gl->submit([&order, i] {
            order.push_back(i);
            return i * i;
        }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i].get(), i * i);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
    auto failing = gl->submit([]() -> int { throw Failure("nope"); });
    EXPECT_THROW(failing.get(), Failure);
    EXPECT_TRUE(gl->submit([] { return GLRenderThread::isCurrent(); }).get());
    EXPECT_FALSE(GLRenderThread::isCurrent());
}

// At the program's end the GL thread gets a while to finish the task it
// runs: one still running after that is left to the process's end (which
// then skips the statics that task still uses), one that ends in time is
// waited for. Each in a process of its own: the thread is the process's.
TEST(GLRenderThreadDeathTest, TheEndWaitsForARunningTaskOnlyAWhile) {
    KLIPO_REQUIRE_GL(gl);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto endAfter = [](bool endless, std::chrono::milliseconds patience) {
        auto thread = GLRenderThread::shared();
        std::promise<void> running;
        thread->post([&running, endless] {
            running.set_value();
            if (endless) std::promise<void>().get_future().wait();
        });
        running.get_future().wait();
        std::_Exit(GLRenderThread::stopSharedWithin(patience) ? 1 : 2);
    };
    EXPECT_EXIT(endAfter(true, std::chrono::milliseconds(200)), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(endAfter(false, std::chrono::minutes(1)), ::testing::ExitedWithCode(1), "");
}

TEST(GLRenderThread, BinParkedElsewhereReleasesOnTheGLThread) {
    KLIPO_REQUIRE_GL(gl);
    struct Probe {
        std::atomic<int>* where;
        ~Probe() { *where = GLRenderThread::isCurrent() ? 1 : 2; }
    };
    std::atomic<int> where{0};
    {
        RealityKitBin bin([gl](std::function<void()> task) { gl->post(std::move(task)); });
        bin.hold({std::make_shared<Probe>(Probe{&where})});
        bin.park();
    }
    gl->submit([] {}).get();
    EXPECT_EQ(where.load(), 1);
    // Parked on the GL thread, the items go before park returns.
    where = 0;
    gl->submit([&] {
          RealityKitBin bin([](std::function<void()>) { ADD_FAILURE() << "posted"; });
          bin.hold({std::make_shared<Probe>(Probe{&where})});
          bin.park();
          EXPECT_EQ(where.load(), 1);
      }).get();
}

TEST(RealityDeviceSceneRenderer, DrawsThePhoneOverTheBackdropAtTheOutputSize) {
    KLIPO_REQUIRE_GL(gl);
    auto renderer = RealityDeviceSceneRenderer::create(smallSetup(gl));
    ASSERT_TRUE(renderer);
    Image frame = renderer->renderAsync(solid({1, 1, 1, 1}, 590, 1278), 0).get();
    // Over a clear backdrop only the phone's part of the frame comes back.
    const ImageRect e = frame.extent();
    EXPECT_TRUE(e.minX >= 0 && e.minY >= 0 && e.maxX <= 64 && e.maxY <= 36) << e.minX << " " << e.maxX;
    EXPECT_LT(e.width(), 64);
    Raster r = pixels(frame, 64, 36);
    EXPECT_EQ(r.at(1, 1), 0u);  // transparent around the phone
    EXPECT_EQ(alphaOf(r.at(32, 18)), 255u);
    // The middle of the display is the white picture, not lit or tone-mapped.
    EXPECT_GT(redOf(r.at(32, 18)), 240u);
    auto inspection = renderer->inspect().get();
    EXPECT_TRUE(inspection.state.built());
    EXPECT_FALSE(inspection.state.buildFailed());
}

// A phone larger than the largest multisampled tile is drawn in rows of
// tiles that meet without a seam: the white display runs unbroken from top
// to bottom down the middle.
TEST(RealityDeviceSceneRenderer, TallPhonesAreDrawnInTilesWithoutASeam) {
    KLIPO_REQUIRE_GL(gl);
    // About 2000 × 3900 pixels drawn: tiles of 2048 × 2048 in two rows that
    // start at the phone's bottom, so the seam lies about half way down.
    const int w = 2200, h = 2 * GLSharedState::maxTileSize;
    auto s = smallSetup(gl, w, h);
    s.deviceRect = {(w - h * 0.96 * 0.4982) / 2, h * 0.02, h * 0.96 * 0.4982, h * 0.96};
    s.scene.tiltDegrees = {0, 0, 0};
    auto renderer = RealityDeviceSceneRenderer::create(s);
    ASSERT_TRUE(renderer);
    Raster r = pixels(renderer->renderAsync(solid({1, 1, 1, 1}, 590, 1278), 0).get(), w, h);
    int broken = 0;
    for (int y = int(h * 0.1); y < int(h * 0.9); ++y)
        if (redOf(r.at(w / 2, y)) < 240 || alphaOf(r.at(w / 2, y)) < 255) ++broken;
    EXPECT_EQ(broken, 0);
}

TEST(RealityDeviceSceneRenderer, FramesCompleteInCallOrder) {
    KLIPO_REQUIRE_GL(gl);
    auto a = RealityDeviceSceneRenderer::create(smallSetup(gl, 96, 54));
    auto b = RealityDeviceSceneRenderer::create(smallSetup(gl, 32, 18));
    ASSERT_TRUE(a && b);
    Image screen = solid({0.2, 0.4, 0.9, 1}, 100, 200);
    // The first frame also builds its renderer and is the slowest.
    auto first = a->renderAsync(screen, 0);
    auto second = b->renderAsync(screen, 0);
    auto third = a->renderAsync(screen, 0.5);
    third.wait();
    EXPECT_EQ(first.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(second.wait_for(0s), std::future_status::ready);
}

TEST(RealityDeviceSceneRenderer, FailedBuildPrintsOneLineAndDrawsTheBackdrop) {
    KLIPO_REQUIRE_GL(gl);
    auto s = smallSetup(gl);
    s.backdrop = solid({0, 0.5, 0, 1}, 64, 36);
    s.modelSource = []() -> std::shared_ptr<Entity> { throw Failure("The model is broken."); };
    auto renderer = RealityDeviceSceneRenderer::create(s);
    ASSERT_TRUE(renderer);
    testing::captureStandardOutput();
    Image one = renderer->renderAsync(solid({1, 1, 1, 1}, 10, 10), 0).get();
    Image two = renderer->renderAsync(solid({1, 1, 1, 1}, 10, 10), 1).get();
    EXPECT_EQ(testing::capturedStandardOutput(),
              "[Klipo] RealityKit device scene failed to build (The model is broken.); frames render backdrop-only\n");
    EXPECT_EQ(pixels(one), pixels(s.backdrop));
    EXPECT_EQ(pixels(two), pixels(s.backdrop));

    // No model at all, or targets no GL could hold: quietly the backdrop.
    auto quiet = smallSetup(gl);
    quiet.modelSource = [] { return std::shared_ptr<Entity>(); };
    auto huge = smallSetup(gl, 40000, 20);
    testing::captureStandardOutput();
    for (auto& setup : {quiet, huge}) {
        auto r = RealityDeviceSceneRenderer::create(setup);
        ASSERT_TRUE(r);
        Image frame = r->renderAsync(solid({1, 1, 1, 1}, 10, 10), 0).get();
        EXPECT_EQ(frame.extent(), ImageRect::xywh(0, 0, setup.outputWidth, setup.outputHeight));
        EXPECT_TRUE(r->inspect().get().state.buildFailed());
    }
    EXPECT_EQ(testing::capturedStandardOutput(), "");
}

// The line keeps no frame waiting on a standard output nobody reads: the 3D
// thread that writes it draws every lit phone. It comes once that is read.
TEST(RealityDeviceSceneRenderer, AFailedBuildIsSaidWithoutWaitingOnAStalledStandardOutput) {
    KLIPO_REQUIRE_GL(gl);
    auto s = smallSetup(gl);
    s.modelSource = []() -> std::shared_ptr<Entity> { throw Failure("The model is broken."); };
    auto renderer = RealityDeviceSceneRenderer::create(s);
    ASSERT_TRUE(renderer);
    testing::StalledStream stdoutStalled(STDOUT_FILENO);
    const bool returned =
        stdoutStalled.returns([&] { renderer->renderAsync(solid({1, 1, 1, 1}, 10, 10), 0).get(); });
    const std::string said = stdoutStalled.resume();
    EXPECT_TRUE(returned) << "the frame waited";
    EXPECT_EQ(said,
              "[Klipo] RealityKit device scene failed to build (The model is broken.); frames render backdrop-only\n");
}

TEST(RealityDeviceSceneRenderer, LiveModeUploadsTheSameScreenAtARepeatedTimeOnce) {
    KLIPO_REQUIRE_GL(gl);
    auto renderer = RealityDeviceSceneRenderer::create(smallSetup(gl, 32, 18));
    ASSERT_TRUE(renderer);
    Image screen = solid({1, 0, 0, 1}, 40, 80);
    renderer->renderAsync(screen, 1).get();
    renderer->renderAsync(screen, 1).get();
    EXPECT_EQ(renderer->inspect().get().screenUploads, 2);
    renderer->setLiveMode(true);
    EXPECT_TRUE(renderer->liveMode());
    EXPECT_FALSE(renderer->inspect().get().lastBlitTime);  // a change of mode forgets the time
    renderer->renderAsync(screen, 2).get();
    renderer->renderAsync(screen, 2).get();
    auto inspection = renderer->inspect().get();
    EXPECT_EQ(inspection.screenUploads, 3);
    EXPECT_EQ(inspection.lastBlitTime, 2.0);
    renderer->setLiveMode(true);  // no change: the time stays
    EXPECT_EQ(renderer->inspect().get().lastBlitTime, 2.0);
    // Another screen at the same time, as a picture saved again gives, goes up.
    renderer->renderAsync(solid({0, 0, 1, 1}, 40, 80), 2).get();
    EXPECT_EQ(renderer->inspect().get().screenUploads, 4);
}

TEST(RealityDeviceSceneRenderer, ScreenUploadFailureIsReportedOnce) {
    KLIPO_REQUIRE_GL(gl);
    auto renderer = RealityDeviceSceneRenderer::create(smallSetup(gl, 32, 18));
    ASSERT_TRUE(renderer);
    testing::captureStandardOutput();
    renderer->renderAsync(Image(), 0).get();
    renderer->renderAsync(Image(), 1).get();
    EXPECT_EQ(testing::capturedStandardOutput(),
              "[Klipo] RealityKit screen texture update failed: The screen picture has no size a texture can take.\n");
    EXPECT_EQ(renderer->inspect().get().screenUploads, 0);
}

TEST(ScreenTextureBlitter, ReusesTheTextureWhileTheSizeHolds) {
    KLIPO_REQUIRE_GL(gl);
    gl->submit([&] {
          ScreenTextureBlitter blitter(gl->state(), gl->imageContext());
          ModelEntity display;
          display.model = ModelComponent{};
          blitter.blit(solid({1, 0, 0, 1}, 1179.5, 2556.4), display);
          auto texture = blitter.texture();
          ASSERT_TRUE(texture);
          EXPECT_EQ(texture->width(), 1180);
          EXPECT_EQ(texture->height(), 2556);
          EXPECT_EQ(texture->levels(), 12);
          ASSERT_EQ(display.model->materials.size(), 1u);
          EXPECT_EQ(display.model->materials[0].texture, texture);
          display.model->materials[0].name = "marker";
          blitter.blit(solid({0, 1, 0, 1}, 1180, 2556), display);
          EXPECT_EQ(blitter.texture(), texture);
          EXPECT_EQ(display.model->materials[0].name, "marker");  // no new material
          blitter.blit(solid({0, 0, 1, 1}, 64, 32), display);
          EXPECT_NE(blitter.texture(), texture);
          EXPECT_EQ(blitter.texture()->levels(), 7);
          EXPECT_EQ(display.model->materials[0].texture, blitter.texture());
          // Much taller than the display shows it: averaged down to that height.
          blitter.blit(solid({1, 1, 0, 1}, 1180, 2556), display, 800);
          EXPECT_EQ(blitter.texture()->width(), 369);
          EXPECT_EQ(blitter.texture()->height(), 800);
          EXPECT_EQ(blitter.texture()->levels(), 10);
          EXPECT_EQ(ScreenTextureBlitter::displaySize(1180, 2556, 853), std::make_pair(1180, 2556));
          EXPECT_EQ(ScreenTextureBlitter::displaySize(1180, 2556, 852), std::make_pair(393, 852));
          // The same picture again is not drawn again.
          auto again = solid({1, 1, 0, 1}, 64, 32);
          blitter.blit(again, display);
          auto shown = blitter.texture();
          blitter.blit(again, display);
          EXPECT_EQ(blitter.texture(), shown);
          ModelEntity bare;
          EXPECT_NO_THROW(blitter.blit(solid({0, 0, 1, 1}, 64, 32), bare));
          EXPECT_FALSE(bare.model);
      }).get();
}

}  // namespace
}  // namespace klipo
