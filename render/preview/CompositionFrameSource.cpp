/*
 * Resolves a composition spec into something the preview can draw single frames from, and records
 * its length, frame rate and size. The constructor turns the spec into a renderer config, builds a
 * drawer around the resolved composition, and hands it the composition of the source being
 * replaced, if there is one. Frames are then drawn either directly on the caller's thread or as a
 * job posted to the composition's render owner, with cancellation checked on both sides of the
 * queue.
 */
#include "render/preview/CompositionFrameSource.hpp"

#include <algorithm>
#include <limits>

#include "render/composition/Composition3D.hpp"
#include "render/composition/ResolvedComposition.hpp"

namespace klipo {

namespace {

// The resolved composition as the box draws it. Frames of 3D layers are
// built on the composition's render owner (the GL thread) and handed back
// from there.
class ResolvedDrawer final : public PreviewFrameDrawer {
public:
    ResolvedDrawer(const CompositionRenderer::Config& config, ResolvedComposition* previous, std::stop_token stop)
        : resolved_(std::make_shared<ResolvedComposition>(config, previous, std::move(stop))) {}

    bool needsMainActorRender() const override { return resolved_->needsMainActorRender(); }
    Image frame(double t) override { return resolved_->frame(t); }
    void frameAsync(double t, std::function<void(Image)> done, std::stop_token stop) override {
        if (stop.stop_requested()) return;
        const auto& owner = resolved_->renderOwner();
        // Without a render owner the frame is drawn here, and `done` runs on the caller's thread
        // before this returns.
        if (!owner) return done(resolved_->frameAsync(t));
        // The job holds the composition itself, not this drawer, so it stays valid if the drawer
        // is replaced and destroyed while the job is queued.
        owner->post([resolved = resolved_, t, done = std::move(done), stop = std::move(stop)] {
            // Checked again because the stop may have been requested while the job waited its
            // turn.
            if (!stop.stop_requested()) done(resolved->frameAsync(t));
        });
    }
    void setScrubQuality(bool on) override { resolved_->setScrubQuality(on); }
    void lookAgainAtPictures() override { resolved_->lookAgainAtPictures(); }

    const ResolvedComposition& composition() const { return *resolved_; }
    ResolvedComposition& composition() { return *resolved_; }

private:
    // Shared with the jobs `frameAsync` posts, so the last of them may be what releases the
    // composition.
    std::shared_ptr<ResolvedComposition> resolved_;
};

CompositionRenderer::Config frameJob(const CompositionSpec& spec, const std::optional<std::filesystem::path>& assetRoot,
                                     std::shared_ptr<Composition3DRendererPool> rendererPool,
                                     std::shared_ptr<const Device3DLayerFactory> device3D) {
    CompositionRenderer::Config config;
    config.spec = spec;
    config.output = "/dev/null";  // a frame source only draws
    config.assetRoot = assetRoot;
    config.rendererPool = std::move(rendererPool);
    config.fileFormat = CompositionFileFormat::video;
    config.videoCodec = CompositionVideoCodec::h264;
    config.container = OutputConfig::Container::mp4;
    config.device3D = std::move(device3D);
    return config;
}

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647 and not a negative rate.
int clampedInt(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

CompositionFrameSource::CompositionFrameSource(const CompositionSpec& spec,
                                               const std::optional<std::filesystem::path>& assetRoot,
                                               std::shared_ptr<Composition3DRendererPool> rendererPool,
                                               std::shared_ptr<const Device3DLayerFactory> device3D,
                                               const CompositionFrameSource* previous, std::stop_token stop) {
    // The cast yields null when the previous source was built around another kind of drawer; this
    // one is then resolved from scratch, just as without a previous source.
    auto* before = previous ? dynamic_cast<ResolvedDrawer*>(previous->resolved().get()) : nullptr;
    auto drawer = std::make_shared<ResolvedDrawer>(frameJob(spec, assetRoot, std::move(rendererPool), std::move(device3D)),
                                                   before ? &before->composition() : nullptr, std::move(stop));
    // Kept as the concrete type until here, since `composition()` is not part of the
    // `PreviewFrameDrawer` interface.
    const ResolvedComposition& resolved = drawer->composition();
    // Length, rate and size are read from the resolved composition, not from the `spec` argument,
    // so they describe what is actually drawn.
    totalSec_ = resolved.timeline().totalSec();
    // The limits were checked while resolving, so these fit.
    fps_ = clampedInt(resolved.spec().output.fps);
    size_ = Size{double(resolved.spec().output.widthPx), double(resolved.spec().output.heightPx)};
    // Moved last: `drawer` is null afterwards, though the composition `resolved` refers to lives
    // on in the member.
    resolved_ = std::move(drawer);
}

// Takes a ready drawer and stores the numbers as given, so the caller has to pass ones that match
// what it draws.
CompositionFrameSource::CompositionFrameSource(std::shared_ptr<PreviewFrameDrawer> resolved, double totalSec, int fps,
                                               Size size)
    : resolved_(std::move(resolved)), totalSec_(totalSec), fps_(fps), size_(size) {}

}  // namespace klipo
