#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "render/image/Image.hpp"
#include "render/preview/VideoComposition.hpp"

namespace klipo {

class CameraRenderer;
class SequentialClipReader;

// A stretch of recording footage in a reel. Besides the pre-cut mapping the
// renderer needs, it keeps the track's mapping of the stretch onto the
// recording: `sourceDuration` of raw seconds from `sourceStart`, scaled onto
// the time range.
class CameraInstruction final : public VideoCompositionInstruction {
public:
    CameraInstruction(MediaTimeRange timeRange, int sourceTrackID, double compositionStart, double originalStart,
                      double speed, MediaTime sourceStart, MediaTime sourceDuration,
                      std::shared_ptr<const CameraRenderer> renderer);

    MediaTimeRange timeRange() const override { return timeRange_; }
    bool enablePostProcessing() const override { return true; }
    bool containsTweening() const override { return true; }
    std::vector<int> requiredSourceTrackIDs() const override { return {sourceTrackID_}; }
    int passthroughTrackID() const override { return 0; }

    int sourceTrackID() const { return sourceTrackID_; }
    double compositionStart() const { return compositionStart_; }
    double originalStart() const { return originalStart_; }
    double speed() const { return speed_; }
    const std::shared_ptr<const CameraRenderer>& renderer() const { return renderer_; }

    // Pre-cut seconds at a composition time; not held to the range.
    double sourceSeconds(double compositionSeconds) const;
    // Seconds of the recording the track shows at a composition time.
    double rawSeconds(double compositionSeconds) const;
    MediaTime sourceStart() const { return sourceStart_; }
    MediaTime sourceDuration() const { return sourceDuration_; }

private:
    MediaTimeRange timeRange_;
    int sourceTrackID_;
    double compositionStart_;
    double originalStart_;
    double speed_;
    MediaTime sourceStart_;
    MediaTime sourceDuration_;
    std::shared_ptr<const CameraRenderer> renderer_;
};

// A title card's stretch of a reel.
class CardInstruction final : public VideoCompositionInstruction {
public:
    CardInstruction(MediaTimeRange timeRange, int sourceTrackID, double compositionStart, double durationSec,
                    std::int64_t cardIndex, std::shared_ptr<const CameraRenderer> renderer);

    MediaTimeRange timeRange() const override { return timeRange_; }
    bool enablePostProcessing() const override { return true; }
    bool containsTweening() const override { return true; }
    std::vector<int> requiredSourceTrackIDs() const override { return {sourceTrackID_}; }
    int passthroughTrackID() const override { return 0; }

    double compositionStart() const { return compositionStart_; }
    double durationSec() const { return durationSec_; }
    std::int64_t cardIndex() const { return cardIndex_; }
    const std::shared_ptr<const CameraRenderer>& renderer() const { return renderer_; }
    // Seconds into the card, held to 0…durationSec (a non-number is 0).
    double localSeconds(double compositionSeconds) const;

private:
    MediaTimeRange timeRange_;
    int sourceTrackID_;
    double compositionStart_;
    double durationSec_;
    std::int64_t cardIndex_;
    std::shared_ptr<const CameraRenderer> renderer_;
};

// The recording's pictures for camera requests.
class ReelSourceFrames {
public:
    virtual ~ReelSourceFrames() = default;
    // The picture the recording shows at `rawSeconds`; none when it has none.
    virtual std::optional<Image> frame(double rawSeconds) = 0;
};

// Reads a recording front to back: exact frames, or, while `scrubbing` is
// on, the key frame at or before the time. One decoder, used by one request
// at a time.
class ReelClipFrames final : public ReelSourceFrames {
public:
    explicit ReelClipFrames(std::filesystem::path rawVideo,
                            std::shared_ptr<const std::atomic<bool>> scrubbing = nullptr);
    ~ReelClipFrames() override;
    std::optional<Image> frame(double rawSeconds) override;

private:
    std::mutex lock_;
    std::unique_ptr<SequentialClipReader> reader_;  // lock_
    std::shared_ptr<const std::atomic<bool>> scrubbing_;
};

// Draws every frame a player or an exporter asks of a built reel through the
// instruction's renderer: cards and flat footage on the requesting thread,
// footage with a 3D phone on the 3D thread, which finishes the request
// later, in request order.
class KlipoVideoCompositor final : public VideoCompositor {
public:
    explicit KlipoVideoCompositor(std::shared_ptr<ReelSourceFrames> source);

    void renderContextChanged(std::shared_ptr<PreviewRenderContext> context) override;
    void startRequest(std::shared_ptr<VideoFrameRequest> request) override;

private:
    std::mutex renderContextLock_;
    std::shared_ptr<PreviewRenderContext> renderContext_;  // renderContextLock_
    std::shared_ptr<ReelSourceFrames> source_;
};

}  // namespace klipo
