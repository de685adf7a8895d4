/*
 * Turns the callback style of the video compositor into plain blocking calls. A time becomes a
 * request with the instruction that covers it, the compositor answers through a promise, and the
 * caller waits on its future. Frame indexes are mapped to times and take the same path.
 */
#include "render/reel/ReelFrameSource.hpp"

#include <cmath>
#include <future>

#include "core/support/Failure.hpp"
#include "core/support/TimeTicks.hpp"

namespace klipo {

ReelFrameSource::ReelFrameSource(const EffectsComposition::Built& built)
    : video_(built.videoComposition),
      compositor_(built.videoComposition->customVideoCompositor()),
      fps_(built.fps()),
      outputDuration_(built.outputDuration) {
    // Has to come before the first request: it tells the compositor the output size and how many
    // frames may be held.
    compositor_->renderContextChanged(
        std::make_shared<PreviewRenderContext>(video_->renderWidth, video_->renderHeight, maxFramesHeld));
}

std::shared_ptr<const Raster> ReelFrameSource::frameAt(double seconds) const {
    const MediaTime t = MediaTime::fromSeconds(seconds);
    auto result = std::make_shared<std::promise<VideoFrameRequest::Result>>();
    auto future = result->get_future();
    auto request = std::make_shared<VideoFrameRequest>(t, video_->instructionAt(t),
                                                       [result](VideoFrameRequest::Result r) { result->set_value(std::move(r)); });
    compositor_->startRequest(std::move(request));
    VideoFrameRequest::Result r = future.get();
    if (r.outcome == VideoFrameRequest::Outcome::composed && r.frame) return r.frame;
    throw Failure(r.error.empty() ? "The frame could not be drawn." : r.error);
}

std::shared_ptr<const Raster> ReelFrameSource::frame(std::int64_t index) const {
    // Rational, so frame i lands on its own media time at any rate.
    return frameAt(double(index) / double(fps_));
}

std::int64_t ReelFrameSource::frameCount() const {
    // 2.5 s at 30 fps gives 75 frames; an empty reel still gives one.
    return std::max<std::int64_t>(1, checkedTicks(outputDuration_ * fps_));
}

}  // namespace klipo
