/*
 * Encodes a sequence of frames as an animated GIF using FFmpeg's filter graph, GIF encoder and
 * muxer. Each added frame is converted to straight alpha, stamped in centiseconds and pushed into
 * the graph, which gives it a palette of its own. Whatever the graph yields goes on to the
 * encoder, and the resulting packets to the file, before addFrame returns. finalize() flushes the
 * same stages in that order and writes the trailer; after it, no more frames are accepted.
 */
#include "render/media/FrameSequenceGIFEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {
// Players treat delays under 2 cs as 10 cs.
constexpr std::int64_t minimumDelayCentiseconds = 2;
}  // namespace

// Holds the FFmpeg state for one output file. The raw pointers are borrowed: stream belongs to
// out, source and sink belong to graph, so none of them may be freed separately or used once its
// owner is gone. The frames and the packet are reused from one call to the next.
struct FrameSequenceGIFEncoder::Impl {
    fs::path path;
    int width = 0, height = 0, fps = 1;
    ff::Output out;
    ff::Codec encoder;
    AVStream* stream = nullptr;
    ff::Graph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ff::Frame input;
    ff::Frame quantised;
    ff::Packet packet;
    std::vector<std::uint8_t> straight;
    std::int64_t nextPts = 0;
    // Timestamp of the latest frame in centiseconds; -1 means none has been added yet.
    std::int64_t lastPts = -1;
    bool finished = false;

    // Returns an error text, or nullopt on success. The encoder is opened before the stream is
    // made, because the stream copies its parameters, and the file is opened last, once both
    // encoder and graph are known to work.
    std::optional<std::string> setUp() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (!codec) return "no GIF encoder";
        out = ff::makeOutput(path, "gif");
        encoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = encoder.get();
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_PAL8;
        // One tick is a centisecond, the unit GIF stores delays in. The graph's source is given
        // the same 1/100 base, so timestamps pass through unscaled.
        c->time_base = AVRational{1, 100};
        AVDictionary* opts = nullptr;
        // Every frame carries its own palette, so frames are never diffed
        // against a previous frame's indices.
        av_dict_set(&opts, "gifflags", "0", 0);
        av_dict_set(&opts, "global_palette", "0", 0);
        int rc = avcodec_open2(c, codec, &opts);
        // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed
        // whether or not opening succeeded.
        av_dict_free(&opts);
        if (rc < 0) return ff::errorText(rc);
        stream = avformat_new_stream(out.get(), nullptr);
        if (!stream) return "out of memory";
        avcodec_parameters_from_context(stream->codecpar, c);
        stream->time_base = c->time_base;

        graph.reset(avfilter_graph_alloc());
        if (!graph) return "out of memory";
        graph->nb_threads = 1;
        std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_BGRA)) + ":time_base=1/100:pixel_aspect=1/1";
        rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph.get());
        if (rc < 0) return ff::errorText(rc);
        rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.get());
        if (rc < 0) return ff::errorText(rc);
        // The names are seen from the graph text's side: "outputs" is the source's open end, which
        // feeds the text's first unlabelled input, and "inputs" is the sink's, which takes its
        // last unlabelled output.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        // Each frame is split because palettegen consumes one copy to build the palette while
        // paletteuse needs the other to apply it to. stats_mode=single makes one palette per
        // frame, and new=1 makes paletteuse take up each new one; the two options belong together.
        // One palette entry is reserved for transparent pixels.
        rc = avfilter_graph_parse_ptr(graph.get(),
                                      "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=1[p];"
                                      "[b][p]paletteuse=new=1",
                                      &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (rc < 0) return ff::errorText(rc);
        rc = avfilter_graph_config(graph.get(), nullptr);
        if (rc < 0) return ff::errorText(rc);

        rc = ff::openOutputFile(out.get(), path, nullptr);  // loop 0 is the muxer's default: forever
        if (rc < 0) return ff::errorText(rc);
        input = ff::makeFrame();
        quantised = ff::makeFrame();
        packet = ff::makePacket();
        return std::nullopt;
    }

    // Moves finished packets to the muxer until the encoder wants more input (EAGAIN) or has been
    // flushed (EOF); both are normal ends, not errors.
    std::optional<std::string> drainEncoder() {
        for (;;) {
            int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
            if (rc < 0) return ff::errorText(rc);
            // The muxer may choose another time base for the stream when the header is written, so
            // timestamps are converted rather than assumed equal.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(out.get(), packet.get());
            if (rc < 0) return ff::errorText(rc);
        }
    }

    // Passes each quantised frame on to the encoder and empties the encoder after every send, so
    // it has room for the next one.
    std::optional<std::string> drainGraph() {
        for (;;) {
            int rc = av_buffersink_get_frame(sink, quantised.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
            if (rc < 0) return ff::errorText(rc);
            rc = avcodec_send_frame(encoder.get(), quantised.get());
            // The encoder holds its own reference, so this one is dropped before the result is
            // checked; the frame is then clean for the next round on either path.
            av_frame_unref(quantised.get());
            if (rc < 0) return ff::errorText(rc);
            if (auto e = drainEncoder()) return e;
        }
    }
};

