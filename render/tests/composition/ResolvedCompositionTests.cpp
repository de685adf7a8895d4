#include "render/composition/ResolvedComposition.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/composition/DeviceScene3D.hpp"
#include "core/support/Failure.hpp"
#include "core/tests/support/LogLinesTesting.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionDepthOrder.hpp"
#include "render/composition/CompositionLayerRenderers.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/composition/DeviceCompositionLayer.hpp"
#include "render/composition/TextCompositionLayer.hpp"
#include "render/image/ImageContext.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/image/RasterTesting.hpp"
#include "render/tests/support/TemporaryFolder.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
using testing::canvasPixel;
using testing::configOf;
using testing::layerOf;
using testing::solidLayer;
using testing::specOf;
using testing::ThreadExecutor;

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

Raster draw(const Image& image, int W = 64, int H = 36) {
    static const ImageContext context(2);
    return context.render(image, PixelRegion{0, 0, W, H});
}

// A 3D device layer as the factory would make it: a square of one colour
// over the whole canvas, drawn on the render owner.
class Fake3DLayer final : public CompositionLayerContentRenderer {
public:
    Fake3DLayer(RGBAColor color, std::thread::id* drewOn) : color_(color), drewOn_(drewOn) {}
    std::optional<Image> contentImage(double) override { return std::nullopt; }
    bool needsMainActorRender() const override { return true; }
    std::optional<Image> contentImageAsync(double) override {
        if (drewOn_) *drewOn_ = std::this_thread::get_id();
        return Image::constant(color_).cropped(ImageRect::xywh(0, 0, 64, 36));
    }
    void setScrubQuality(bool on) override { scrub = on; }
    bool scrub = false;

private:
    RGBAColor color_;
    std::thread::id* drewOn_;
};

// Makes a fake layer in the colour the device's finish stands for, or
// nothing when told the 3D pass is missing; records the keys asked for.
class FakeFactory final : public Device3DLayerFactory {
public:
    explicit FakeFactory(bool available = true) : available_(available) {}
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest& r) const override {
        keys.push_back(r.key);
        ownRenderers.push_back(r.ownRenderer);
        boundsAsked.push_back(r.bounds);
        if (!available_) return nullptr;
        const double tint = r.scene3D.cameraDistance;  // tests put the colour index here
        RGBAColor color = tint == 1 ? RGBAColor(1, 0, 0, 1) : tint == 2 ? RGBAColor(0, 1, 0, 1) : RGBAColor(0, 0, 1, 1);
        return std::make_unique<Fake3DLayer>(color, drewOn);
    }
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override { return owner; }

    mutable std::vector<std::string> keys;
    mutable std::vector<bool> ownRenderers;
    mutable std::vector<ImageRect> boundsAsked;
    std::shared_ptr<RenderOwnerExecutor> owner = std::make_shared<InlineRenderOwnerExecutor>();
    std::thread::id* drewOn = nullptr;

private:
    bool available_;
};

CompositionLayer device3D(int colour, std::vector<DeviceScalarKeyframe> depth = {}, std::optional<std::string> id = {}) {
    DeviceContent device;
    DeviceScene3D scene;
    scene.cameraDistance = colour;
    scene.depthTrack = std::move(depth);
    device.scene3D = scene;
    CompositionLayer layer = layerOf(LayerContent{device});
    layer.id = std::move(id);
    return layer;
}

TEST(ResolvedComposition, LayerWindowsStartAtZeroRunPastTheSceneAndDropWhenEmpty) {
    CompositionSpec spec = specOf(64, 36, 30, {4});
    struct Case {
        double fromSec;
        std::optional<double> durationSec;
        std::optional<ResolvedCompositionLayer::Window> window;  // none: dropped
    } cases[] = {
        {0, std::nullopt, {{0, 4}}}, {-1, 2, {{0, 2}}}, {3, 5, {{3, 8}}}, {0, 0, std::nullopt},
        {4, std::nullopt, std::nullopt}, {5, std::nullopt, std::nullopt}, {1, -2, std::nullopt},
    };
    for (const Case& c : cases) {
        CompositionLayer layer = solidLayer(RGBAColor::white);
        layer.fromSec = c.fromSec;
        layer.durationSec = c.durationSec;
        spec.scenes[0].layers.push_back(layer);
    }
    ResolvedComposition resolved(configOf(spec));
    std::vector<ResolvedCompositionLayer::Window> kept;
    for (const auto& L : resolved.layers()[0]) kept.push_back(L.window);
    std::vector<ResolvedCompositionLayer::Window> expected;
    for (const Case& c : cases)
        if (c.window) expected.push_back(*c.window);
    EXPECT_EQ(kept, expected);
}

TEST(ResolvedComposition, AnchorIsThePositionWithYUp) {
    CompositionSpec spec = specOf(1920, 1080, 30, {1});
    spec.scenes[0].layers.push_back(layerOf(LayerContent{BackgroundFill::solid(RGBAColor::white)}, {100, 200}));
    ResolvedComposition resolved(configOf(spec));
    EXPECT_EQ(resolved.layers()[0][0].anchor, (ImagePoint{100, 880}));
    EXPECT_EQ(resolved.bounds(), ImageRect::xywh(0, 0, 1920, 1080));
}

TEST(ResolvedComposition, NoScenesResolvesEmptyAndDrawsOpaqueBlack) {
    ResolvedComposition resolved(configOf(specOf(64, 36, 30, {})));
    EXPECT_TRUE(resolved.backgrounds().empty());
    EXPECT_TRUE(resolved.layers().empty());
    EXPECT_FALSE(resolved.needsMainActorRender());
    for (double t : {0.0, 5.0}) {
        Raster r = draw(resolved.frame(t));
        EXPECT_EQ(r.at(0, 0), kBlack);
        EXPECT_EQ(r.at(63, 35), kBlack);
    }
}

TEST(ResolvedComposition, SceneWithoutBackgroundUsesTheDocuments) {
    CompositionSpec spec = specOf(64, 36, 30, {1, 1});
    spec.background = BackgroundFill::solid(RGBAColor(0, 0, 1, 1));
    spec.scenes[1].background = BackgroundFill::solid(RGBAColor(0, 1, 0, 1));
    ResolvedComposition resolved(configOf(spec));
    ASSERT_EQ(resolved.backgrounds().size(), 2u);
    EXPECT_EQ(draw(resolved.frame(0.5)).at(10, 10), kBlue);
    EXPECT_EQ(draw(resolved.frame(1.5)).at(10, 10), kGreen);
}

TEST(ResolvedComposition, ThreeDimensionalLayerKeysNameSceneAndIdOrIndex) {
    CompositionSpec spec = specOf(64, 36, 30, {1, 1, 1});
    spec.scenes[0].layers.push_back(device3D(1, {}, "phone"));
    spec.scenes[2].layers.push_back(solidLayer(RGBAColor::white));
    spec.scenes[2].layers.push_back(device3D(1));
    // A dropped layer still counts in the indices of those after it.
    CompositionLayer dropped = device3D(1);
    dropped.durationSec = 0;
    spec.scenes[2].layers.push_back(dropped);
    spec.scenes[2].layers.push_back(device3D(1));
    auto factory = std::make_shared<FakeFactory>();
    auto config = configOf(spec);
    config.device3D = factory;
    ResolvedComposition resolved(config);
    EXPECT_EQ(factory->keys, (std::vector<std::string>{"0.phone", "2.1", "2.3"}));
    EXPECT_TRUE(resolved.needsMainActorRender());
    EXPECT_EQ(Composition3DRendererPool::key(2, 1, std::nullopt), "2.1");
    EXPECT_EQ(Composition3DRendererPool::key(0, 4, "phone"), "0.phone");
}

