#include "render/composition/Device3DCompositionLayer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/tests/support/LogLinesTesting.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/DeviceCompositionLayer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/ImageContext.hpp"
#include "render/media/ScrubLog.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Device3DLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::freshFolder("device3d-layer");
        ImageFile::writePNG(testing::testFrame(90, 195, 0), dir / "screen.png");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static DeviceContent device(std::string path = "screen.png") {
        DeviceContent d;
        d.screen = ScreenSource::still(std::move(path));
        d.basePaddingPx = 6;
        return d;
    }

    // The request keeps references: the content and scene live in the fixture.
    Device3DLayerRequest request(ImageRect bounds, std::shared_ptr<Composition3DRendererPool> pool = nullptr,
                                 std::string key = "0.0") {
        return Device3DLayerRequest{content, scene, spec, dir, bounds, 30, std::move(pool), std::move(key)};
    }

    static Raster pixels(const Image& image) {
        const ImageRect e = image.extent();
        return ImageContext(1).render(image, PixelRegion{0, 0, int(e.width()), int(e.height())});
    }

    static inline fs::path dir;
    DeviceContent content = device();
    DeviceScene3D scene;
    CompositionSpec spec;
};

// Previews draw the phone at twice the layer up to 2048 pixels, exports at
// twice the layer at any size (supersampling where the canvas is not
// doubled).
TEST_F(Device3DLayer, RendersAtTwiceTheLayerUpTo2048PixelsAndRefusesWhatGLCannotHold) {
    KLIPO_REQUIRE_GL(gl);
    auto pool = std::make_shared<Composition3DRendererPool>();
    struct Case {
        ImageRect bounds;
        bool pooled;
        double scale;  // 0: no layer
        double supersample;
    } cases[] = {
        {ImageRect::xywh(0, 0, 1920, 1080), true, 2, 1},
        {ImageRect::xywh(0, 0, 1920, 1080), false, 2, 1},
        {ImageRect::xywh(0, 0, 2048, 900), true, 2, 1},
        {ImageRect::xywh(0, 0, 2049, 900), true, 1, 1},
        {ImageRect::xywh(0, 0, 900, 2049), false, 1, 2},
        // An export of 8192 × 8192 would need 16384-pixel targets of a gigabyte and more.
        {ImageRect::xywh(0, 0, 8192, 8192), false, 0, 0},
        // The renderer's picture starts at the origin.
        {ImageRect::xywh(10, 0, 160, 90), true, 0, 0},
    };
    for (const Case& c : cases) {
        auto layer = Device3DCompositionLayer::make(request(c.bounds, c.pooled ? pool : nullptr));
        if (c.scale == 0) {
            EXPECT_EQ(layer, nullptr) << c.bounds.width();
            continue;
        }
        ASSERT_TRUE(layer) << c.bounds.width();
        EXPECT_EQ(layer->renderScale(), c.scale);
        EXPECT_EQ(layer->invariants().canvasW, c.bounds.width() * c.scale);
        EXPECT_EQ(layer->invariants().canvasH, c.bounds.height() * c.scale);
        EXPECT_EQ(layer->invariants().fps, 30);
        EXPECT_EQ(layer->renderer()->inspect().get().state.renderScale(), c.supersample) << c.bounds.width();
    }
    EXPECT_EQ(Device3DCompositionLayer::renderScaleFor(ImageRect::xywh(0, 0, 1920, 1080)), 2);
}

TEST(Device3DLayerCrop, CoverCropCutsTheMiddleToTheAspectAtTheOrigin) {
    // Column x of the source is coloured x, so the crop's first column shows
    // where it was cut.
    Raster wide(1000, 500);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) wide.pixels[std::size_t(y * 1000 + x)] = packPixel(255, x % 256, x / 256, 0);
    const Image source = Image::fromRaster(std::move(wide)).translated(7, 3);

    const Image cut = Device3DCompositionLayer::coverCrop(source, 0.5);
    EXPECT_EQ(cut.extent(), ImageRect::xywh(0, 0, 250, 500));
    const Raster r = ImageContext(1).render(cut, PixelRegion{0, 0, 1, 1});
    EXPECT_EQ(r.pixels[0], packPixel(255, 375 % 256, 375 / 256, 0));

    const Image tall = Image::constant(RGBAColor(1, 1, 1, 1)).cropped(ImageRect::xywh(0, 0, 100, 400));
    EXPECT_EQ(Device3DCompositionLayer::coverCrop(tall, 0.5).extent(), ImageRect::xywh(0, 0, 100, 200));

    // Within 0.001 of the aspect, without area, or no aspect: unchanged.
    EXPECT_EQ(Device3DCompositionLayer::coverCrop(source, 2.0009).extent(), source.extent());
    EXPECT_EQ(Device3DCompositionLayer::coverCrop(source, 0).extent(), source.extent());
    EXPECT_TRUE(Device3DCompositionLayer::coverCrop(Image(), 0.5).isEmpty());
}

