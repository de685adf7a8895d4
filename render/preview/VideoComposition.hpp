#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/image/Raster.hpp"
#include "render/media/MediaTime.hpp"

namespace klipo {

// The frame-request machinery between a player and a custom video
// compositor: the player asks the compositor for every frame it shows, at
// the video composition's frame duration, in pixel buffers of the render
// size that it hands out through a render context.

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    bool contains(MediaTime t) const;
    bool operator==(const MediaTimeRange&) const = default;
};

// Seconds → comparable order of two media times of any timescales.
int compareMediaTimes(MediaTime a, MediaTime b);

// Hands out premultiplied BGRA buffers of the render size (a raster, whose
// pixels a QImage ARGB32_Premultiplied can wrap without a copy). Buffers come
// from a pool; at most `maxBuffers` are out at once, so a consumer that holds
// on to frames makes requests fail instead of memory grow.
class PreviewRenderContext {
public:
    PreviewRenderContext(int width, int height, int maxBuffers = 8);

    int width() const { return width_; }
    int height() const { return height_; }
    // A buffer whose contents are undefined, or null when all are out.
    std::shared_ptr<Raster> newPixelBuffer() const;
    int buffersInUse() const { return counter_->inUse.load(); }

private:
    struct Counter {
        std::atomic<int> inUse{0};
    };
    int width_;
    int height_;
    int maxBuffers_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::shared_ptr<Counter> counter_;
};

// One entry of a video composition's instruction list; the compositor finds
// its own kind of instruction in every request.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction() = default;
    virtual MediaTimeRange timeRange() const = 0;
    virtual bool enablePostProcessing() const = 0;
    // True: the player must ask for every frame, also where nothing seems to change.
    virtual bool containsTweening() const = 0;
    virtual std::vector<int> requiredSourceTrackIDs() const = 0;
    // 0: no pass-through track.
    virtual int passthroughTrackID() const = 0;
};

// One frame the player wants. Finished exactly once: with a composed frame
// or an error. A request dropped unfinished (its compositor gone, a queue
// torn down) reports itself abandoned, so the player never waits for it.
class VideoFrameRequest {
public:
    enum class Outcome { composed, failed, abandoned };
    struct Result {
        Outcome outcome = Outcome::abandoned;
        std::shared_ptr<Raster> frame;
        std::string error;
    };
    using Completion = std::function<void(Result)>;

    VideoFrameRequest(MediaTime compositionTime, std::shared_ptr<const VideoCompositionInstruction> instruction,
                      Completion completion);
    ~VideoFrameRequest();
    VideoFrameRequest(const VideoFrameRequest&) = delete;
    VideoFrameRequest& operator=(const VideoFrameRequest&) = delete;

    MediaTime compositionTime() const { return time_; }
    const std::shared_ptr<const VideoCompositionInstruction>& videoCompositionInstruction() const { return instruction_; }

    void finish(std::shared_ptr<Raster> composedFrame);
    void finish(const std::string& error);
    bool isFinished() const { return finished_.load(); }

private:
    void complete(Result r);

    MediaTime time_;
    std::shared_ptr<const VideoCompositionInstruction> instruction_;
    Completion completion_;
    std::atomic<bool> finished_{false};
};

class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;
    // The player hands over a new render context (first, and on a size change).
    virtual void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) = 0;
    // Called on the player's worker threads, possibly overlapping.
    virtual void startRequest(std::shared_ptr<VideoFrameRequest> request) = 0;
};

struct VideoComposition {
    // Makes the compositor; the player calls it once per item.
    std::function<std::shared_ptr<VideoCompositor>()> customVideoCompositor;
    int renderWidth = 0;
    int renderHeight = 0;
    MediaTime frameDuration{1, 30};
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;

    // The first instruction whose range holds `t`, else null.
    std::shared_ptr<const VideoCompositionInstruction> instructionAt(MediaTime t) const;
};

}  // namespace klipo
