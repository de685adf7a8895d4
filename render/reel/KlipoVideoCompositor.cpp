/*
 * Answers frame requests for a built reel by turning a composition time into the times its
 * instruction's renderer needs. A request first gets a buffer from the current render context,
 * then goes down the card path or the footage path according to its instruction type. Footage uses
 * two clocks: pre-cut seconds place the effects, raw seconds pick the recording's picture.
 * Separate locks guard the render context and the decoder, so swapping the context does not wait
 * for a decode.
 */
#include "render/reel/KlipoVideoCompositor.hpp"

#include <algorithm>
#include <cmath>

#include "render/media/SequentialClipReader.hpp"
#include "render/reel/CameraRenderer.hpp"

namespace klipo {

CameraInstruction::CameraInstruction(MediaTimeRange timeRange, int sourceTrackID, double compositionStart,
                                     double originalStart, double speed, MediaTime sourceStart,
                                     MediaTime sourceDuration, std::shared_ptr<const CameraRenderer> renderer)
    : timeRange_(timeRange),
      sourceTrackID_(sourceTrackID),
      compositionStart_(compositionStart),
      originalStart_(originalStart),
      speed_(speed),
      sourceStart_(sourceStart),
      sourceDuration_(sourceDuration),
      renderer_(std::move(renderer)) {}

// For a stretch starting at composition second 6 and pre-cut second 10 at speed 2, t = 7 gives 12.
double CameraInstruction::sourceSeconds(double t) const { return originalStart_ + (t - compositionStart_) * speed_; }

// Takes the scale from the durations laid on the track instead of the speed, so it follows their
// tick rounding. With 4 raw seconds from 12 spread over 2 s starting at 6, t = 7 gives 14. An
// empty range uses scale 1 to avoid dividing by zero.
double CameraInstruction::rawSeconds(double t) const {
    const double out = timeRange_.duration.seconds();
    const double scale = out > 0 ? sourceDuration_.seconds() / out : 1.0;
    return sourceStart_.seconds() + (t - timeRange_.start.seconds()) * scale;
}

CardInstruction::CardInstruction(MediaTimeRange timeRange, int sourceTrackID, double compositionStart,
                                 double durationSec, std::int64_t cardIndex,
                                 std::shared_ptr<const CameraRenderer> renderer)
    : timeRange_(timeRange),
      sourceTrackID_(sourceTrackID),
      compositionStart_(compositionStart),
      durationSec_(durationSec),
      cardIndex_(cardIndex),
      renderer_(std::move(renderer)) {}

double CardInstruction::localSeconds(double t) const {
    double local = t - compositionStart_;
    if (!(local > 0)) local = 0;  // NaN too
    return std::min(local, durationSec_);
}

ReelClipFrames::ReelClipFrames(std::filesystem::path rawVideo, std::shared_ptr<const std::atomic<bool>> scrubbing)
    : reader_(std::make_unique<SequentialClipReader>(std::move(rawVideo), 0.0, std::nullopt, true)),
      scrubbing_(std::move(scrubbing)) {}

// Defined here because the header only forward-declares SequentialClipReader, and unique_ptr needs
// the complete type to delete it.
ReelClipFrames::~ReelClipFrames() = default;

std::optional<Image> ReelClipFrames::frame(double rawSeconds) {
    PixelImage picture;
    {
        std::lock_guard guard(lock_);
        // The flag is read for each frame, so a switch takes effect at the next request; without a
        // flag, frames are exact.
        picture = reader_->frame(rawSeconds, scrubbing_ && scrubbing_->load());
    }
    if (!picture) return std::nullopt;
    return Image::fromRaster(std::move(picture));
}

KlipoVideoCompositor::KlipoVideoCompositor(std::shared_ptr<ReelSourceFrames> source) : source_(std::move(source)) {}

void KlipoVideoCompositor::renderContextChanged(std::shared_ptr<PreviewRenderContext> context) {
    std::lock_guard guard(renderContextLock_);
    renderContext_ = std::move(context);
}

void KlipoVideoCompositor::startRequest(std::shared_ptr<VideoFrameRequest> request) {
    std::shared_ptr<PreviewRenderContext> context;
    {
        // Copies the pointer under the lock, so the context stays alive for this request even if
        // it is replaced meanwhile.
        std::lock_guard guard(renderContextLock_);
        context = renderContext_;
    }
    std::shared_ptr<Raster> buffer = context ? context->newPixelBuffer() : nullptr;
    // Also covers a request that arrives before any render context has been set.
    if (!buffer) {
        request->finish(std::string("Render context pixel-buffer pool exhausted."));
        return;
    }
    const double t = request->compositionTime().seconds();
    const auto& instruction = request->videoCompositionInstruction();
    if (const auto* card = dynamic_cast<const CardInstruction*>(instruction.get())) {
        card->renderer()->renderCard(card->cardIndex(), card->localSeconds(t), *buffer);
        request->finish(std::move(buffer));
        return;
    }
    const auto* camera = dynamic_cast<const CameraInstruction*>(instruction.get());
    if (!camera) {
        request->finish(std::string("Missing CameraInstruction for frame request."));
        return;
    }
    const double s = camera->sourceSeconds(t);
    const auto& renderer = camera->renderer();
    // Asked for before the recording's own frame is decoded, giving the upcoming still a head
    // start.
    renderer->prefetchStills(s);
    std::optional<Image> frame = source_ ? source_->frame(camera->rawSeconds(t)) : std::nullopt;
    if (renderer->deviceSceneRenderer()) {
        // The callback runs after this method may have returned, so it holds the request, the
        // buffer and the renderer itself. A missing picture is passed on as none.
        renderer->deviceSceneFrameAsync(std::move(frame), s, t,
                                        [request, buffer, renderer](Image composed) {
                                            renderer->paint(composed, *buffer);
                                            request->finish(buffer);
                                        });
        return;
    }
    // Without a picture the frame still succeeds, showing the background instead of failing the
    // request.
    if (frame)
        renderer->render(*frame, s, t, *buffer);
    else
        renderer->renderBackgroundOnly(*buffer, s, t);
    request->finish(std::move(buffer));
}

}  // namespace klipo