TEST_F(Device3DLayer, ScrubbingHoldsTheScreenWithinATenthOfASecondAndEighth) {
    KLIPO_REQUIRE_GL(gl);
    auto layer = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90)));
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->contentImageAsync(5.0));
    EXPECT_EQ(layer->screenPreparations(), 1);
    layer->contentImageAsync(5.1);  // not scrubbing: every request decodes
    EXPECT_EQ(layer->screenPreparations(), 2);

    layer->setScrubQuality(true);
    layer->contentImageAsync(1.0);
    EXPECT_EQ(layer->screenPreparations(), 3);
    const std::optional<Image> held = layer->contentImageAsync(1.1);
    EXPECT_EQ(layer->screenPreparations(), 3);
    ASSERT_TRUE(held);
    // The part of the layer where the phone shows.
    const ImageRect e = held->extent();
    EXPECT_TRUE(e.minX >= 0 && e.minY >= 0 && e.maxX <= 160 && e.maxY <= 90 && e.width() > 20 && e.height() > 60)
        << e.minX << " " << e.minY << " " << e.maxX << " " << e.maxY;
    layer->contentImageAsync(1.12);
    EXPECT_EQ(layer->screenPreparations(), 4);
}

TEST_F(Device3DLayer, ScreenPathsResolveAgainstTheAssetRootUnlessAbsolute) {
    KLIPO_REQUIRE_GL(gl);
    struct Case {
        std::string path;
        std::optional<fs::path> root;
        bool shows;
    } cases[] = {
        {"screen.png", dir, true},
        {(dir / "screen.png").string(), fs::path("/nonexistent-root"), true},
        {"screen.png", std::nullopt, false},  // taken as it is: relative to the working folder
    };
    for (const Case& c : cases) {
        content = device(c.path);
        Device3DLayerRequest r = request(ImageRect::xywh(0, 0, 160, 90));
        r.assetRoot = c.root;
        auto layer = Device3DCompositionLayer::make(r);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->contentImageAsync(0.5).has_value(), c.shows) << c.path;
    }
    EXPECT_EQ(CompositionAssets::resolve("a/screen.png", std::nullopt), fs::path("a/screen.png"));
}

// A screen saved again shows on the first frame after the media looks at its
// pictures again, as a seek or a pause has it do, also where a screen is held
// while scrubbing: the phone then draws what a layer made now draws.
TEST_F(Device3DLayer, AScreenSavedAgainShowsOnceThePicturesAreLookedAtAgain) {
    KLIPO_REQUIRE_GL(gl);
    const fs::path own = testing::freshFolder("device3d-layer-saved-again");
    content = device((own / "screen.png").string());
    const ImageRect bounds = ImageRect::xywh(0, 0, 160, 90);
    auto frame = [&](Device3DCompositionLayer& layer) {
        return ImageContext(1).render(*layer.contentImageAsync(0.5), PixelRegion{0, 0, 160, 90});
    };
    for (const bool scrubbing : {false, true}) {
        SCOPED_TRACE(scrubbing ? "scrubbing" : "not scrubbing");
        ImageFile::writePNG(testing::testFrame(90, 195, 0), own / "screen.png");
        Device3DLayerRequest r = request(bounds);
        auto layer = Device3DCompositionLayer::make(r);
        ASSERT_TRUE(layer);
        layer->setScrubQuality(scrubbing);
        const Raster before = frame(*layer);

        ImageFile::writePNG(testing::testFrame(90, 195, 7), own / "screen.png");
        r.media.media->lookAgain();
        const Raster after = frame(*layer);
        auto fresh = Device3DCompositionLayer::make(request(bounds));
        ASSERT_TRUE(fresh);
        fresh->setScrubQuality(scrubbing);
        EXPECT_NE(after.pixels, before.pixels);
        EXPECT_EQ(after.pixels, frame(*fresh).pixels);
    }
    fs::remove_all(own);
}

// Which of red or green a pixel is, shaded as the lit phone may shade it.
char tint(std::uint32_t pixel) {
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    if (r > 2 * std::max(g, b)) return 'r';
    if (g > 2 * std::max(r, b)) return 'g';
    return '?';
}