// Keys are not escaped, so two layers of one scene can share one: an id
// used twice, or the id "2" beside an id-less layer at index 2. The later
// layer must not take the earlier one's pooled phone (it would show the
// other's scene in the preview only).
TEST(ResolvedComposition, ClashingPoolKeysGiveTheLaterLayerItsOwnRendererOnTheCanvasAtTheOrigin) {
    CompositionSpec spec = specOf(64, 36, 30, {1, 1});
    spec.scenes[0].layers = {device3D(1, {}, "2"), device3D(2), device3D(3)};
    spec.scenes[1].layers = {device3D(1, {}, "phone"), device3D(2, {}, "phone"), device3D(3, {}, "2")};
    auto config = configOf(spec);
    config.rendererPool = std::make_shared<Composition3DRendererPool>();
    auto factory = std::make_shared<FakeFactory>();
    config.device3D = factory;
    ResolvedComposition resolved(config);
    EXPECT_EQ(factory->keys, (std::vector<std::string>{"0.2", "0.1", "0.2", "1.phone", "1.phone", "1.2"}));
    EXPECT_EQ(factory->ownRenderers, (std::vector<bool>{false, false, true, false, true, false}));
    for (const ImageRect& bounds : factory->boundsAsked) EXPECT_EQ(bounds, ImageRect::xywh(0, 0, 64, 36));
}

TEST(ResolvedComposition, UnavailableThreeDimensionalPassPrintsOneLinePerLayerAndDrawsFlat) {
    CompositionSpec spec = specOf(64, 36, 30, {1});
    spec.scenes[0].layers = {device3D(1), device3D(2)};
    {
        auto config = configOf(spec);
        config.device3D = std::make_shared<FakeFactory>(false);
        testing::captureStandardOutput();
        ResolvedComposition resolved(config);
        const std::string printed = testing::capturedStandardOutput();
        const std::string line =
            "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.\n";
        EXPECT_EQ(printed, line + line);
        EXPECT_FALSE(resolved.needsMainActorRender());
        ASSERT_EQ(resolved.layers()[0].size(), 2u);
        EXPECT_NE(dynamic_cast<DeviceCompositionLayer*>(resolved.layers()[0][0].renderer.get()), nullptr);
    }
}

// The fallback line keeps no resolution (and so no preview or export)
// waiting on a standard output nobody reads; it comes once that is read.
TEST(ResolvedComposition, TheFallbackLineKeepsNoResolutionWaitingOnAStalledStandardOutput) {
    CompositionSpec spec = specOf(64, 36, 30, {1});
    spec.scenes[0].layers = {device3D(1), device3D(2)};
    auto config = configOf(spec);
    config.device3D = std::make_shared<FakeFactory>(false);
    testing::StalledStream stdoutStalled(STDOUT_FILENO);
    const bool returned = stdoutStalled.returns([&] { ResolvedComposition resolved(config); });
    const std::string said = stdoutStalled.resume();
    EXPECT_TRUE(returned) << "the resolution waited";
    const std::string line =
        "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.\n";
    EXPECT_EQ(said, line + line);
}

// Each lit phone holds a renderer, its textures and frames of the canvas'
// size: a document repeating the phone gets the first ones lit and the rest
// flat, as when the 3D pass is unavailable.
TEST(ResolvedComposition, ThreeDimensionalLayersPastTheBudgetDrawFlatWithTheFallbackLine) {
    const std::size_t budget = Device3DBudget::layersFor(ImageRect::xywh(0, 0, 64, 36));
    ASSERT_EQ(budget, Device3DBudget::maxLayers);
    CompositionSpec spec = specOf(64, 36, 30, {1, 1});
    for (std::size_t i = 0; i < budget + 3; ++i) spec.scenes[i % 2].layers.push_back(device3D(1));
    auto config = configOf(spec);
    auto factory = std::make_shared<FakeFactory>();
    config.device3D = factory;
    testing::captureStandardOutput();
    ResolvedComposition resolved(config);
    const std::string line =
        "⚠️ scene3D requested but the 3D device pass is unavailable (no model/GPU) — rendering the flat mockup.\n";
    EXPECT_EQ(testing::capturedStandardOutput(), line + line + line);
    EXPECT_EQ(factory->keys.size(), budget);
    std::vector<bool> flat;
    for (const auto& scene : resolved.layers())
        for (const auto& layer : scene) flat.push_back(dynamic_cast<DeviceCompositionLayer*>(layer.renderer.get()));
    // The last three in document order: scene 0's six are lit, then two of
    // scene 1's five.
    EXPECT_EQ(flat, (std::vector<bool>{false, false, false, false, false, false, false, false, true, true, true}));

    // Four frames of a large canvas each: fewer, but always one.
    EXPECT_LT(Device3DBudget::layersFor(ImageRect::xywh(0, 0, 3840, 2160)), Device3DBudget::maxLayers);
    EXPECT_EQ(Device3DBudget::layersFor(ImageRect::xywh(0, 0, 8192, 8192)), 1u);
}

TEST(ResolvedComposition, OnlyThreeDimensionalLayerDroppedLeavesNoMainActorWork) {
    CompositionSpec spec = specOf(64, 36, 30, {1});
    CompositionLayer layer = device3D(1);
    layer.fromSec = 2;
    spec.scenes[0].layers.push_back(layer);
    auto config = configOf(spec);
    auto factory = std::make_shared<FakeFactory>();
    config.device3D = factory;
    ResolvedComposition resolved(config);
    EXPECT_FALSE(resolved.needsMainActorRender());
    EXPECT_TRUE(factory->keys.empty());
    EXPECT_EQ(resolved.renderOwner(), nullptr);
}

TEST(CompositionDepthOrder, RunsOfDepthsSortAndLayersWithoutDepthStayPut) {
    using Item = std::pair<char, std::optional<double>>;
    struct Case {
        std::vector<Item> items;
        std::string order;
    } cases[] = {
        {{{'a', 2}, {'b', 1}, {'c', 3}}, "bac"},
        {{{'a', 2}, {'x', std::nullopt}, {'b', 1}, {'c', 3}}, "axbc"},
        {{{'a', 1}, {'b', 1}, {'c', 0}}, "cab"},
        {{{'x', std::nullopt}, {'y', std::nullopt}}, "xy"},
        {{{'a', 5}, {'b', 4}, {'x', std::nullopt}, {'c', 3}, {'d', 2}, {'e', 1}}, "baxedc"},
    };
    for (const Case& c : cases) {
        auto sorted = CompositionDepthOrder::sorted(c.items, [](const Item& i) { return i.second; });
        std::string order;
        for (const Item& i : sorted) order += i.first;
        EXPECT_EQ(order, c.order);
    }
}

