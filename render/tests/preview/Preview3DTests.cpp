// The live preview with the lit 3D phone: the pool carries renderers across
// frame source swaps, a rebuild over an emptied pool starts anew, and
// scrubbing merges requests into one 3D frame.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/composition/DeviceScene3D.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/devicescene/DeviceModelLoader.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "render/tests/composition/CompositionTesting.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/preview/PreviewDoubles.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

namespace klipo {
namespace {

namespace fs = std::filesystem;
// Shared by the composition and the render context, and equal to the carrier clip's size.
constexpr int W = 160, H = 90;

// The real 3D layer, counted: how many were made, and how many frames they drew.
class CountedLayer final : public CompositionLayerContentRenderer {
public:
    // `frames` is not owned; it points into the factory, which therefore has to outlive its
    // layers.
    CountedLayer(std::unique_ptr<Device3DCompositionLayer> layer, int* frames) : layer_(std::move(layer)), frames_(frames) {}
    std::optional<Image> contentImage(double u) override { return layer_->contentImage(u); }
    // Always true, which sends the frames down the owner path and through the counted
    // contentImageAsync.
    bool needsMainActorRender() const override { return true; }
    std::optional<Image> contentImageAsync(double u) override {
        // Counts draws as they are asked for, whether or not an image comes of them.
        ++*frames_;
        return layer_->contentImageAsync(u);
    }
    void setScrubQuality(bool on) override { layer_->setScrubQuality(on); }
    const Device3DCompositionLayer& layer() const { return *layer_; }

private:
    std::unique_ptr<Device3DCompositionLayer> layer_;
    int* frames_;
};

// Frames run on the GL thread; the box's own chain waits for each, as the
// tests drive it by hand.
class WaitingGLOwner final : public RenderOwnerExecutor {
public:
    // Waiting on the future makes post return only after the work has run on the GL thread, and
    // rethrows there anything the work threw.
    void post(std::function<void()> work) override { GLRenderThread::shared()->submit(std::move(work)).get(); }
};

class CountingFactory final : public Device3DLayerFactory {
public:
    // Wraps the real layer and passes a null result through uncounted. The loader callback runs
    // only when a renderer needs its model, so modelLoads tells a new renderer from a reused one.
    std::unique_ptr<CompositionLayerContentRenderer> make(const Device3DLayerRequest& request) const override {
        auto layer = Device3DCompositionLayer::make(request, {{}, [this] {
                                                         ++modelLoads;
                                                         return DeviceModelLoader::freshModelInstance();
                                                     }});
        if (!layer) return nullptr;
        auto counted = std::make_unique<CountedLayer>(std::move(layer), &frames);
        // A plain pointer without ownership: an entry may be used only while the frame source
        // holding that layer is alive.
        made.push_back(counted.get());
        return counted;
    }
    // Each call returns a new executor, but they all submit to the one shared GL thread.
    std::shared_ptr<RenderOwnerExecutor> renderOwner() const override { return std::make_shared<WaitingGLOwner>(); }