// An export of an image layer, a flat phone and a lit phone, one scene each,
// each showing a picture of its own. Every picture is copied over (new
// bytes, a new time) once the export has begun, before the later scenes are
// drawn: each use draws its picture as it was when the export began, the lit
// phone's screen as every other.
TEST_F(Device3DLayer, AnExportDrawsTheLitScreenAsItWasWhenItBeganAsEveryOtherPicture) {
    KLIPO_REQUIRE_GL(gl);
    const fs::path own = testing::freshFolder("device3d-layer-export-version");
    auto writeSolid = [](const fs::path& path, std::uint32_t colour) {
        Raster r(45, 97);
        std::fill(r.pixels.begin(), r.pixels.end(), colour);
        ASSERT_TRUE(ImageFile::writePNG(r, path));
    };
    const char* pictures[] = {"photo.png", "flat-screen.png", "lit-screen.png"};
    for (const char* name : pictures) writeSolid(own / name, 0xFFFF0000u);
    writeSolid(own / "green.png", 0xFF00FF00u);

    CompositionSpec spec = testing::specOf(160, 90, 10, {1, 1, 1});
    spec.background = BackgroundFill::solid(RGBAColor(0, 0, 0, 1));
    ImageContent photo;
    photo.path = pictures[0];
    photo.heightFraction = 1;
    spec.scenes[0].layers.push_back(testing::layerOf(LayerContent{photo}, {80, 45}));
    for (int lit = 0; lit < 2; ++lit) {
        DeviceContent phone = device(pictures[1 + lit]);
        if (lit) phone.scene3D = DeviceScene3D{};
        spec.scenes[std::size_t(1 + lit)].layers.push_back(testing::layerOf(LayerContent{phone}));
    }
    auto config = testing::configOf(spec, own / "out.mp4");
    config.assetRoot = own;
    bool copied = false;
    testing::captureStandardOutput();
    CompositionRenderer::render(config, {}, [&](double) {
        if (copied) return;
        for (const char* name : pictures)
            fs::copy_file(own / "green.png", own / name, fs::copy_options::overwrite_existing);
        copied = true;
    });
    EXPECT_EQ(testing::capturedStandardOutput(), "") << "a phone drawn flat";
    ASSERT_TRUE(copied);

    int w = 0, h = 0;
    const auto frames = testing::decodeAll(own / "out.mp4", &w, &h);
    ASSERT_EQ(frames.size(), 30u);
    for (int scene = 0; scene < 3; ++scene) {
        const std::vector<std::uint8_t>& frame = frames[std::size_t(10 * scene + 5)];
        std::uint32_t middle = 0;
        std::memcpy(&middle, frame.data() + 4 * std::size_t((h / 2) * w + w / 2), 4);
        EXPECT_EQ(tint(middle), 'r') << pictures[scene];
    }
    fs::remove_all(own);
}

TEST_F(Device3DLayer, LayersBuiltInTurnOnOneKeyShareTheRendererAndTheLaterAppliesItsScene) {
    KLIPO_REQUIRE_GL(gl);
    auto pool = std::make_shared<Composition3DRendererPool>();
    scene.tiltDegrees = {4, -20, 0};
    auto first = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90), pool, "0.phone"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->contentImageAsync(0.2));
    EXPECT_EQ(first->renderer()->inspect().get().state.scene().tiltDegrees, scene.tiltDegrees);

    scene.tiltDegrees = {12, 35, 0};  // an edit the preview swaps in
    auto second = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90), pool, "0.phone"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->renderer(), first->renderer());
    EXPECT_NE(second->renderer()->inspect().get().state.scene().tiltDegrees, scene.tiltDegrees);
    ASSERT_TRUE(second->contentImageAsync(0.2));
    const auto inspection = second->renderer()->inspect().get();
    EXPECT_EQ(inspection.state.scene().tiltDegrees, scene.tiltDegrees);
    EXPECT_TRUE(inspection.state.built());  // built by the first layer, not again

    // A finish is an invariant: a new phone, kept in place of the old one.
    scene.finish = DeviceFinish::deepBlue;
    auto third = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90), pool, "0.phone"));
    ASSERT_TRUE(third);
    EXPECT_NE(third->renderer(), first->renderer());
    EXPECT_EQ(pool->checkout("0.phone", third->invariants()), third->renderer());

    // A key claimed earlier in the same composition builds outside the pool.
    Device3DLayerRequest clash = request(ImageRect::xywh(0, 0, 160, 90), pool, "0.phone");
    clash.ownRenderer = true;
    auto own = Device3DCompositionLayer::make(clash);
    ASSERT_TRUE(own);
    EXPECT_NE(own->renderer(), third->renderer());
    EXPECT_EQ(pool->checkout("0.phone", third->invariants()), third->renderer());
}