TEST(ResolvedComposition, ThreeDimensionalLayersDrawInDepthOrderOnTheRenderOwner) {
    // Red at depth 2, green at 1, blue at 3: blue ends on top. With the
    // depths swapped, red does.
    struct Case {
        double red, green, blue;
        uint32_t top;
    } cases[] = {{2, 1, 3, kBlue}, {3, 1, 2, kRed}, {1, 3, 2, kGreen}};
    for (const Case& c : cases) {
        CompositionSpec spec = specOf(64, 36, 30, {1});
        spec.scenes[0].layers = {device3D(1, {{0, c.red}}), device3D(2, {{0, c.green}}), device3D(3, {{0, c.blue}})};
        auto factory = std::make_shared<FakeFactory>();
        auto executor = std::make_shared<ThreadExecutor>();
        factory->owner = executor;
        std::thread::id drewOn;
        factory->drewOn = &drewOn;
        auto config = configOf(spec);
        config.device3D = factory;
        ResolvedComposition resolved(config);
        ASSERT_EQ(resolved.renderOwner(), executor);
        Image frame = executor->run([&] { return resolved.frameAsync(0.5); });
        EXPECT_EQ(drewOn, executor->id());
        EXPECT_EQ(draw(frame).at(5, 5), c.top);
    }
}

TEST(ResolvedComposition, ScrubQualityReachesEveryLayer) {
    CompositionSpec spec = specOf(64, 36, 30, {1, 1});
    spec.scenes[0].layers = {device3D(1), solidLayer(RGBAColor::white)};
    spec.scenes[1].layers = {device3D(2)};
    auto config = configOf(spec);
    config.device3D = std::make_shared<FakeFactory>();
    ResolvedComposition resolved(config);
    resolved.setScrubQuality(true);
    EXPECT_TRUE(dynamic_cast<Fake3DLayer&>(*resolved.layers()[0][0].renderer).scrub);
    EXPECT_TRUE(dynamic_cast<Fake3DLayer&>(*resolved.layers()[1][0].renderer).scrub);
}

TEST(FrameAssembly, TimesOutsideTheCompositionDrawItsEnds) {
    CompositionSpec spec = specOf(64, 36, 30, {1, 1});
    spec.scenes[0].background = BackgroundFill::solid(RGBAColor(1, 0, 0, 1));
    spec.scenes[1].background = BackgroundFill::solid(RGBAColor(0, 0, 1, 1));
    ResolvedComposition resolved(configOf(spec));
    EXPECT_EQ(draw(resolved.frame(-3)).at(1, 1), kRed);
    EXPECT_EQ(draw(resolved.frame(99)).at(1, 1), kBlue);
}

TEST(FrameAssembly, FadeBlendsBothScenesAndZeroLengthTransitionCuts) {
    CompositionSpec spec = specOf(64, 36, 30, {2, 2});
    spec.scenes[0].background = BackgroundFill::solid(RGBAColor(1, 0, 0, 1));
    spec.scenes[1].background = BackgroundFill::solid(RGBAColor(0, 0, 1, 1));
    SceneTransition fade;
    fade.style = TransitionStyle::fade;
    fade.durationSec = 1;
    spec.scenes[0].transition = fade;
    {
        ResolvedComposition resolved(configOf(spec));
        // Scene 1 starts at 1 s; at 1.5 s the linear fade is half way.
        expectNear(draw(resolved.frame(1.5)).at(1, 1), 0xFF800080u, 2);
        // At the transition's start the curve's value is 0: all outgoing.
        EXPECT_EQ(draw(resolved.frame(1.0)).at(1, 1), kRed);
        EXPECT_EQ(draw(resolved.frame(2.0)).at(1, 1), kBlue);
    }
    spec.scenes[0].transition->durationSec = 0;
    ResolvedComposition cut(configOf(spec));
    EXPECT_EQ(draw(cut.frame(1.999)).at(1, 1), kRed);
    EXPECT_EQ(draw(cut.frame(2.0)).at(1, 1), kBlue);
}

TEST(FrameAssembly, LayerWindowsIncludeBothEnds) {
    CompositionSpec spec = specOf(64, 36, 30, {2});
    CompositionLayer layer = solidLayer(RGBAColor(0, 1, 0, 1));
    layer.fromSec = 0.5;
    layer.durationSec = 1;
    spec.scenes[0].layers.push_back(layer);
    CompositionLayer tail = solidLayer(RGBAColor(1, 0, 0, 1));
    tail.fromSec = 1.5;
    spec.scenes[0].layers.push_back(tail);  // ends with the scene
    ResolvedComposition resolved(configOf(spec));
    struct Case {
        double t;
        uint32_t pixel;
    } cases[] = {{0.25, 0xFF1A1A1Au}, {0.5, kGreen}, {1.4, kGreen}, {1.5, kRed}, {2.0, kRed}};
    for (const Case& c : cases) expectNear(draw(resolved.frame(c.t)).at(1, 1), c.pixel, 1) ;
}

// A layer's window in a scene that starts after many others, both ends on
// frames: each frame shows the layer exactly when its exact scene time lies
// within the window.
TEST(FrameAssembly, LayerWindowsOnFramesOfLateScenesShowOnThoseFrames) {
    struct Case {
        std::int64_t fps;
        std::int64_t length, from, to, den;  // seconds: the scenes' length and the window, over den
    } cases[] = {{30, 1, 1, 2, 10}, {25, 18, 6, 12, 25}, {60, 1, 1, 2, 3}, {24, 3, 1, 2, 4}};
    for (const Case& c : cases)
        for (std::int64_t before = 1; before <= 30; ++before) {
            SCOPED_TRACE(fmt::format("{} fps, scene {}", c.fps, before));
            CompositionSpec spec =
                specOf(64, 36, c.fps, std::vector<double>(std::size_t(before) + 1, double(c.length) / double(c.den)));
            CompositionLayer layer = solidLayer(RGBAColor(0, 1, 0, 1));
            layer.fromSec = double(c.from) / double(c.den);
            layer.durationSec = double(c.to - c.from) / double(c.den);
            spec.scenes.back().layers.push_back(layer);
            ResolvedComposition resolved(configOf(spec));
            const std::int64_t first = before * c.length * c.fps / c.den;
            for (std::int64_t k = first; k < first + c.length * c.fps / c.den; ++k) {
                const std::int64_t local = k * c.den - before * c.length * c.fps;  // seconds over den·fps
                const bool shown = c.from * c.fps <= local && local <= c.to * c.fps;
                expectNear(draw(resolved.frame(double(k) / double(c.fps))).at(1, 1), shown ? kGreen : 0xFF1A1A1Au, 1)
                    << "frame " << k;
            }
        }
}

std::size_t openDecoders(const ResolvedComposition& resolved) {
    std::size_t open = 0;
    for (const auto& scene : resolved.layers())
        for (const auto& layer : scene) open += layer.renderer->holdsOpenMedia() ? 1 : 0;
    return open;
}

TEST(ResolvedComposition, OpenDecodersStayBoundedAsScenesGoBy) {
    // Twenty one-second scenes, each with a clip layer: past the bound the
    // decoders of the scenes gone by close.
    const testing::TemporaryFolder dir("klipo-resolved-decoders");
    testing::writeClip(dir / "clip.mp4", 32, 18, 30, 10, [](int i) { return packPixel(255, 20 * i, 90, 200); });
    CompositionSpec spec = specOf(64, 36, 30, std::vector<double>(20, 1.0));
    VideoContent video;
    video.clip.path = "clip.mp4";
    for (auto& scene : spec.scenes) scene.layers.push_back(layerOf(LayerContent{video}));
    auto config = configOf(spec);
    config.assetRoot = dir.path();
    ResolvedComposition resolved(config);
    std::size_t most = 0;
    for (int i = 0; i < 20 * 4; ++i) {
        resolved.frame(i / 4.0 + 0.1);
        most = std::max(most, openDecoders(resolved));
    }
    EXPECT_EQ(most, ResolvedComposition::maxOpenMediaLayers);
    // Going back reopens the one asked for and closes the oldest.
    resolved.frame(0.5);
    EXPECT_TRUE(resolved.layers()[0][0].renderer->holdsOpenMedia());
    EXPECT_EQ(openDecoders(resolved), ResolvedComposition::maxOpenMediaLayers);
}


