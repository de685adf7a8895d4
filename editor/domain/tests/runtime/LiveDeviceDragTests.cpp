/*
 * Tests device dragging from a saved bundle to the pixels drawn and back to the document. A
 * counting wrapper sits between the model and the real preview build, and the harness opens a
 * bundle over it and settles the queued work before anything is measured. One test compares the
 * counts around a drag, finds the phone in the live frames by the pixels that differ from the
 * background, and checks what the end of the drag writes. The other swaps the document in the
 * middle of a drag.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdlib>

#include "core/project/CompositionProjectBundle.hpp"
#include "editor/domain/runtime/LivePreviewFactory.hpp"
#include "editor/domain/tests/runtime/LiveHarness.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/image/ImageFile.hpp"
#include "render/tests/devicescene/GLTesting.hpp"
#include "render/tests/support/MediaTestSupport.hpp"

// Dragging a lit 3D phone on llvmpipe through the real preview build: the
// live frames come from the pooled renderer without a new frame source, and
// the document changes once, when the drag ends.

namespace klipo {
namespace {

namespace fs = std::filesystem;
using namespace klipo::testing;

// The real factory, counting what the model asks of it.
class CountingPreviews final : public EditorPreviewFactory {
public:
    explicit CountingPreviews(std::shared_ptr<Composition3DRendererPool> pool)
        : real_(LivePreviewFactory::Options{std::move(pool), nullptr, {}}) {}

    fs::path ensureCarrier(double seconds, const fs::path& at, std::stop_token stop,
                           const std::function<void()>& writing,
                           const std::function<void(const std::string&)>& kept) override {
        return real_.ensureCarrier(seconds, at, std::move(stop), writing, kept);
    }
    std::shared_ptr<EditorPreview> make(const CompositionSpec& spec, const std::optional<fs::path>& assetRoot,
                                        const fs::path& carrier, const EditorPreview* current,
                                        std::stop_token stop) override {
        // Counted before the call, so a build that throws counts too.
        ++rebuilds;
        return real_.make(spec, assetRoot, carrier, current, std::move(stop));
    }
    std::shared_ptr<EditorFrameSource> makeFrameSource(const CompositionSpec& spec, const std::optional<fs::path>& assetRoot,
                                                       const EditorPreview* current, std::stop_token stop) override {
        ++frameSources;
        return real_.makeFrameSource(spec, assetRoot, current, std::move(stop));
    }
    void removeAllRenderers() override { real_.removeAllRenderers(); }
    void setLiveMode(bool on) override { real_.setLiveMode(on); }
    void liveApply(const std::string& key, const DeviceScene3D& scene3D,
                   const std::optional<DevicePlacementSpec>& placement) override {
        ++liveApplies;
        real_.liveApply(key, scene3D, placement);
    }

    int rebuilds = 0, frameSources = 0, liveApplies = 0;

private:
    LivePreviewFactory real_;
};

// 320 × 320 (the least the lint lets through), one 2 s scene: a phone in 3D
// showing a still screen, at the centre.
CompositionSpec phoneDocument(double offsetX) {
    CompositionSpec spec = composition({scene(2, std::nullopt, {})});
    spec.output = {320, 320, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.15, 0.18, 0.3, 1));
    DeviceContent phone;
    phone.screen = ScreenSource::still("screen.png");
    phone.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {offsetX, 0}, 0.8)}, 0.9, 0.85);
    DeviceScene3D scene;
    // The tests compare the phone's place between frames, so its pose is held fixed: no drift, and
    // one tilt throughout.
    scene.driftDegrees = 0;
    scene.tiltDegrees = {6, -20, 0};
    phone.scene3D = scene;
    CompositionLayer layer;
    layer.id = "phone";
    layer.position = {160, 160};
    layer.content = LayerContent{phone};
    spec.scenes[0].layers.push_back(layer);
    return spec;
}

// The mean column of the pixels that differ from the background's corner.
double phoneColumn(const Raster& frame) {
    // The corner stands for the whole plain background, so the phone must not reach pixel (0, 0).
    const std::uint32_t background = frame.at(0, 0);
    double sum = 0, count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.at(x, y) != background) sum += x, ++count;
    // A shape filling columns 120 to 200 gives 160. With no differing pixel the result is -1,
    // which is no column, instead of a division by zero.
    return count > 0 ? sum / count : -1;
}

// The live harness over the counting build, with bundles of the phone.
struct DragHarness : LiveHarness {
    // Two constructors, because the base is built before the members: the same factory has to go
    // to the base and also stay here, where its counters can be read.
    DragHarness() : DragHarness(std::make_shared<CountingPreviews>(std::make_shared<Composition3DRendererPool>())) {}
    explicit DragHarness(std::shared_ptr<CountingPreviews> counting) : LiveHarness(counting), previews(counting) {}

    fs::path bundle(const std::string& name, double offsetX) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        CompositionProjectBundle::save(phoneDocument(offsetX), folder);
        // This is the file the document names as the phone's screen, so it has to be there before
        // the bundle is opened.
        EXPECT_TRUE(ImageFile::writePNG(testFrame(90, 196, 3), folder / "screen.png"));
        return folder;
    }
    // The extra second lets work that opening scheduled for later run now, so it does not end up
    // in the counts a test takes next.
    void open(const fs::path& folder) {
        model->open(folder);
        settle();
        advance(std::chrono::seconds(1));
    }
    // An edit reaches the picture by either way, a whole new preview or a new frame source for the
    // current one, so a test need not care which was chosen.
    int refreshes() const { return previews->rebuilds + previews->frameSources; }

    std::shared_ptr<CountingPreviews> previews;
};

TEST(LiveDeviceDrag, ADragRendersLiveFramesAndCommitsOnceAtItsEnd) {
    KLIPO_REQUIRE_GL(gl);
    DragHarness h;
    h.open(h.bundle("Phone.klipocomp", 0));
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    const CompositionSpec before = h.model->spec();
    const int refreshesBefore = h.refreshes();
    QSignalSpy specChanges(h.model.get(), &CompositionEditorModel::specChanged);

    h.model->beginDeviceDrag(0, 0);
    std::vector<std::shared_ptr<const Raster>> frames;
    // Each move is a total from where the drag began, not a step from the last one: as steps these
    // would add up to 0, but the drag ends at -80.
    for (double dx : {0.0, 80.0, -80.0}) {
        h.model->dragDeviceMove(dx, 0, 320, DeviceMoveAxis::x);
        // Settled after each move, so that each position has its own live frame before the next
        // one arrives.
        h.settle();
        ASSERT_NE(h.model->liveFrame(), nullptr) << dx;
        frames.push_back(h.model->liveFrame());
    }
    EXPECT_EQ(h.refreshes(), refreshesBefore) << "no frame source was made while dragging";
    EXPECT_EQ(h.model->spec(), before);
    EXPECT_EQ(specChanges.count(), 0);
    // A drag under way already counts as unsaved, though the spec is still the old one.
    EXPECT_TRUE(h.model->hasUnsavedChanges());
    for (const auto& frame : frames) {
        EXPECT_EQ(frame->width, 320);
        EXPECT_EQ(frame->height, 320);
    }
    // dx 80 at depth 0.5 in 320 points: 0.25 canvas heights, 80 pixels.
    const double rest = phoneColumn(*frames[0]);
    // The mean column follows the phone's tilted, lit outline and not its exact centre, hence the
    // wide tolerance.
    EXPECT_NEAR(phoneColumn(*frames[1]) - rest, 80, 12);
    EXPECT_NEAR(phoneColumn(*frames[2]) - rest, -80, 12);
    // With the variable set, the frames are also written out to be looked at; no check depends on
    // them.
    if (const char* folder = std::getenv("KLIPO_LOOK_DIR")) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            ImageFile::writePNG(*frames[i], fs::path(folder) / ("live-drag-" + std::to_string(i) + ".png"));
    }

    h.model->endDeviceDrag();
    EXPECT_EQ(specChanges.count(), 1);
    // The document changes as soon as the drag ends, but the refresh waits for the scheduler's
    // clock.
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_EQ(h.refreshes(), refreshesBefore + 1);
    const auto& keys = h.model->spec().scenes[0].layers[0].content.asDevice()->placement->track;
    ASSERT_EQ(keys.size(), 1u);
    // The last move decides: -80 / 320 = -0.25, written to the one keyframe there was instead of a
    // new one.
    EXPECT_NEAR(keys[0].offset.x, -0.25, 1e-12);
}

TEST(LiveDeviceDrag, OpeningAnotherBundleMidDragLeavesItUntouched) {
    KLIPO_REQUIRE_GL(gl);
    DragHarness h;
    h.open(h.bundle("Phone.klipocomp", 0));
    const fs::path other = h.bundle("Other.klipocomp", 0.2);
    h.model->beginDeviceDrag(0, 0);
    // Not settled, so whatever the move queued is still pending when the other bundle opens.
    h.model->dragDeviceMove(80, 0, 320, DeviceMoveAxis::free);
    h.open(other);
    ASSERT_EQ(h.model->errorMessage(), std::nullopt);
    const CompositionSpec opened = h.model->spec();
    EXPECT_EQ(h.model->liveFrame(), nullptr);

    // Ending the drag now must write nothing, and the second that follows gives a late commit the
    // chance to show. Had the move landed here, the offset of 0.2 would have shifted by 0.25.
    h.model->endDeviceDrag();
    h.scheduler->advance(std::chrono::seconds(1));
    h.settle();
    EXPECT_EQ(h.model->spec(), opened);
    EXPECT_EQ(h.model->spec().scenes[0].layers[0].content.asDevice()->placement->track[0].offset.x, 0.2);
}

}  // namespace
}  // namespace klipo
