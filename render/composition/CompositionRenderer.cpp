#include "render/composition/CompositionRenderer.hpp"

#include <fmt/format.h>

#include <climits>
#include <future>
#include <system_error>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/HeldFiles.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/CompositionOutputLimits.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/media/FrameSequenceGIFEncoder.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {

// The frame on the thread its layers need.
Image frameOf(ResolvedComposition& resolved, double t) {
    if (!resolved.needsMainActorRender()) return resolved.frame(t);
    return resolved.renderOwner()->run([&resolved, t] { return resolved.frameAsync(t); });
}

// Where the encoder writes: a held hidden file beside the destination that
// replaces it only when complete and is removed on every other way out, or
// the caller's own held file itself.
class PendingOutput {
public:
    PendingOutput(const fs::path& destination, bool inPlace) : destination_(destination) {
        if (inPlace) return;
        refuseReadOnly(destination);
        temp_.emplace(HeldFile::beside(destination));
    }

    const fs::path& path() const { return temp_ ? temp_->path() : destination_; }
    void commit() {
        if (temp_) temp_->commitTo(destination_);
    }

private:
    fs::path destination_;
    std::optional<HeldFile> temp_;
};

}  // namespace

std::optional<CompositionFileFormat> compositionFileFormat(std::string_view raw) {
    if (raw == "video") return CompositionFileFormat::video;
    if (raw == "gif") return CompositionFileFormat::gif;
    return std::nullopt;
}

std::string_view rawValue(CompositionFileFormat format) {
    return format == CompositionFileFormat::gif ? "gif" : "video";
}

OutputContainer CompositionRenderer::outputContainer(OutputConfig::Container container) {
    return container == OutputConfig::Container::mov ? OutputContainer::mov : OutputContainer::mp4;
}

