#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "render/image/Raster.hpp"

namespace klipo {

// An animated GIF that loops forever, one local palette per frame (built from
// that frame's own colours), frames added in order. Delays are whole
// centiseconds: frame i starts at round(i × 100 ÷ fps) cs, so the rounding
// never accumulates, and no delay is shorter than 2 cs because players slow
// shorter ones to 10 cs.
class FrameSequenceGIFEncoder {
public:
    // Throws "Could not create the GIF encoder." when the file or the palette
    // pipeline cannot be set up. `frameCount` is informative only.
    FrameSequenceGIFEncoder(const std::filesystem::path& output, int width, int height, int fps, int frameCount);
    ~FrameSequenceGIFEncoder();

    // The delay of every frame in seconds: 1 ÷ max(fps, 1).
    double delaySeconds() const { return delaySeconds_; }
    // Frames added so far.
    int written() const { return written_; }

    // Quantises and writes one frame (cut to the canvas as the movie encoder
    // does); throws "Could not add a frame to the GIF: …".
    void addFrame(ConstRasterView frame);
    // Ends the file; throws "Could not finish the GIF: …".
    void finalize();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double delaySeconds_ = 1.0;
    int written_ = 0;
};

}  // namespace klipo
