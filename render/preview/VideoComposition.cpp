/*
 * Carries a frame request from player to compositor and back. A time picks its instruction, the
 * render context lends a buffer if one is free, and the request reports a single result. Ranges
 * are compared in integers, so neighbouring ranges neither overlap nor leave a gap through
 * rounding.
 */
#include "render/preview/VideoComposition.hpp"

#include <algorithm>

namespace klipo {

int compareMediaTimes(MediaTime a, MediaTime b) {
    // Cross products of values within ±2^61 and 32-bit timescales fit 128 bits.
    __int128 l = static_cast<__int128>(a.value) * b.timescale;
    __int128 r = static_cast<__int128>(b.value) * a.timescale;
    if (a.timescale < 0) l = -l;
    if (b.timescale < 0) r = -r;
    return l < r ? -1 : (l > r ? 1 : 0);
}

bool MediaTimeRange::contains(MediaTime t) const {
    // t < start + duration, over the product of the two timescales
    __int128 endNum = static_cast<__int128>(start.value) * duration.timescale +
                      static_cast<__int128>(duration.value) * start.timescale;
    // The end stays a fraction: start 1/2 and duration 1/3 give 5 over 6, and t = 5/6 gives 30 <
    // 30, so the end itself is outside.
    __int128 endDen = static_cast<__int128>(start.timescale) * duration.timescale;
    if (compareMediaTimes(t, start) < 0) return false;
    __int128 lhs = static_cast<__int128>(t.value) * endDen;
    __int128 rhs = endNum * t.timescale;
    return lhs < rhs;
}

// The pool's size is worked out from the clamped members, so they must stay declared before
// `pool_`.
PreviewRenderContext::PreviewRenderContext(int width, int height, int maxBuffers)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      maxBuffers_(std::max(maxBuffers, 1)),
      pool_(std::make_shared<PixelBufferPool>(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4 *
                                              static_cast<size_t>(maxBuffers_))),
      counter_(std::make_shared<Counter>()) {}

std::shared_ptr<Raster> PreviewRenderContext::newPixelBuffer() const {
    int inUse = counter_->inUse.load();
    do {
        // A failed exchange reloads `inUse`, so the limit is checked again before each new try.
        if (inUse >= maxBuffers_) return nullptr;
    } while (!counter_->inUse.compare_exchange_weak(inUse, inUse + 1));
    auto* raster = new Raster(Raster::uninitialized(width_, height_, pool_));
    // The deleter shares the counter, so a buffer may outlive the context that made it.
    return std::shared_ptr<Raster>(raster, [counter = counter_](Raster* r) {
        delete r;
        counter->inUse.fetch_sub(1);
    });
}

VideoFrameRequest::VideoFrameRequest(MediaTime compositionTime,
                                     std::shared_ptr<const VideoCompositionInstruction> instruction,
                                     Completion completion)
    : time_(compositionTime), instruction_(std::move(instruction)), completion_(std::move(completion)) {}

VideoFrameRequest::~VideoFrameRequest() { complete(Result{}); }

void VideoFrameRequest::complete(Result r) {
    // The exchange lets one caller through when several finish at once, and turns the destructor's
    // call into nothing after a normal finish.
    if (finished_.exchange(true)) return;
    // Only the first finisher gets here; the completion's captures go with it.
    auto completion = std::move(completion_);
    if (completion) completion(std::move(r));
}

void VideoFrameRequest::finish(std::shared_ptr<Raster> composedFrame) {
    complete({Outcome::composed, std::move(composedFrame), {}});
}

void VideoFrameRequest::finish(const std::string& error) { complete({Outcome::failed, nullptr, error}); }

std::shared_ptr<const VideoCompositionInstruction> VideoComposition::instructionAt(MediaTime t) const {
    for (const auto& i : instructions)
        if (i && i->timeRange().contains(t)) return i;
    return nullptr;
}

}  // namespace klipo