void CompositionRenderer::render(const Config& config, const Log& log, const Progress& onProgress,
                                 std::stop_token stop) {
    // Every frame draws a picture from the file as it was at the start: a
    // photo saved again meanwhile fails the export rather than showing in
    // its later frames only.
    ResolvedComposition resolved(config, nullptr, stop, PictureKeeper::process(),
                                 CompositionMedia::Versions::asStamped);
    const CompositionOutput& out = config.spec.output;
    const std::int64_t fps = out.fps;
    const double totalSec = resolved.timeline().totalSec();
    const std::int64_t frameCount = CompositionOutputLimits::frameCount(totalSec, fps);
    if (frameCount < 1) throw Failure("The composition is empty (0 frames).");
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    say(fmt::format("• {}×{} @ {}fps — {} scenes, {:.1f}s ({} frames)", out.widthPx, out.heightPx, fps,
                    config.spec.scenes.size(), totalSec, frameCount));

    const int W = int(out.widthPx), H = int(out.heightPx);
    PendingOutput pending(config.output, config.writeInPlace);
    std::unique_ptr<FrameSequenceEncoder> movie;
    std::unique_ptr<FrameSequenceGIFEncoder> gif;
    if (config.fileFormat == CompositionFileFormat::gif)
        gif = std::make_unique<FrameSequenceGIFEncoder>(pending.path(), W, H, int(fps),
                                                        int(std::min<std::int64_t>(frameCount, INT_MAX)));
    else
        movie = std::make_unique<FrameSequenceEncoder>(pending.path(), W, H, int(fps), config.videoCodec,
                                                       outputContainer(config.container), stop);

    // A movie lends where each strip of a frame is painted and converts and
    // encodes on a thread of its own, at most two parts behind (ProRes
    // takes each strip as it comes, the others whole frames): no copy of
    // the picture, no buffers of the export's own. A GIF frame is painted into
    // one of two buffers while the other is added. Frames whose layers draw
    // on the render owner (a 3D phone on the GL thread) are asked for one
    // ahead, so the owner draws frame i + 1 while this thread paints frame
    // i. Callbacks follow each frame's hand-over, on this thread.
    const ImageContext context = FrameSequenceEncoder::makeExportContext(W, H);
    std::vector<Raster> pixels;
    if (gif) {
        pixels.push_back(Raster::uninitialized(W, H, context.pool()));
        pixels.push_back(Raster::uninitialized(W, H, context.pool()));
    }
    const PixelRegion canvas{0, 0, W, H};
    const int strips = FrameSequenceEncoder::exportStrips(W, H);
    std::future<Image> drawing;
    std::future<void> adding;
    auto drawAhead = [&](std::int64_t i) {
        if (i >= frameCount || !resolved.needsMainActorRender()) return;
        drawing = resolved.renderOwner()->submit([&resolved, t = double(i) / double(fps)] { return resolved.frameAsync(t); });
    };
    auto frameAt = [&](std::int64_t i) { return drawing.valid() ? drawing.get() : resolved.frame(double(i) / double(fps)); };
    auto handedOver = [&](std::int64_t i) {
        if (onProgress && i % fps == 0) onProgress(double(i) / double(frameCount));
        if (i % (5 * fps) == 0) say(fmt::format("  …{}%", std::int64_t(double(i) / double(frameCount) * 100)));
    };
    // A frame still being drawn or added when the loop is left must end
    // before the composition, the encoder and the buffers go.
    struct Drain {
        std::future<Image>& drawing;
        std::future<void>& adding;
        ~Drain() {
            if (drawing.valid()) drawing.wait();
            if (adding.valid()) adding.wait();
        }
    } drain{drawing, adding};
    try {
        drawAhead(0);
        for (std::int64_t i = 0; i < frameCount; ++i) {
            if (stop.stop_requested()) throw Failure(std::string(cancelledMessage));
            const Image frame = frameAt(i);
            drawAhead(i + 1);
            if (movie) {
                context.renderInStrips(
                    frame, canvas, strips, [&movie](int top, int rows) { return movie->frameRows(top, rows); },
                    [&movie, i] { movie->appendFrameRows(i); });
            } else {
                Raster& buffer = pixels[std::size_t(i % 2)];
                context.renderInStrips(frame, canvas, buffer.view(), strips);
                if (adding.valid()) adding.get();
                adding = std::async(std::launch::async, [&gif, &buffer] { gif->addFrame(buffer.view()); });
            }
            handedOver(i);
        }
        if (adding.valid()) adding.get();

        if (movie) {
            movie->finish();
        } else {
            if (gif->written() < 1) throw Failure("No frames were rendered.");
            try {
                gif->finalize();
            } catch (const Failure&) {
                throw Failure("Could not finalize the GIF file.");
            }
        }
    } catch (const Failure&) {
        // What the stop cut short (a wait for the encoder, its flush) fails
        // as the stop itself.
        if (stop.stop_requested()) throw Failure(std::string(cancelledMessage));
        throw;
    }
    movie.reset();
    gif.reset();
    pending.commit();
    if (onProgress) onProgress(1.0);
    say(fmt::format("✓ Wrote {}", config.output.string()));
}

void CompositionRenderer::renderStill(const Config& config, double atSeconds, const fs::path& to) {
    ResolvedComposition resolved(config);
    const int W = int(config.spec.output.widthPx), H = int(config.spec.output.heightPx);
    const Image image = frameOf(resolved, atSeconds);
    const Raster pixels = FrameSequenceEncoder::makeExportContext(W, H).render(image, PixelRegion{0, 0, W, H});
    FrameSequenceEncoder::writeStill(pixels.view(), W, H, to);
}

std::optional<double> CompositionRenderer::globalTime(const CompositionSpec& spec, std::string_view sceneID,
                                                      double localSeconds) {
    const CompositionTimeline timeline(spec);
    for (std::size_t i = 0; i < spec.scenes.size(); ++i)
        if (spec.scenes[i].displayName(i) == sceneID) return timeline.globalTime(std::int64_t(i), localSeconds);
    return std::nullopt;
}

}  // namespace klipo
