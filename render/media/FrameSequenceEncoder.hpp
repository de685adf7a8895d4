#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "render/image/ImageContext.hpp"
#include "render/media/VideoCodec.hpp"

namespace klipo {

class VideoWriter;

// Writes a movie from premultiplied BGRA frames: H.264 (High profile) and
// HEVC at half a bit per pixel per frame, ProRes 422 HQ and ProRes 4444 (with
// alpha), all tagged BT.709. ProRes always goes into QuickTime, whatever the
// container says. Frame i is presented at i × (600 ÷ fps) / 600 s.
class FrameSequenceEncoder {
public:
    // Throws Failure: "Writer rejected the video input.", "Writer failed to
    // start: …", or, for H.264/HEVC at an odd size, a sentence naming it.
    // Once `stop` is requested the movie is thrown away: the calls fail
    // ("Composition write failed: stopped.") without waiting for the encoder.
    FrameSequenceEncoder(const std::filesystem::path& output, int width, int height, int fps,
                         CompositionVideoCodec codec, OutputContainer container, std::stop_token stop = {});
    ~FrameSequenceEncoder();

    // Converts and encodes one frame; throws "Composition write failed: …"
    // once the encoder or the file has failed, so a broken writer never stalls.
    void append(ConstRasterView frame, std::int64_t frameIndex);
    // Where to paint rows top… top + rows − 1 of the next frame (canvas
    // rows, top first), and handing them over, the frame's last as frame
    // `frameIndex`: no copy of the picture. A frame's parts come in order
    // from row 0 (VideoWriter::frameRows). Throw as `append`.
    RasterView frameRows(int top, int rows);
    void appendFrameRows(std::int64_t frameIndex);
    // Ends the file; throws "Composition write failed: …".
    void finish();

    // The context every painter of frames renders through: sRGB, one band
    // thread per processor it may use, keeping a few frames' worth of
    // buffers and pixels. Keep it for a whole render job; each new context
    // starts its own threads.
    static ImageContext makeContext() { return ImageContext(); }
    // The same for an export's width × height frames, painted while the
    // encoder works on the ones before: a third of the processors, at least
    // two, as the encoder's threads want the rest at the same time, and an
    // export's budget (ImageContextBudget::forExport).
    static ImageContext makeExportContext(int width, int height);
    // The strips an export paints each width × height frame in
    // (ImageContext::renderInStrips), so that what a frame needs in between
    // is a strip's worth rather than a frame's.
    static int exportStrips(int width, int height);

    // Writes `frame` cut to (0, 0, width, height) from the canvas origin
    // (bottom-left) as an 8-bit RGBA PNG. Throws "Could not encode the still
    // frame." or the file system's error.
    static void writeStill(ConstRasterView frame, int width, int height, const std::filesystem::path& url);

    // Integer part of width × height × max(fps, 1) × 0.5 bits per second.
    static std::int64_t averageBitRate(int width, int height, int fps);
    // 600 ÷ fps, integer division (a rate below 1 counts as 1).
    static std::int64_t timeValuePerFrame(int fps);

    std::int64_t timeValuePerFrame() const { return timeValuePerFrame_; }
    // True when the file is QuickTime (ProRes, or container mov).
    bool writesQuickTime() const { return quickTime_; }

private:
    std::unique_ptr<VideoWriter> writer_;
    std::int64_t timeValuePerFrame_ = 20;
    bool quickTime_ = false;
};

}  // namespace klipo