// An image layer that every track moves by a little, a thousand times over
// a ten-minute scene, over a picture of its own.
CompositionLayer keyframeHeavyImageLayer(const std::string& picture, int keyframes) {
    ImageContent image;
    image.path = picture;
    image.heightFraction = 0.5;
    CompositionLayer layer = layerOf(LayerContent{image}, {32, 18});
    const AnimProperty properties[] = {AnimProperty::scale,    AnimProperty::scaleX,   AnimProperty::scaleY,
                                       AnimProperty::x,        AnimProperty::y,        AnimProperty::rotationDeg,
                                       AnimProperty::skewXDeg, AnimProperty::skewYDeg, AnimProperty::blur,
                                       AnimProperty::opacity};
    for (AnimProperty property : properties) {
        PropertyTrack track{property, {}};
        for (int i = 0; i < keyframes; ++i) {
            CompositionKeyframe k;
            k.t = 600.0 * i / (keyframes - 1);
            k.value = (property == AnimProperty::blur ? 0 : 0.9) + 0.01 * (i % 3);
            k.ease = TimingCurve::bezier(0.42, 0, 0.58, 1);
            track.keyframes.push_back(k);
        }
        layer.tracks.push_back(track);
    }
    return layer;
}

// Working out how large such layers are ever shown takes a while; a stop
// asked meanwhile ends the resolution at once, not once every layer is done.
TEST(ResolvedComposition, AStopIsHeardWhileLayersOfManyKeyframesAreMeasured) {
    const testing::TemporaryFolder dir("klipo-resolved-stop");
    testing::writeQuadrantsPNG(dir / "shot.png", 8, 8);
    CompositionSpec spec = specOf(64, 36, 30, {600});
    for (const char* picture : {"shot.png", "other.png"})
        spec.scenes[0].layers.push_back(keyframeHeavyImageLayer(picture, 1000));
    fs::copy_file(dir / "shot.png", dir / "other.png");
    auto config = configOf(spec);
    config.assetRoot = dir.path();

    std::stop_source stop;
    std::promise<void> started;
    auto resolving = std::async(std::launch::async, [&] {
        started.set_value();
        ResolvedComposition resolved(config, stop.get_token());
    });
    started.get_future().wait();
    stop.request_stop();
    ASSERT_EQ(resolving.wait_for(std::chrono::seconds(6)), std::future_status::ready) << "the stop was not heard";
    try {
        resolving.get();
        FAIL() << "resolved all the same";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "The render was cancelled.");
    }
}

// --- A resolution after an edit shares what the one before prepared

// Every kind that prepares pictures, over a backdrop picture, with its
// media in a folder of its own.
struct EveryKind {
    EveryKind() {
        testing::writeQuadrantsPNG(dir / "shot.png", 40, 30);
        testing::writeQuadrantsPNG(dir / "backdrop.png", 32, 18);
        CompositionSpec spec = specOf(160, 90, 30, {2});
        spec.background = BackgroundFill::image(BackgroundImage{(dir / "backdrop.png").string(), std::nullopt});
        TextContent text;
        text.text = "Ship";
        text.sizeFraction = 0.2;
        ImageContent image;
        image.path = "shot.png";
        image.heightFraction = 0.4;
        image.cornerRadiusFraction = 0.1;
        DeviceContent device;
        device.screen = ScreenSource::still("shot.png");
        spec.scenes[0].layers = {layerOf({text}, {80, 20}), layerOf({image}, {40, 50}), layerOf({device}, {120, 50}),
                                 layerOf({ShapeContent{}}, {80, 70})};
        config = configOf(spec);
        config.assetRoot = dir.path();
    }

    testing::TemporaryFolder dir{"klipo-resolved-reuse"};
    CompositionRenderer::Config config;
};

std::vector<Raster> framesOf(ResolvedComposition& resolved) {
    std::vector<Raster> frames;
    for (double t : {0.0, 0.4, 1.0, 1.9}) frames.push_back(draw(resolved.frame(t), 160, 90));
    return frames;
}

bool samePixels(const std::vector<Raster>& a, const std::vector<Raster>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pixels != b[i].pixels) return false;
    return true;
}

template <class Kind>
const Kind& rendererOf(const ResolvedComposition& resolved, std::size_t index) {
    return dynamic_cast<const Kind&>(*resolved.layers()[0][index].renderer);
}

TEST(ResolvedCompositionReuse, UnchangedLayersShareWhatWasPreparedAndDrawAsAFreshResolution) {
    const EveryKind media;
    const auto& config = media.config;
    ResolvedComposition before(config);
    auto edited = config;
    edited.spec.scenes[0].layers[0].content.asText()->text = "Ship it";
    ResolvedComposition after(edited, &before);
    ResolvedComposition fresh(edited);

    EXPECT_TRUE(samePixels(framesOf(after), framesOf(fresh)));
    EXPECT_FALSE(samePixels(framesOf(after), framesOf(before))) << "the edited text shows";
    EXPECT_EQ(after.media().picturesDecoded(), 0u) << "a picture was read again";
    EXPECT_EQ(after.backgrounds()[0]->picture(), before.backgrounds()[0]->picture());
    EXPECT_EQ(&rendererOf<ShapeCompositionLayer>(after, 3).baked().node(),
              &rendererOf<ShapeCompositionLayer>(before, 3).baked().node());
    EXPECT_NE(&rendererOf<TextCompositionLayer>(after, 0).block(), &rendererOf<TextCompositionLayer>(before, 0).block());
    // Each resolution keeps renderers of its own.
    EXPECT_NE(after.layers()[0][2].renderer.get(), before.layers()[0][2].renderer.get());
}

TEST(ResolvedCompositionReuse, AnotherOutputOrChangedFilesArePreparedAgain) {
    const EveryKind media;
    const auto& config = media.config;
    ResolvedComposition before(config);
    const std::vector<Raster> framesBefore = framesOf(before);

    auto larger = config;
    larger.spec.output = {320, 180, 30};
    ResolvedComposition resized(larger, &before);
    // The backdrop, the picture and the phone's screen, each shown larger.
    framesOf(resized);
    EXPECT_EQ(resized.media().picturesDecoded(), 3u);

    // The same document over pictures replaced on disk shows the new ones.
    testing::writeQuadrantsPNG(media.dir / "shot.png", 20, 40);
    testing::writeQuadrantsPNG(media.dir / "backdrop.png", 18, 32);
    ResolvedComposition reread(config, &before);
    ResolvedComposition fresh(config);
    EXPECT_TRUE(samePixels(framesOf(reread), framesOf(fresh)));
    EXPECT_EQ(reread.media().picturesDecoded(), 3u);
    EXPECT_FALSE(samePixels(framesOf(reread), framesBefore));
}

// A recording on its own and on a phone's screen, under a line of text.
CompositionRenderer::Config recordingsUnderText(const testing::TemporaryFolder& dir) {
    testing::writeClip(dir / "clip.mp4", 64, 36, 30, 60, [](int i) { return packPixel(255, 4 * i, 255 - 4 * i, 90); });
    CompositionSpec spec = specOf(64, 36, 30, {2});
    VideoContent video;
    video.clip.path = "clip.mp4";
    DeviceContent device;
    device.screen = ScreenSource::video(VideoClip{"clip.mp4", 0.5, std::nullopt, std::nullopt});
    TextContent text;
    text.text = "Now";
    spec.scenes[0].layers = {layerOf({video}), layerOf({device}, {32, 18}), layerOf({text}, {32, 18})};
    auto config = configOf(spec);
    config.assetRoot = dir.path();
    return config;
}