    mutable std::vector<const CountedLayer*> made;
    mutable int frames = 0;
    // Atomic because it is raised on the GL thread and read by the test's thread.
    mutable std::atomic<int> modelLoads = 0;  // on the GL thread, at a new renderer's first frame
};

// Gathers results in the order they finish. frameAt empties it first, so results from separate
// requests have to be read before the next frameAt.
struct Delivered {
    std::mutex lock;
    std::vector<VideoFrameRequest::Result> results;
};

class Preview3D : public ::testing::Test {
protected:
    // The screen image and the carrier clip are written once for the suite and only read by the
    // tests.
    static void SetUpTestSuite() {
        dir = testing::freshFolder("preview-3d");
        ImageFile::writePNG(testing::testFrame(90, 195, 3), dir / "screen.png");
        SyntheticSource::blackClip(2, 160, 90, 30, dir / "carrier.mov");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Specs made here differ in tilt alone, so going from one to another is an edit that keeps the
    // structure.
    static CompositionSpec phone(Vector3 tilt) {
        CompositionSpec spec = testing::specOf(W, H, 30, {2});
        DeviceContent device;
        device.screen = ScreenSource::still("screen.png");
        device.basePaddingPx = 6;
        DeviceScene3D scene;
        scene.driftDegrees = 0;
        scene.tiltDegrees = tilt;
        device.scene3D = scene;
        CompositionLayer layer = testing::layerOf(LayerContent{device});
        layer.id = "phone";
        spec.scenes[0].layers = {layer};
        return spec;
    }

    // Starts the player's request for the frame at `t`; its result lands in
    // `delivered`.
    void request(VideoCompositor& compositor, const CompositionPreview::Built& built, double t) {
        MediaTime at = MediaTime::fromSeconds(t);
        compositor.startRequest(std::make_shared<VideoFrameRequest>(
            at, built.videoComposition->instructionAt(at), [this](VideoFrameRequest::Result r) {
                std::lock_guard guard(delivered.lock);
                delivered.results.push_back(std::move(r));
            }));
    }
    void drain() {
        // The single bar runs both queues in each round, where a double bar would skip the paints
        // whenever the owner had work. The loop ends after a round that finds neither busy.
        while ((owner->runAll() > 0) | (paint->runAll() > 0)) {
        }
    }
    std::shared_ptr<Raster> frameAt(VideoCompositor& compositor, const CompositionPreview::Built& built, double t) {
        delivered.results.clear();
        request(compositor, built, t);
        drain();
        // Anything but exactly one result with a frame gives null, so callers check the pointer
        // before reading pixels.
        if (delivered.results.size() != 1 || !delivered.results[0].frame) return nullptr;
        return delivered.results[0].frame;
    }

    // Static because the suite's set-up and tear-down are static; the members below are made anew
    // for each test.
    static inline fs::path dir;
    std::shared_ptr<testing::ManualExecutor> owner = std::make_shared<testing::ManualExecutor>();
    std::shared_ptr<testing::ManualExecutor> paint = std::make_shared<testing::ManualExecutor>();
    std::shared_ptr<CountingFactory> factory = std::make_shared<CountingFactory>();
    // Passed to each preview and frame source in a test, which is how a renderer can outlive the
    // source that first used it.
    std::shared_ptr<Composition3DRendererPool> pool = std::make_shared<Composition3DRendererPool>();
    Delivered delivered;
};

// Goes through one editing session in order; the layer indexes and load counts build on the steps
// before, so a step cannot be moved on its own.
TEST_F(Preview3D, SwapsKeepThePhoneRebuildsMakeANewOneAndScrubbingDrawsOnceForFiveRequests) {
    KLIPO_REQUIRE_GL(gl);
    auto built = CompositionPreview::make(phone({6, -30, 0}), dir, dir / "carrier.mov", pool, factory, {owner, paint});
    // Building the preview already makes the layer, while the model is loaded only with the first
    // frame below.
    ASSERT_EQ(factory->made.size(), 1u);
    auto compositor = built.videoComposition->customVideoCompositor();
    compositor->renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    auto before = frameAt(*compositor, built, 0.5);
    ASSERT_TRUE(before);
    EXPECT_EQ(factory->modelLoads, 1);
    // Taken before the source is swapped, since the first layer may be gone afterwards. Comparing
    // against it shows whether a later layer was given the same renderer.
    const auto phoneRenderer = factory->made[0]->layer().renderer();

    // An edit that keeps the structure: a new source over the same pool.
    built.setFrameSource(std::make_shared<const CompositionFrameSource>(phone({6, 30, 0}), dir, pool, factory));
    ASSERT_EQ(factory->made.size(), 2u);
    // The new source made its own layer, but the pool handed that layer the old renderer, so the
    // model is not loaded again.
    EXPECT_EQ(factory->made[1]->layer().renderer(), phoneRenderer);
    auto after = frameAt(*compositor, built, 0.5);
    ASSERT_TRUE(after);
    EXPECT_EQ(factory->modelLoads, 1);
    EXPECT_NE(after->pixels, before->pixels) << "the edited tilt shows on the kept phone";

    // Scrubbing: five requests while none is drawn yet give one 3D frame.
    built.setScrubQuality(true);
    EXPECT_TRUE(factory->made[1]->layer().scrubQuality());
    // The counter runs on from the earlier frames, so only the difference belongs to the
    // scrubbing.
    const int framesBefore = factory->frames;
    delivered.results.clear();
    // Nothing is drained between the requests, so all five are waiting when the owner first runs.
    for (double t : {0.6, 0.7, 0.8, 0.9, 1.0}) request(*compositor, built, t);
    drain();
    EXPECT_EQ(factory->frames - framesBefore, 1);
    ASSERT_EQ(delivered.results.size(), 5u);
    for (const auto& r : delivered.results) {
        ASSERT_TRUE(r.frame);
        // The last result stands for the shared frame; equal pixels show that each request was
        // answered with it.
        EXPECT_EQ(r.frame->pixels, delivered.results[4].frame->pixels);
    }
    built.setScrubQuality(false);

    // A structural edit rebuilds the preview after emptying the pool.
    pool->removeAll();
    auto rebuilt = CompositionPreview::make(phone({6, 30, 0}), dir, dir / "carrier.mov", pool, factory, {owner, paint});
    ASSERT_EQ(factory->made.size(), 3u);
    EXPECT_NE(factory->made[2]->layer().renderer(), phoneRenderer);
    auto compositor2 = rebuilt.videoComposition->customVideoCompositor();
    // The rebuilt preview has its own compositor, which needs a render context before its first
    // request.
    compositor2->renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    ASSERT_TRUE(frameAt(*compositor2, rebuilt, 0.5));
    // One load for each renderer: the first phone's and the rebuilt one's.
    EXPECT_EQ(factory->modelLoads, 2);
}

}  // namespace
}  // namespace klipo