// Four readings a frame: start, screen ready, phone drawn, done.
class ScriptedClock {
public:
    explicit ScriptedClock(std::vector<std::chrono::milliseconds> readings) : readings_(readings.begin(), readings.end()) {}
    std::chrono::nanoseconds operator()() {
        std::lock_guard lock(mutex_);
        if (readings_.empty()) return last_;
        last_ = readings_.front();
        readings_.pop_front();
        return last_;
    }

private:
    std::mutex mutex_;
    std::deque<std::chrono::milliseconds> readings_;
    std::chrono::nanoseconds last_{0};
};

TEST_F(Device3DLayer, FramesOf41MillisecondsOrMoreWriteOneTimingLine) {
    KLIPO_REQUIRE_GL(gl);
    std::vector<std::string> lines;
    ScrubLog::setSink([&](std::string_view category, std::string_view line) {
        lines.push_back(std::string(category) + " " + std::string(line));
    });
    auto clock = std::make_shared<ScriptedClock>(std::vector<std::chrono::milliseconds>{
        1000ms, 1010ms, 1030ms, 1040ms,  // 40 ms in all
        2000ms, 2005ms, 2040ms, 2041ms,  // 41
    });
    auto layer = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90)),
                                                {[clock] { return (*clock)(); }, {}});
    ASSERT_TRUE(layer);
    layer->contentImageAsync(0.5);
    EXPECT_TRUE(lines.empty());
    layer->contentImageAsync(1.255);
    ScrubLog::setSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"preview dev3D u=1.25 decode=5ms rk=35ms raster=1ms"}));
}

// A frame handed out stays intact however many frames follow while it is
// held (an export encodes frame N while N + 1 draws; a paint may lag).
TEST_F(Device3DLayer, AHeldFrameKeepsItsPixelsThroughLaterFrames) {
    KLIPO_REQUIRE_GL(gl);
    scene.driftDegrees = 0;
    scene.poseTrack = {DevicePoseKeyframe{0, {0, -30, 0}}, DevicePoseKeyframe{1, {0, 60, 0}}};
    auto layer = Device3DCompositionLayer::make(request(ImageRect::xywh(0, 0, 160, 90)));
    ASSERT_TRUE(layer);
    const std::optional<Image> first = layer->contentImageAsync(0);
    ASSERT_TRUE(first);
    const Raster before = pixels(*first);
    Raster last;
    for (int i = 1; i <= 6; ++i) last = pixels(*layer->contentImageAsync(0.2 * i));
    EXPECT_NE(last.pixels, before.pixels);  // the phone turned
    EXPECT_EQ(pixels(*first).pixels, before.pixels);
}

// Run in a fresh process: resolves two 3D layers with no GL driver to be
// found, and says on standard error whether both fell back as they should.
[[noreturn]] void resolveWithoutGL() {
    ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl-vendor.json", 1);
    CompositionSpec spec = testing::specOf(160, 90, 30, {1});
    DeviceContent phone;
    phone.scene3D = DeviceScene3D{};
    spec.scenes[0].layers = {testing::layerOf(LayerContent{phone}), testing::layerOf(LayerContent{phone})};
    auto config = testing::configOf(spec);
    config.rendererPool = std::make_shared<Composition3DRendererPool>();
    testing::captureStandardOutput();
    ResolvedComposition resolved(config);
    const std::string printed = testing::capturedStandardOutput();
    const std::string line =
        "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.\n";
    bool flat = !resolved.needsMainActorRender() && !Device3DCompositionLayer::sharedGPU();
    for (const auto& layer : resolved.layers()[0])
        flat = flat && dynamic_cast<DeviceCompositionLayer*>(layer.renderer.get()) != nullptr;
    std::fputs(printed == line + line && flat ? "fell back flat" : ("unexpected: " + printed).c_str(), stderr);
    std::exit(0);
}

// Without a GL driver every 3D layer prints the fallback line once and draws
// as a flat mockup.
TEST(Device3DLayerFallback, WithoutGLEachLayerPrintsOneLineAndDrawsFlat) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, before anything touched GL
    EXPECT_EXIT(resolveWithoutGL(), ::testing::ExitedWithCode(0), "fell back flat");
}

}  // namespace
}  // namespace klipo