// The live preview resolves the next source while the current one draws.
TEST(ResolvedCompositionReuse, AResolutionMadeWhileTheOneBeforeDrawsGivesTheSameFrames) {
    const testing::TemporaryFolder dir("klipo-resolved-reuse");
    const auto config = recordingsUnderText(dir);
    ResolvedComposition before(config);
    before.frame(0.5);

    std::atomic<bool> stop{false};
    std::thread drawing([&] {
        for (int i = 0; !stop; ++i) before.frame(0.1 * (i % 19));
    });
    auto edited = config;
    std::vector<std::unique_ptr<ResolvedComposition>> after;
    for (int i = 0; i < 12; ++i) {
        edited.spec.scenes[0].layers[2].content.asText()->text += "!";
        after.push_back(std::make_unique<ResolvedComposition>(edited, &before));
    }
    stop = true;
    drawing.join();
    ResolvedComposition fresh(edited);
    for (double t : {0.3, 1.2, 0.7}) EXPECT_EQ(draw(after.back()->frame(t)).pixels, draw(fresh.frame(t)).pixels) << t;
    EXPECT_EQ(draw(before.frame(1.0)).pixels, draw(ResolvedComposition(config).frame(1.0)).pixels);
}

TEST(ResolvedCompositionReuse, OpenDecodersGoOverToTheNextResolution) {
    const testing::TemporaryFolder dir("klipo-resolved-reuse");
    const auto config = recordingsUnderText(dir);
    ResolvedComposition before(config);
    before.frame(0.5);
    ASSERT_TRUE(before.layers()[0][0].renderer->holdsOpenMedia());
    ASSERT_TRUE(before.layers()[0][1].renderer->holdsOpenMedia());

    auto edited = config;
    edited.spec.scenes[0].layers[2].content.asText()->text = "Now on";
    ResolvedComposition after(edited, &before);
    ResolvedComposition fresh(edited);
    for (std::size_t k : {0, 1}) {
        EXPECT_TRUE(after.layers()[0][k].renderer->holdsOpenMedia()) << k;
        EXPECT_FALSE(before.layers()[0][k].renderer->holdsOpenMedia()) << k;
    }
    // On from where the decoders stood, back and forth.
    for (double t : {0.6, 1.5, 0.2}) EXPECT_EQ(draw(after.frame(t)).pixels, draw(fresh.frame(t)).pixels) << t;
    // The composition handed over reopens what it is asked for.
    EXPECT_EQ(draw(before.frame(1.0)).pixels, draw(ResolvedComposition(config).frame(1.0)).pixels);
}

// A picture detailed to the pixel and far larger than a 64 × 36 canvas, so
// that a copy kept for the canvas is much smaller than one kept for a
// layer four times as large.
fs::path writeDetailedPNG(const fs::path& path) {
    Raster r(512, 288);
    for (int v = 0; v < r.height; ++v)
        for (int u = 0; u < r.width; ++u)
            r.pixels[std::size_t(v * r.width + u)] =
                packPixel(255, (u * 37 + v * 11) & 255, ((u ^ v) * 5) & 255, (v * 29) & 255);
    ImageFile::writePNG(r, path);
    return path;
}

// A picture kept for the scale the composition showed it at before serves
// an edit only when it shows it no larger: a fill layer that enlarges the
// background's picture draws as sharp as in a resolution from scratch.
TEST(ResolvedCompositionReuse, APictureIsTakenOverOnlyWhenItWasKeptForTheScaleNowShown) {
    const testing::TemporaryFolder dir("klipo-resolved-reuse");
    const BackgroundFill picture =
        BackgroundFill::image(BackgroundImage{writeDetailedPNG(dir / "detail.png").string(), std::nullopt});
    CompositionSpec spec = specOf(64, 36, 30, {2});
    spec.scenes[0].background = picture;
    const auto plain = configOf(spec);
    CompositionLayer zoomed = layerOf(LayerContent{picture}, {32, 18});
    CompositionKeyframe grown;
    grown.t = 1;
    grown.value = 4;
    zoomed.tracks.push_back(PropertyTrack{AnimProperty::scale, {CompositionKeyframe{}, grown}});
    zoomed.tracks[0].keyframes[0].value = 1;
    auto withZoom = plain;
    withZoom.spec.scenes[0].layers.push_back(zoomed);

    auto expectAsFromScratch = [](ResolvedComposition& edited, const CompositionRenderer::Config& config,
                                  const char* edit) {
        ResolvedComposition fresh(config);
        for (double t : {0.0, 0.5, 1.0, 1.5}) {
            // Both draw from the same picture: the same pixels but for a step of rounding.
            EXPECT_EQ(testing::pixelsApart(draw(edited.frame(t)), draw(fresh.frame(t)), 2), 0) << edit << " at " << t;
        }
    };
    ResolvedComposition before(plain);
    ResolvedComposition zooming(withZoom, &before);
    expectAsFromScratch(zooming, withZoom, "the fill layer added");

    // The other way the larger copy serves: the same frames, nothing read again.
    ResolvedComposition after(plain, &zooming);
    expectAsFromScratch(after, plain, "the fill layer removed");
    EXPECT_EQ(after.media().picturesDecoded(), 0u);
    EXPECT_EQ(after.backgrounds()[0]->picture(), zooming.backgrounds()[0]->picture());
}

TEST(ResolvedCompositionReuse, TextIsSharedOnlyFromItsOwnPlaceAndThreeDimensionalLayersNever) {
    const EveryKind media;
    const auto& config = media.config;
    ResolvedComposition before(config);
    // A layer put in front moves every other one a place down.
    auto moved = config;
    auto& layers = moved.spec.scenes[0].layers;
    layers.insert(layers.begin(), solidLayer(RGBAColor(0, 0, 0, 0.2)));
    ResolvedComposition after(moved, &before);
    ResolvedComposition fresh(moved);
    EXPECT_NE(&rendererOf<TextCompositionLayer>(after, 1).block(), &rendererOf<TextCompositionLayer>(before, 0).block())
        << "its preset's seed comes from its place";
    EXPECT_EQ(after.media().picturesDecoded(), 0u) << "a picture was read again";
    EXPECT_TRUE(samePixels(framesOf(after), framesOf(fresh)));

    CompositionSpec spec = specOf(64, 36, 30, {1});
    spec.scenes[0].layers = {device3D(1), solidLayer(RGBAColor::white)};
    auto factory = std::make_shared<FakeFactory>();
    auto withPhone = configOf(spec);
    withPhone.device3D = factory;
    ResolvedComposition first(withPhone);
    ResolvedComposition second(withPhone, &first);
    EXPECT_EQ(factory->keys.size(), 2u) << "the pool, not the resolution, keeps 3D renderers";
}


// --- Layers of one composition showing the same picture or clip share it

