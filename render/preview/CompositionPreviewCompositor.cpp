/*
 * Answers the player's frame requests by drawing from the frame source instead of the decoded
 * video. A request gets a buffer from the current render context and the box from its instruction,
 * then takes one of two paths. Where the source allows it, the frame is built and painted at once
 * on the calling thread; otherwise the box builds it asynchronously and the painting goes through
 * the box's paint queue. The request is finished after its buffer has been painted, or with a
 * message when the buffer or the instruction is lacking.
 */
#include "render/preview/CompositionPreviewCompositor.hpp"

#include <fmt/format.h>

#include "render/image/ImageGeometry.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/ScrubLog.hpp"

namespace klipo {

CompositionPreviewInstruction::CompositionPreviewInstruction(MediaTimeRange timeRange, int sourceTrackID,
                                                             std::shared_ptr<FrameSourceBox> box)
    : timeRange_(timeRange), sourceTrackID_(sourceTrackID), box_(std::move(box)) {}

CompositionPreviewCompositor::CompositionPreviewCompositor() : context_(FrameSequenceEncoder::makeContext()) {}

CompositionPreviewCompositor::CompositionPreviewCompositor(ImageContext context) : context_(std::move(context)) {}

void CompositionPreviewCompositor::renderContextChanged(std::shared_ptr<PreviewRenderContext> context) {
    // startRequest copies this pointer under the same lock, so a request already under way keeps
    // the context it began with.
    std::lock_guard guard(renderContextLock_);
    renderContext_ = std::move(context);
}

void CompositionPreviewCompositor::paint(const Image& frame, Raster& buffer, const ImageContext& context) {
    const int w = buffer.width, h = buffer.height;
    Image image = frame;
    ImageRect extent = image.extent();
    // An empty extent would divide by zero and an infinite one has no usable width, so both go
    // unscaled. Otherwise one factor serves both directions: a 1920 × 1080 frame in a 960 wide
    // buffer gets k = 0.5 and becomes 960 × 540.
    if (extent.width() > 0 && !extent.isInfinite() && extent.width() != double(w)) {
        double k = double(w) / extent.width();
        image = image.transformed(ImageTransform::affine(k, 0, 0, k, 0, 0));
    }
    PixelRegion region{0, 0, w, h};
    context.render(image.cropped(region.rect()), region, buffer.view());
}

void CompositionPreviewCompositor::startRequest(std::shared_ptr<VideoFrameRequest> request) {
    std::shared_ptr<PreviewRenderContext> renderContext;
    {
        std::lock_guard guard(renderContextLock_);
        renderContext = renderContext_;
    }
    // A request that arrives before any context was set ends the same way as one that finds no
    // free buffer.
    std::shared_ptr<Raster> buffer = renderContext ? renderContext->newPixelBuffer() : nullptr;
    if (!buffer) return request->finish("Render context pixel-buffer pool exhausted.");
    auto instruction = std::dynamic_pointer_cast<const CompositionPreviewInstruction>(
        request->videoCompositionInstruction());
    if (!instruction) return request->finish("Missing CompositionPreviewInstruction for frame request.");

    const double t = request->compositionTime().seconds();
    const std::shared_ptr<FrameSourceBox>& box = instruction->box();
    // The source can be swapped between this test and the build. render() tests again and returns
    // nothing if the new source needs the render owner, and the request then falls through to the
    // asynchronous path.
    if (!box->needsMainActorRender()) {
        if (std::optional<Image> image = box->render(t)) {
            auto started = box->clock().now();
            paint(*image, *buffer, context_);
            long long ms = wholeMilliseconds(started, box->clock().now());
            if (ms >= 41) ScrubLog::info("preview", fmt::format("paint2D t={:.2f} paint={}ms", t, ms));
            return request->finish(std::move(buffer));
        }
    }
    // The callback holds the box, request and buffer, and its own copy of the context, so it does
    // not depend on this compositor still existing. Painting is queued separately so that the
    // render owner can go on to the next build.
    box->renderAsync(t, [box, request, buffer, context = context_](Image image) {
        box->enqueuePaint([image = std::move(image), request, buffer, context] {
            paint(image, *buffer, context);
            request->finish(buffer);
        });
    });
}

}  // namespace klipo
