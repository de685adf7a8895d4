/*
 * Turns premultiplied BGRA frames into a movie through a VideoWriter, and writes single frames as
 * PNG stills on a separate path that needs no encoder object. The constructor derives the codec
 * settings, checks the size, then starts the writer. After that, frames arrive whole or as rows
 * painted straight into the writer's memory, and finish() ends the file. Both routes turn a frame
 * index into a time with the same step, fixed at construction. Error texts returned by the writer
 * become Failure exceptions here.
 */
#include "render/media/FrameSequenceEncoder.hpp"

#include <png.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "render/media/FFmpegCommon.hpp"
#include "render/media/VideoWriter.hpp"

namespace klipo {

namespace fs = std::filesystem;

// Computed in double, so the product cannot overflow an int. 1920 × 1080 at 30 fps gives
// 31,104,000 bits per second.
std::int64_t FrameSequenceEncoder::averageBitRate(int width, int height, int fps) {
    double bits = double(width) * double(height) * double(std::max(fps, 1)) * 0.5;
    return std::int64_t(bits);
}

// Counts ticks of the 600 timescale set in the constructor, and the two must agree: 30 fps gives
// 20 ticks, 24 fps gives 25.
std::int64_t FrameSequenceEncoder::timeValuePerFrame(int fps) { return 600 / std::max(fps, 1); }

int FrameSequenceEncoder::exportStrips(int width, int height) {
    // Smaller strips cost more in setting up each than they save.
    constexpr std::int64_t kStripPixels = 1920 * 270;
    // 1920 × 1080 gives 4 strips and 3840 × 2160 gives 16; a 640 × 360 frame divides to 0 and is
    // raised to 1.
    return int(std::max<std::int64_t>(std::int64_t(width) * height / kStripPixels, 1));
}

ImageContext FrameSequenceEncoder::makeExportContext(int width, int height) {
    // More band threads than this only wait for cores the encoder holds: a
    // band that loses its core holds up the whole kernel.
    const int processors = usableProcessors();
    // 12 processors give 4 threads and 4 give 2; the outer min keeps a single processor at 1.
    const int threads = std::min(processors, std::max(2, (processors + 1) / 3));
    return ImageContext(threads, ImageContextBudget::forExport(width, height, exportStrips(width, height)));
}

FrameSequenceEncoder::FrameSequenceEncoder(const fs::path& output, int width, int height, int fps,
                                           CompositionVideoCodec codec, OutputContainer container,
                                           std::stop_token stop) {
    std::error_code ignored;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ignored);
    makeWayForWriter(output);

    bool proRes = codec == CompositionVideoCodec::proRes422HQ || codec == CompositionVideoCodec::proRes4444;
    quickTime_ = proRes || container == OutputContainer::mov;
    timeValuePerFrame_ = timeValuePerFrame(fps);

    VideoWriter::Settings s;
    s.codec = codec;
    s.muxer = quickTime_ ? "mov" : "mp4";
    s.width = width;
    s.height = height;
    s.fps = std::max(fps, 1);
    s.timescale = 600;
    s.bt709 = true;
    // ProRes gets no target rate, so the field keeps its default from Settings.
    if (!proRes) s.averageBitRate = averageBitRate(width, height, fps);
    s.highProfile = codec == CompositionVideoCodec::h264;
    s.stop = std::move(stop);
    // Checked before the writer exists, so a refused size never reaches the encoder.
    if (auto odd = evenSizeProblem(codec, width, height)) throw Failure(*odd + ".");

    writer_ = std::make_unique<VideoWriter>(output);
    if (writer_->addInput(s)) throw Failure("Writer rejected the video input.");
    if (auto e = writer_->start()) throw Failure("Writer failed to start: " + *e + ".");
}

// Defined here because the header only forward-declares VideoWriter, and unique_ptr needs the
// complete type to delete it.
FrameSequenceEncoder::~FrameSequenceEncoder() = default;

void FrameSequenceEncoder::append(ConstRasterView frame, std::int64_t frameIndex) {
    if (auto e = writer_->append(frame, frameIndex * timeValuePerFrame_))
        throw Failure("Composition write failed: " + *e + ".");
}

RasterView FrameSequenceEncoder::frameRows(int top, int rows) {
    RasterView into;
    if (auto e = writer_->frameRows(top, rows, into)) throw Failure("Composition write failed: " + *e + ".");
    return into;
}

void FrameSequenceEncoder::appendFrameRows(std::int64_t frameIndex) {
    if (auto e = writer_->appendFrameRows(frameIndex * timeValuePerFrame_))
        throw Failure("Composition write failed: " + *e + ".");
}

void FrameSequenceEncoder::finish() {
    if (auto e = writer_->finish()) throw Failure("Composition write failed: " + *e + ".");
}

void FrameSequenceEncoder::writeStill(ConstRasterView frame, int width, int height, const fs::path& url) {
    std::error_code ignored;
    if (url.has_parent_path()) fs::create_directories(url.parent_path(), ignored);
    if (!frame.isValid() || width <= 0 || height <= 0) throw Failure("Could not encode the still frame.");

    // Cut from the canvas origin (bottom-left): the raster's bottom rows.
    int w = std::min(width, frame.width), h = std::min(height, frame.height);
    // Rows are packed without padding, so the stride passed to libpng below must stay w × 4. A
    // frame smaller than the requested size yields a smaller picture, not a padded one.
    std::vector<std::uint8_t> rows(std::size_t(w) * 4 * std::size_t(h));
    for (int y = 0; y < h; ++y)
        ff::unpremultiplyRow(frame.row(frame.height - h + y), rows.data() + std::size_t(y) * w * 4, w);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first pass only measures the encoded size; the second fills the buffer and sets size to
    // the bytes written, which is the length saved below.
    if (!png_image_write_get_memory_size(image, size, 0, rows.data(), w * 4, nullptr))
        throw Failure("Could not encode the still frame.");
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rows.data(), w * 4, nullptr))
        throw Failure("Could not encode the still frame.");

    // A failed write leaves the old still in place rather than half a new one.
    writeFileAtomically(url, std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
}

}  // namespace klipo