// Layers repeating one clip and one picture, over two scenes joined by a
// fade. With `sameFiles` false each layer reads a copy of its own, but for
// the backdrop, which is one fill.
CompositionRenderer::Config repeatedMedia(const testing::TemporaryFolder& dir, bool sameFiles) {
    testing::writeClip(dir / "clip0.mp4", 48, 28, 30, 75, [](int i) { return packPixel(255, 3 * i, 250 - 3 * i, 60); });
    testing::writeQuadrantsPNG(dir / "shot0.png", 30, 40);
    for (int k = 1; k < 4; ++k) {
        fs::copy_file(dir / "clip0.mp4", dir / fmt::format("clip{}.mp4", k), fs::copy_options::overwrite_existing);
        fs::copy_file(dir / "shot0.png", dir / fmt::format("shot{}.png", k), fs::copy_options::overwrite_existing);
    }
    auto name = [&](const char* stem, int k, const char* ext) {
        return fmt::format("{}{}.{}", stem, sameFiles ? 0 : k, ext);
    };
    CompositionSpec spec = specOf(96, 54, 30, {1.5, 1.5});
    // Both scenes on one picture, which a fill layer repeats.
    const BackgroundFill backdrop =
        BackgroundFill::image(BackgroundImage{(dir / name("shot", 1, "png")).string(), std::nullopt});
    spec.background = backdrop;
    spec.scenes[1].layers.push_back(layerOf(LayerContent{backdrop}));
    spec.scenes[0].transition = SceneTransition{};
    spec.scenes[0].transition->durationSec = 0.5;
    for (int k = 0; k < 3; ++k) {
        VideoContent video;
        video.clip.path = name("clip", k, "mp4");
        video.clip.trimStartSec = 0.2;
        video.rect = NormalizedRect{0.3 * k, 0.1 * k, 0.4, 0.5};
        video.fit = k == 1 ? VideoFit::contain : VideoFit::cover;
        ImageContent image;
        image.path = name("shot", k, "png");
        image.heightFraction = 0.3;
        image.cornerRadiusFraction = 0.1 * k;
        for (auto& scene : spec.scenes) {
            scene.layers.push_back(layerOf({video}));
            scene.layers.push_back(layerOf({image}, {20.0 + 25 * k, 30}));
        }
    }
    DeviceContent phone;
    phone.screen = ScreenSource::video(VideoClip{name("clip", 3, "mp4"), 0.2, std::nullopt, std::nullopt});
    phone.basePaddingPx = 4;
    spec.scenes[0].layers.push_back(layerOf({phone}, {48, 27}));
    DeviceContent stillPhone;
    stillPhone.screen = ScreenSource::still(name("shot", 3, "png"));
    stillPhone.basePaddingPx = 4;
    spec.scenes[1].layers.push_back(layerOf({stillPhone}, {48, 27}));
    auto config = configOf(spec);
    config.assetRoot = dir.path();
    return config;
}

TEST(ResolvedCompositionMedia, LayersShowingOnePictureOrClipWindowShareItAndDrawAsIfApart) {
    const testing::TemporaryFolder dir("klipo-resolved-media");
    ResolvedComposition shared(repeatedMedia(dir, true));
    ResolvedComposition apart(repeatedMedia(dir, false));
    // Once for the three layers' height, once for the phone's screen (a
    // page (PDF) is drawn at the size asked), once for the backdrop that
    // both scenes and the fill layer show.
    EXPECT_EQ(shared.media().picturesDecoded(), 3u);
    EXPECT_EQ(apart.media().picturesDecoded(), 5u);
    // Forwards, back, through the fade and back into the first scene.
    for (double t : {0.0, 0.4, 1.1, 0.3, 1.3, 2.0, 2.4, 0.7})
        EXPECT_EQ(draw(shared.frame(t), 96, 54).pixels, draw(apart.frame(t), 96, 54).pixels) << t;
    EXPECT_EQ(shared.media().openDecoders(), 2u) << "one a scene";
    EXPECT_EQ(apart.media().openDecoders(), 7u);
    EXPECT_TRUE(shared.backgrounds()[0]->image().sharesRecipeWith(shared.backgrounds()[1]->image()));
    EXPECT_TRUE(shared.layers()[1][0].renderer->contentImage(0)->sharesRecipeWith(shared.backgrounds()[0]->image()));
}

// --- Many pictures are kept within a budget

// A slideshow: a picture of its own a scene, some rounded or cropped, some
// scenes joined by a fade, over 64 × 36 pixels.
CompositionRenderer::Config slideshowOf(const testing::TemporaryFolder& dir, int scenes) {
    CompositionSpec spec = specOf(64, 36, 30, std::vector<double>(std::size_t(scenes), 1.0));
    for (int i = 0; i < scenes; ++i) {
        const std::string name = fmt::format("photo{}.png", i);
        testing::writeQuadrantsPNG(dir / name, 24 + i, 16 + 2 * i);
        ImageContent photo;
        photo.path = name;
        photo.heightFraction = 0.6;
        photo.cornerRadiusFraction = i % 3 == 0 ? 0.2 : 0;
        if (i % 4 == 1) photo.sourceRect = NormalizedRect{0.1, 0.2, 0.7, 0.6};
        CompositionScene& scene = spec.scenes[std::size_t(i)];
        scene.layers.push_back(layerOf({photo}, {20.0 + i, 18}));
        if (i % 2 == 0) scene.transition = SceneTransition{}, scene.transition->durationSec = 0.3;
    }
    auto config = configOf(spec);
    config.assetRoot = dir.path();
    return config;
}

// Under a budget of two pictures, opening reads no more than fit it; the
// frames, forwards, back and across fades, are those drawn with every picture
// kept, the pictures let go being read again; at the end, no more than the
// budget stays kept beside the last frame's picture.
TEST(ResolvedCompositionPictures, ManyPicturesUnderASmallBudgetDrawWhatEverythingKeptDraws) {
    const testing::TemporaryFolder dir("klipo-resolved-budget");
    const int scenes = 12;
    const auto config = slideshowOf(dir, scenes);
    const std::uint64_t budget = 4000, last = 35 * 38 * 4;  // the first two pictures, the last one
    ResolvedComposition everything(config);
    const auto keeper = std::make_shared<PictureKeeper>(budget);
    ResolvedComposition budgeted(config, nullptr, {}, keeper);
    EXPECT_EQ(everything.media().picturesDecoded(), std::size_t(scenes));
    EXPECT_LE(budgeted.media().picturesDecoded(), 6u) << "opening read every picture";
    std::vector<double> times;
    for (double t = 0; t <= everything.timeline().totalSec(); t += 0.25) times.push_back(t);
    for (double t : {9.5, 2.2, 0.0, 6.1, 5.9, 11.8, 1.0}) times.push_back(t);
    for (double t : times)
        EXPECT_EQ(draw(budgeted.frame(t)).pixels, draw(everything.frame(t)).pixels) << t;
    EXPECT_GT(budgeted.media().picturesDecoded(), std::size_t(scenes)) << "none was let go";
    budgeted.frame(everything.timeline().totalSec());
    EXPECT_LE(keeper->keptBytes(), budget + last);

    // An edit showing a new picture reads it while it resolves, however much
    // the one before keeps: the preview draws from the one before meanwhile.
    auto edited = config;
    testing::writeQuadrantsPNG(dir / "new.png", 30, 20);
    edited.spec.scenes[5].layers[0].content.asImage()->path = "new.png";
    ResolvedComposition after(edited, &budgeted, {}, keeper);
    EXPECT_EQ(after.media().picturesDecoded(), 1u);
    ResolvedComposition fresh(edited);
    for (double t : {5.5, 11.0, 4.9})
        EXPECT_EQ(draw(after.frame(t)).pixels, draw(fresh.frame(t)).pixels) << t;
}

