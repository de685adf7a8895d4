#pragma once

#include <cstdint>
#include <memory>

#include "render/image/Raster.hpp"
#include "render/preview/VideoComposition.hpp"
#include "render/reel/EffectsComposition.hpp"

namespace klipo {

// Single frames of a built reel, drawn through its video composition and
// compositor exactly as a player would show them, at the reel's output size
// as premultiplied BGRA. A reel with a 3D phone draws on the 3D thread; the
// calls here wait for it, so never call them there. Any thread may ask; the
// recording is decoded front to back, so asking in increasing time is
// fastest.
class ReelFrameSource {
public:
    // Frames a caller may hold at once before a request fails.
    static constexpr int maxFramesHeld = 6;

    explicit ReelFrameSource(const EffectsComposition::Built& built);

    // The frame at `compositionSeconds`. Throws Failure with the
    // compositor's sentence when the frame cannot be drawn.
    std::shared_ptr<const Raster> frameAt(double compositionSeconds) const;
    // Frame i of the sequence: i ÷ fps seconds.
    std::shared_ptr<const Raster> frame(std::int64_t index) const;

    int fps() const { return fps_; }
    double outputDuration() const { return outputDuration_; }
    // Frames the reel holds: its duration × fps rounded, at least 1.
    std::int64_t frameCount() const;

private:
    std::shared_ptr<const VideoComposition> video_;
    std::shared_ptr<VideoCompositor> compositor_;
    int fps_;
    double outputDuration_;
};

}  // namespace klipo
