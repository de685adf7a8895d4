#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "render/image/Raster.hpp"

namespace klipo {

// A decoded picture, shared and immutable once handed out; the image engine
// takes it as it is (`Image::fromRaster`).
using PixelImage = std::shared_ptr<const Raster>;

// Frames of one clip window (a file, a trim start, an optional trim end) on
// demand. Export asks in increasing time and gets every frame exact by plain
// forward decoding; the preview scrubs with `approximate` and gets the key
// frame at or before the time, with at most 30 frames decoded per request.
// A request never fails: it gives an image or nothing. One owner, one thread
// at a time; no locks.
class SequentialClipReader {
public:
    SequentialClipReader(std::filesystem::path url, double trimStartSec, std::optional<double> trimEndSec,
                         bool holdLastFrame);
    ~SequentialClipReader();
    SequentialClipReader(const SequentialClipReader&) = delete;
    SequentialClipReader& operator=(const SequentialClipReader&) = delete;

    // `clipSeconds` is measured from the trim start; negative or not a number
    // counts as 0. Nothing when the file cannot be opened, at or past the
    // window end without `holdLastFrame`, or when nothing was decoded.
    PixelImage frame(double clipSeconds, bool approximate);

    // What the reader has done so far, for tests and timing lines.
    struct Counters {
        int sequentialOpens = 0;     // attempts to open the sequential decoder
        int decodedFrames = 0;       // frames taken from the sequential decoder
        int randomAccessDecodes = 0; // key frames decoded while scrubbing
        int sampleMapBuilds = 0;     // packet scans of the whole track
    };
    const Counters& counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every frame of a window of a file, in presentation order, each with its
// own time: the frame showing at the window's start (at time 0), then every
// later frame before the window's end. For copying a variable-rate
// recording without resampling it. One owner, one thread at a time.
class ClipFrameSequence {
public:
    struct Frame {
        PixelImage picture;
        double seconds = 0;  // from the window's start
    };

    // Throws Failure when the file has no video track or cannot be opened.
    ClipFrameSequence(const std::filesystem::path& url, double startSec, double endSec);
    ~ClipFrameSequence();
    ClipFrameSequence(const ClipFrameSequence&) = delete;
    ClipFrameSequence& operator=(const ClipFrameSequence&) = delete;

    // None after the last frame, or when a picture cannot be converted.
    std::optional<Frame> next();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace klipo