// A slideshow on backgrounds: each scene on a picture of its own, as its
// background or, every third scene, as a fill layer growing twice as large
// over a plain background; some scenes joined by a fade.
CompositionRenderer::Config backdropsOf(const testing::TemporaryFolder& dir, int scenes) {
    CompositionSpec spec = specOf(64, 36, 30, std::vector<double>(std::size_t(scenes), 1.0));
    for (int i = 0; i < scenes; ++i) {
        const BackgroundFill picture = BackgroundFill::image(
            BackgroundImage{testing::writeQuadrantsPNG(dir / fmt::format("backdrop{}.png", i), 30 + i, 20 + i).string(),
                            std::nullopt});
        CompositionScene& scene = spec.scenes[std::size_t(i)];
        if (i % 3 == 2) {
            CompositionLayer grown = layerOf(LayerContent{picture}, {32, 18});
            CompositionKeyframe from, to;
            from.value = 1;
            to.t = 1;
            to.value = 2;
            grown.tracks.push_back(PropertyTrack{AnimProperty::scale, {from, to}});
            scene.layers.push_back(grown);
        } else {
            scene.background = picture;
        }
        if (i % 2 == 0) scene.transition = SceneTransition{}, scene.transition->durationSec = 0.3;
    }
    return configOf(spec);
}

// The same for pictures shown as backgrounds and fill layers: under a budget
// of about two pictures, opening reads no more than fit it, the frames are
// those drawn with every picture kept, a scene left behind lets go of what
// it drew, and at the end no more than the budget stays kept beside the last
// frame's picture. An edit reads only its new picture.
TEST(ResolvedCompositionPictures, BackgroundsAndFillsUnderASmallBudgetDrawWhatEverythingKeptDraws) {
    const testing::TemporaryFolder dir("klipo-resolved-budget");
    const int scenes = 12;
    const auto config = backdropsOf(dir, scenes);
    const std::uint64_t budget = 6000, last = 41 * 31 * 4;
    ResolvedComposition everything(config);
    const auto keeper = std::make_shared<PictureKeeper>(budget);
    ResolvedComposition budgeted(config, nullptr, {}, keeper);
    EXPECT_LE(budgeted.media().picturesDecoded(), 6u) << "opening read every picture";
    const std::weak_ptr<const ImageNode> firstBackground = budgeted.backgrounds()[0]->image().nodePointer();
    const std::weak_ptr<const ImageNode> firstFill =
        budgeted.layers()[2][0].renderer->contentImage(0)->nodePointer();
    std::vector<double> times;
    for (double t = 0; t <= everything.timeline().totalSec(); t += 0.25) times.push_back(t);
    for (double t : {9.5, 2.2, 0.0, 6.1, 5.9, 11.8, 1.0, 2.5, 8.4}) times.push_back(t);
    for (double t : times) {
        EXPECT_EQ(draw(budgeted.frame(t)).pixels, draw(everything.frame(t)).pixels) << t;
        if (t == 8.4) {
            EXPECT_TRUE(firstBackground.expired()) << "the first scene's background is held";
            EXPECT_TRUE(firstFill.expired()) << "the third scene's fill is held";
        }
    }
    EXPECT_GT(budgeted.media().picturesDecoded(), std::size_t(scenes)) << "none was let go";
    budgeted.frame(everything.timeline().totalSec());
    EXPECT_LE(keeper->keptBytes(), budget + last);

    auto edited = config;
    edited.spec.scenes[4].background = BackgroundFill::image(
        BackgroundImage{testing::writeQuadrantsPNG(dir / "new.png", 30, 20).string(), std::nullopt});
    ResolvedComposition after(edited, &budgeted, {}, keeper);
    EXPECT_EQ(after.media().picturesDecoded(), 1u);
    ResolvedComposition fresh(edited);
    for (double t : {4.5, 11.0, 3.9})
        EXPECT_EQ(draw(after.frame(t)).pixels, draw(fresh.frame(t)).pixels) << t;
}

// Three scenes of the given lengths showing photo.png, other.png and
// photo.png again, each 24 × 16 pixels, in `dir`.
CompositionRenderer::Config photoOtherPhoto(const std::filesystem::path& dir, std::vector<double> seconds) {
    CompositionSpec spec = specOf(64, 36, 30, std::move(seconds));
    for (const char* name : {"photo.png", "other.png"}) testing::writeQuadrantsPNG(dir / name, 24, 16);
    for (int i = 0; i < 3; ++i) {
        ImageContent photo;
        photo.path = i == 1 ? "other.png" : "photo.png";
        photo.heightFraction = 0.6;
        spec.scenes[std::size_t(i)].layers.push_back(layerOf({photo}, {32, 18}));
    }
    auto config = configOf(spec);
    config.assetRoot = dir;
    return config;
}