FrameSequenceGIFEncoder::FrameSequenceGIFEncoder(const fs::path& output, int width, int height, int fps,
                                                 int /*frameCount*/)
    : impl_(std::make_unique<Impl>()) {
    av_log_set_level(AV_LOG_ERROR);
    std::error_code ignored;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ignored);
    makeWayForWriter(output);
    delaySeconds_ = 1.0 / double(std::max(fps, 1));
    impl_->path = output;
    impl_->width = width;
    impl_->height = height;
    impl_->fps = std::max(fps, 1);
    // GIF stores sizes in 16 bits; the frame buffers are capped like every picture.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw Failure("Could not create the GIF encoder.");
    try {
        // The text from setUp is dropped: whichever step fails, the caller sees the same message.
        if (impl_->setUp()) throw Failure("Could not create the GIF encoder.");
    } catch (const Failure&) {
        throw Failure("Could not create the GIF encoder.");
    }
}

FrameSequenceGIFEncoder::~FrameSequenceGIFEncoder() = default;

void FrameSequenceGIFEncoder::addFrame(ConstRasterView frame) {
    Impl& m = *impl_;
    if (m.finished || !frame.isValid()) throw Failure("Could not add a frame to the GIF: no frame.");
    AVFrame* f = m.input.get();
    // Format and size are set for every frame because the unref further down clears them, and
    // av_frame_get_buffer needs them to allocate.
    f->format = AV_PIX_FMT_BGRA;
    f->width = m.width;
    f->height = m.height;
    int rc = av_frame_get_buffer(f, 0);
    if (rc < 0) throw Failure("Could not add a frame to the GIF: " + ff::errorText(rc) + ".");
    // GIF transparency is on or off per pixel: straight alpha, thresholded by paletteuse.
    for (int y = 0; y < m.height; ++y) {
        std::uint8_t* dst = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
        // Lines the picture up with the canvas bottom. A 140-row frame in a 120-row GIF starts at
        // its row 20; a 100-row frame starts at -20, so the top 20 rows become transparent.
        int srcY = frame.height - m.height + y;
        if (srcY < 0 || srcY >= frame.height) {
            std::fill(dst, dst + std::size_t(m.width) * 4, std::uint8_t(0));
            continue;
        }
        int w = std::min(m.width, frame.width);
        ff::unpremultiplyRow(frame.row(srcY), dst, w);
        // Clears what lies to the right of a narrower frame, since the new buffer's contents are
        // undefined.
        std::fill(dst + std::size_t(w) * 4, dst + std::size_t(m.width) * 4, std::uint8_t(0));
    }
    // Rounds from the frame count instead of adding up a rounded delay, so errors do not
    // accumulate: 30 fps gives 0, 3, 7, 10. The minimum step then applies, so 100 fps gives 0, 2,
    // 4 and plays slower than asked.
    std::int64_t pts = std::llround(double(written_) * 100.0 / double(m.fps));
    if (m.lastPts >= 0) pts = std::max(pts, m.lastPts + minimumDelayCentiseconds);
    f->pts = pts;
    m.lastPts = pts;
    // With KEEP_REF the graph takes its own reference, which leaves ours to be released below, on
    // failure too.
    rc = av_buffersrc_add_frame_flags(m.source, f, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_unref(f);
    if (rc < 0) throw Failure("Could not add a frame to the GIF: " + ff::errorText(rc) + ".");
    if (auto e = m.drainGraph()) throw Failure("Could not add a frame to the GIF: " + *e + ".");
    ++written_;
}

void FrameSequenceGIFEncoder::finalize() {
    Impl& m = *impl_;
    if (m.finished) return;
    // Set before any work, so a second call does nothing even if this one throws.
    m.finished = true;
    // A null frame marks the end of input. The graph has to be drained before the encoder gets its
    // own null frame, as frames still held in the graph could not be encoded afterwards.
    int rc = av_buffersrc_add_frame_flags(m.source, nullptr, 0);
    if (rc < 0) throw Failure("Could not finish the GIF: " + ff::errorText(rc) + ".");
    if (auto e = m.drainGraph()) throw Failure("Could not finish the GIF: " + *e + ".");
    avcodec_send_frame(m.encoder.get(), nullptr);
    if (auto e = m.drainEncoder()) throw Failure("Could not finish the GIF: " + *e + ".");
    // The muxer reads the last frame's delay when it writes the trailer.
    if (m.lastPts >= 0) {
        // The last frame lasts until the sequence's nominal end: three frames at 30 fps start at
        // 0, 3 and 7 and end at 10, leaving 3. At 100 fps the end, 3, falls before the last start,
        // 4, so the minimum of 2 is used.
        std::int64_t end = std::llround(double(written_) * 100.0 / double(m.fps));
        av_opt_set_int(m.out->priv_data, "final_delay", std::max(end - m.lastPts, minimumDelayCentiseconds), 0);
    }
    rc = av_write_trailer(m.out.get());
    if (rc < 0) throw Failure("Could not finish the GIF: " + ff::errorText(rc) + ".");
    m.out.reset();
}

}  // namespace klipo
