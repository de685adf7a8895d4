/*
 * Lets the preview draw from a resolved composition by forwarding each drawer call to it, and
 * builds the frame source that wraps such a drawer.
 */
#include "render/preview/ResolvedFrameDrawer.hpp"

#include "render/composition/ResolvedComposition.hpp"

namespace klipo {

ResolvedFrameDrawer::ResolvedFrameDrawer(std::shared_ptr<ResolvedComposition> resolved)
    : resolved_(std::move(resolved)) {}

bool ResolvedFrameDrawer::needsMainActorRender() const { return resolved_->needsMainActorRender(); }

Image ResolvedFrameDrawer::frame(double t) { return resolved_->frame(t); }

// `done` runs before this returns, on the calling thread.
void ResolvedFrameDrawer::frameAsync(double t, std::function<void(Image)> done) { done(resolved_->frameAsync(t)); }

void ResolvedFrameDrawer::setScrubQuality(bool on) { resolved_->setScrubQuality(on); }

std::shared_ptr<const CompositionFrameSource> ResolvedFrameDrawer::source(const CompositionRenderer::Config& config) {
    auto resolved = std::make_shared<ResolvedComposition>(config);
    // Read before `resolved` is moved into the drawer: the arguments below are evaluated in no
    // fixed order, so none of them may go through `resolved`.
    const double total = resolved->timeline().totalSec();
    const auto& output = resolved->spec().output;
    const CompositionFrameSource::Size size{resolved->bounds().width(), resolved->bounds().height()};
    return std::make_shared<CompositionFrameSource>(std::make_shared<ResolvedFrameDrawer>(std::move(resolved)), total,
                                                    int(output.fps), size);
}

}  // namespace klipo