// An export whose first and last scenes show one photo, under a budget that
// keeps one picture, the photo read again for the last scene. Saved again
// while the middle scene is drawn, it is not drawn anew beside its old
// version in the first: the export stops, naming it. Linked by a backup
// tool meanwhile, its bytes are as they were: it is drawn as before.
TEST(ResolvedCompositionPictures, AnExportStopsNamingAPictureSavedAgainRatherThanDrawingTwoVersions) {
    struct Case {
        const char* what;
        void (*change)(const std::filesystem::path& photo);
        bool saved;
    };
    const Case cases[] = {
        {"saved again", [](const std::filesystem::path& photo) { testing::writeQuadrantsPNG(photo, 16, 24); }, true},
        {"linked",
         [](const std::filesystem::path& photo) {
             std::filesystem::create_hard_link(photo, photo.parent_path() / "backup.png");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::TemporaryFolder dir("klipo-resolved-budget");
        const auto config = photoOtherPhoto(dir, {1, 4, 1});
        // Each picture keeps 24 × 16 pixels, 1536 bytes.
        const auto keeper = std::make_shared<PictureKeeper>(2000);
        ResolvedComposition exporting(config, nullptr, {}, keeper, CompositionMedia::Versions::asStamped);
        const Raster first = draw(exporting.frame(0.5));
        const FileStamp stamped = FileStamp::of(dir / "photo.png");
        draw(exporting.frame(1.5));
        // A change's status change time counts in the clock's coarse ticks.
        testing::waitPastChangeTime(stamped);
        c.change(dir / "photo.png");
        ASSERT_NE(FileStamp::of(dir / "photo.png"), stamped);
        try {
            const Raster last = draw(exporting.frame(5.5));
            if (c.saved) ADD_FAILURE() << (last.pixels == first.pixels ? "drew the old version" : "drew the version saved again");
            else EXPECT_TRUE(last.pixels == first.pixels);
        } catch (const Failure& f) {
            if (c.saved) EXPECT_STREQ(f.what(), "\"photo.png\" changed while it was being exported.");
            else ADD_FAILURE() << f.what();
        }
    }
}

// An export beside the preview over one keeper that holds one picture. The
// export read the photo as it began, or drew it too; the preview's pictures
// push it out; the photo is touched; then it is read again, by the preview
// (which has not drawn it yet) for the export's later scene, or by the
// export itself. Its bytes are those the export read, so it is the same
// version for both, and the export draws it as before. Other bytes stop the
// export.
TEST(ResolvedCompositionPictures, APhotoTouchedOnceThePreviewPushedItOutIsStillTheExportsVersion) {
    struct Change {
        const char* what;
        void (*make)(const std::filesystem::path& photo);
        bool saved;
    };
    const Change changes[] = {
        {"touched",
         [](const std::filesystem::path& photo) {
             std::filesystem::last_write_time(photo, std::filesystem::last_write_time(photo) + std::chrono::seconds(1));
         },
         false},
        {"saved again", [](const std::filesystem::path& photo) { testing::writeQuadrantsPNG(photo, 16, 24); }, true},
    };
    for (const Change& change : changes)
        for (const bool drawn : {true, false}) {
            SCOPED_TRACE(::testing::Message() << change.what << (drawn ? ", drawn" : ", read as the export began"));
            const testing::TemporaryFolder dir("klipo-resolved-budget");
            const auto config = photoOtherPhoto(dir, {1, 1, 1});
            ResolvedComposition unchanged(config, nullptr, {}, std::make_shared<PictureKeeper>(1 << 20));
            const Raster expected = draw(unchanged.frame(0.5));
            // Each picture keeps 24 × 16 pixels, 1536 bytes.
            const auto keeper = std::make_shared<PictureKeeper>(2000);
            ResolvedComposition exporting(config, nullptr, {}, keeper, CompositionMedia::Versions::asStamped);
            ResolvedComposition preview(config, nullptr, {}, keeper);
            const FileStamp stamped = FileStamp::of(dir / "photo.png");
            if (drawn) {
                EXPECT_TRUE(draw(exporting.frame(0.5)).pixels == expected.pixels);
                draw(exporting.frame(1.5));
            } else {
                draw(preview.frame(1.5));
            }
            ASSERT_EQ(keeper->keptBytes(), 1536u) << "the photo was not pushed out";
            testing::waitPastChangeTime(stamped);
            change.make(dir / "photo.png");
            ASSERT_NE(FileStamp::of(dir / "photo.png"), stamped);
            if (drawn) {
                const Raster previewed = draw(preview.frame(0.5));
                if (!change.saved) {
                    EXPECT_TRUE(previewed.pixels == expected.pixels) << "the preview drew other pixels";
                }
            }
            try {
                const Raster again = draw(exporting.frame(drawn ? 2.5 : 0.5));
                if (change.saved) ADD_FAILURE() << "the export drew a picture saved again";
                else EXPECT_TRUE(again.pixels == expected.pixels) << "the export drew other pixels";
            } catch (const Failure& f) {
                if (change.saved) EXPECT_STREQ(f.what(), "\"photo.png\" changed while it was being exported.");
                else ADD_FAILURE() << f.what();
            }
        }
}

// A phone lit as the composition is resolved, which saves `photo` again as it
// is made: a save between one use of the photo and the next, while an export
// begins. The phone is the real one when `lit` is given, else it draws nothing.
class SavingFactory final : public Device3DLayerFactory {
public:
    explicit SavingFactory(fs::path photo, std::shared_ptr<const Device3DLayerFactory> lit = nullptr)
        : photo_(std::move(photo)), lit_(std::move(lit)) {}
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest& r) const override {
        testing::writeQuadrantsPNG(photo_, 16, 24);
        if (lit_) return lit_->make(r);
        return std::make_unique<Blank3DLayer>();
    }
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override {
        return lit_ ? lit_->renderOwner() : std::make_shared<InlineRenderOwnerExecutor>();
    }

private:
    class Blank3DLayer final : public CompositionLayerContentRenderer {
    public:
        std::optional<Image> contentImage(double) override { return std::nullopt; }
        bool needsMainActorRender() const override { return true; }
        std::optional<Image> contentImageAsync(double) override { return std::nullopt; }
    };
    fs::path photo_;
    std::shared_ptr<const Device3DLayerFactory> lit_;
};

// A scene on a photo, then a phone lit by `factory`, then `late`, a layer
// showing the photo too.
CompositionRenderer::Config photoBeforeAndAfterAPhone(const testing::TemporaryFolder& dir, CompositionLayer late,
                                                      std::shared_ptr<const Device3DLayerFactory> factory) {
    CompositionSpec spec = specOf(64, 36, 30, {1});
    spec.scenes[0].background = BackgroundFill::image(BackgroundImage{(dir / "photo.png").string(), std::nullopt});
    DeviceContent phone;
    phone.scene3D = DeviceScene3D{};
    phone.screen = ScreenSource::still("photo.png");
    spec.scenes[0].layers = {layerOf(LayerContent{phone}), std::move(late)};
    auto config = configOf(spec);
    config.assetRoot = dir.path();
    config.device3D = std::move(factory);
    return config;
}

// The photo saved again while the composition resolves, after its background
// was read and before a later layer showing it is made: the export and the
// preview draw it in every use as it was when they began, never the version
// saved beside the first.
TEST(ResolvedCompositionPictures, APictureSavedWhileTheCompositionResolvesIsOneVersionInEveryUse) {
    ImageContent image;
    image.path = "photo.png";
    image.heightFraction = 0.5;
    DeviceContent flat;
    flat.screen = ScreenSource::still("photo.png");
    flat.basePaddingPx = 4;
    const struct {
        const char* what;
        CompositionLayer late;
    } cases[] = {
        {"an image layer", layerOf(LayerContent{image}, {40, 18})},
        {"a flat phone", layerOf(LayerContent{flat}, {32, 18})},
    };
    for (const auto& c : cases)
        for (const auto versions : {CompositionMedia::Versions::asStamped, CompositionMedia::Versions::current}) {
            SCOPED_TRACE(::testing::Message() << c.what
                                              << (versions == CompositionMedia::Versions::current ? ", preview" : ""));
            const testing::TemporaryFolder dir("klipo-resolved-saved");
            testing::writeQuadrantsPNG(dir / "photo.png", 24, 16);
            const auto unchanged = photoBeforeAndAfterAPhone(dir, c.late, std::make_shared<FakeFactory>());
            ResolvedComposition before(unchanged, nullptr, {}, std::make_shared<PictureKeeper>(1 << 20));
            const Raster expected = draw(before.frame(0.5));

            auto saving = unchanged;
            saving.device3D = std::make_shared<SavingFactory>(dir / "photo.png");
            const FileStamp original = FileStamp::of(dir / "photo.png");
            ResolvedComposition resolved(saving, nullptr, {}, std::make_shared<PictureKeeper>(1 << 20), versions);
            ASSERT_NE(FileStamp::of(dir / "photo.png"), original) << "nothing was saved";
            EXPECT_TRUE(draw(resolved.frame(0.5)).pixels == expected.pixels) << "drew the version saved meanwhile";
        }
}

// A lit phone reads its screen as it is made: saved after the background of
// the same photo was read, the export stops, naming it, rather than light
// the phone with the version saved beside the first.
TEST(ResolvedCompositionPictures, ALitScreenSavedAfterTheSamePhotoWasReadStopsTheExport) {
    KLIPO_REQUIRE_GL(gl);
    const testing::TemporaryFolder dir("klipo-resolved-saved");
    testing::writeQuadrantsPNG(dir / "photo.png", 24, 16);
    ShapeContent shape;
    const auto config = photoBeforeAndAfterAPhone(
        dir, layerOf(LayerContent{shape}),
        std::make_shared<SavingFactory>(dir / "photo.png", Device3DCompositionLayer::factory()));
    try {
        ResolvedComposition exporting(config, nullptr, {}, std::make_shared<PictureKeeper>(1 << 20),
                                      CompositionMedia::Versions::asStamped);
        ASSERT_TRUE(exporting.needsMainActorRender()) << "the phone was not lit";
        ADD_FAILURE() << "lit the phone with the version saved meanwhile";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "\"photo.png\" changed while it was being exported.");
    }
}
}  // namespace
}  // namespace klipo
