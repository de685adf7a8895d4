#include "render/media/VideoWriter.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/support/Failure.hpp"
#include "core/support/Processors.hpp"
#include "render/media/FFmpegCommon.hpp"

namespace klipo {

namespace fs = std::filesystem;

namespace {
// Parts handed over but not yet converted (whole frames, or the strips of a
// codec that converts them as they come): one converting while the caller
// paints the next.
constexpr std::size_t kPartsInFlight = 2;
// More than x264 or x265 ever hold back to reorder (B-frames and pyramid).
constexpr std::int64_t kMaxReorderedFrames = 64;

const char* encoderName(VideoWriter::Codec codec) {
    switch (codec) {
        case VideoWriter::Codec::h264: return "libx264";
        case VideoWriter::Codec::hevc: return "libx265";
        case VideoWriter::Codec::proRes422HQ:
        case VideoWriter::Codec::proRes4444: return "prores_ks";
    }
    return "libx264";
}

// The processors the writer's encoder and conversion share: those the
// process may use, or the count the caller sets.
int processorsFor(const VideoWriter::Settings& s) {
    return s.encoderThreads > 0 ? s.encoderThreads : std::max(usableProcessors(), 1);
}
// BGRA rows of the canvas width into the encoder's format, `rows` high;
// null when swscale refuses.
ff::Sws makeScaler(const VideoWriter::Settings& s, int rows, AVPixelFormat to) {
    ff::Sws made(sws_alloc_context());
    SwsContext* sws = made.get();
    if (!sws) return nullptr;
    av_opt_set_int(sws, "srcw", s.width, 0);
    av_opt_set_int(sws, "srch", rows, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", s.width, 0);
    av_opt_set_int(sws, "dsth", rows, 0);
    av_opt_set_int(sws, "dst_format", to, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC | ff::exactScaling, 0);
    // A slice per processor and one more, as FFmpeg would on that many; each
    // thread converts its rows from the whole picture, so the result does
    // not depend on the count.
    const int processors = processorsFor(s);
    av_opt_set_int(sws, "threads", processors > 1 ? processors + 1 : 1, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) return nullptr;
    if (s.bt709) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return made;
}
}  // namespace

bool encoderAvailable(VideoWriter::Codec codec) { return avcodec_find_encoder_by_name(encoderName(codec)) != nullptr; }

struct VideoWriter::Impl {
    // A frame the writer owns: BGRA rows of the canvas, cut and (for alpha)
    // unpremultiplied. The engine's 0xAARRGGBB words are FFmpeg's BGRA bytes
    // on this (little-endian) machine.
    struct Slot {
        std::vector<std::uint8_t> bgra;
        std::int64_t pts = 0;
        int top = 0;   // the canvas rows it holds, from the top
        int rows = 0;
    };

    fs::path path;
    Settings settings;
    std::string muxer;
    ff::Output out;
    ff::Codec encoder;
    AVStream* stream = nullptr;
    ff::Sws sws;
    // The chroma keeps every row, so rows convert alone as they do in the
    // whole picture: parts of a frame go to the encoder's picture as they
    // come, each through a converter of its height.
    bool convertsParts = false;
    std::vector<std::pair<int, ff::Sws>> partScalers;
    ff::Frame part;               // a part's rows of the picture being assembled
    AVFrame* assembling = nullptr;  // the worker's picture, until its last row
    // Converted pictures, reused once the encoder has let go of them: an
    // encoder that keeps frames (ProRes on several threads) would otherwise
    // get fresh pages for every frame.
    std::vector<ff::Frame> converted;
    ff::Frame source;  // wraps a slot's rows for swscale
    ff::Packet packet;
    std::optional<std::string> failed;
    bool started = false;
    bool hasAlpha = false;
    std::int64_t lastDts = AV_NOPTS_VALUE;

    // The sound track, encoded on the caller's thread.
    struct Audio {
        ff::Codec encoder;
        AVStream* stream = nullptr;
        ff::Swr resampler;
        AVAudioFifo* fifo = nullptr;
        ff::Frame frame;
        ff::Packet packet;
        std::vector<float> converted;
        std::int64_t nextPts = 0;

        ~Audio() {
            if (fifo) av_audio_fifo_free(fifo);
        }
    };
    std::unique_ptr<Audio> audio;
    // Video packets are muxed on `worker`, sound packets on the caller's
    // thread: one file, written by one at a time.
    std::mutex muxing;
    bool closed = false;  // the file, as the writer was abandoned; under `muxing`

    // Conversion and encoding run on `worker`; the caller only copies.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Slot> queue;                      // oldest first
    std::vector<std::vector<std::uint8_t>> spare;  // buffers to reuse
    std::optional<Slot> lent;                      // being painted by the caller
    int lentTop = 0, lentRows = 0;                 // the rows lent and not appended
    int nextRow = 0;                               // of the frame being lent
    bool converting = false;
    bool stopping = false;
    bool abandoned = false;  // the frames still queued are dropped
    std::atomic<bool> stopped = false;  // Settings::stop, set under `mutex`
    std::optional<std::string> workerError;

    struct OnStop {
        Impl* writer;
        void operator()() const {
            {
                std::lock_guard lock(writer->mutex);
                writer->stopped = true;
            }
            writer->changed.notify_all();
        }
    };
    std::optional<std::stop_callback<OnStop>> onStop;

    ~Impl() { stopWorker(); }

    std::optional<std::string> drain() {
        for (;;) {
            // Each packet of a flush is a frame x264 still has to encode.
            if (stopped) return std::string("stopped");
            int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
            if (rc < 0) return ff::errorText(rc);
            // libx265 leaves the decode time of a very short sequence's first
            // packet unset (or uninitialised: any value). A decode time is
            // never after its presentation, never before the previous one and
            // never further ahead of it than any encoder reorders frames.
            bool hasPts = packet->pts != AV_NOPTS_VALUE;
            std::int64_t reorderReach = kMaxReorderedFrames * (settings.timescale / std::max(settings.fps, 1) + 1);
            if (packet->dts == AV_NOPTS_VALUE || (hasPts && packet->dts > packet->pts) ||
                (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) ||
                (hasPts && packet->dts < packet->pts - reorderReach))
                packet->dts = lastDts == AV_NOPTS_VALUE ? packet->pts : std::min(packet->pts, lastDts + 1);
            lastDts = packet->dts;
            if (auto e = write(packet.get(), encoder.get(), stream)) return e;
        }
    }

    std::optional<std::string> write(AVPacket* p, const AVCodecContext* from, AVStream* to) {
        av_packet_rescale_ts(p, from->time_base, to->time_base);
        p->stream_index = to->index;
        std::lock_guard lock(muxing);
        if (closed) return std::string("the writer was abandoned");
        int rc = av_interleaved_write_frame(out.get(), p);
        if (rc < 0) return ff::errorText(rc);
        return std::nullopt;
    }

    std::optional<std::string> drainAudio() {
        for (;;) {
            int rc = avcodec_receive_packet(audio->encoder.get(), audio->packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
            if (rc < 0) return ff::errorText(rc);
            if (auto e = write(audio->packet.get(), audio->encoder.get(), audio->stream)) return e;
        }
    }

    // Encodes whole encoder frames from the queue, and at the end what is left.
    std::optional<std::string> encodeQueuedAudio(bool flush) {
        AVCodecContext* c = audio->encoder.get();
        const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        while (av_audio_fifo_size(audio->fifo) >= frameSize || (flush && av_audio_fifo_size(audio->fifo) > 0)) {
            AVFrame* f = audio->frame.get();
            f->nb_samples = std::min(frameSize, av_audio_fifo_size(audio->fifo));
            f->format = c->sample_fmt;
            f->sample_rate = c->sample_rate;
            int rc = av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
            if (rc >= 0) rc = av_frame_get_buffer(f, 0);
            if (rc < 0) return ff::errorText(rc);
            av_audio_fifo_read(audio->fifo, reinterpret_cast<void**>(f->data), f->nb_samples);
            f->pts = audio->nextPts;
            audio->nextPts += f->nb_samples;
            rc = avcodec_send_frame(c, f);
            av_frame_unref(f);
            if (rc < 0) return ff::errorText(rc);
            if (auto e = drainAudio()) return e;
        }
        return std::nullopt;
    }

    // Resamples `count` input samples (none: the resampler's tail) onto the queue.
    std::optional<std::string> resample(const float* left, const float* right, int count) {
        const int channels = audio->encoder->ch_layout.nb_channels;
        const int room = swr_get_out_samples(audio->resampler.get(), count);
        if (room < 0) return ff::errorText(room);
        audio->converted.resize(std::size_t(room) * std::size_t(channels) + 1);
        std::vector<std::uint8_t*> planes;
        for (int ch = 0; ch < channels; ++ch)
            planes.push_back(reinterpret_cast<std::uint8_t*>(audio->converted.data() + std::size_t(ch) * std::size_t(room)));
        const std::uint8_t* in[2] = {reinterpret_cast<const std::uint8_t*>(left),
                                     reinterpret_cast<const std::uint8_t*>(right)};
        int made = swr_convert(audio->resampler.get(), planes.data(), room, count > 0 ? in : nullptr, count);
        if (made < 0) return ff::errorText(made);
        if (made > 0 && av_audio_fifo_write(audio->fifo, reinterpret_cast<void**>(planes.data()), made) < made)
            return std::string("out of memory");
        return std::nullopt;
    }

    // Copies the canvas part of `view` into `into`: rows of exactly the
    // canvas width, unpremultiplied when the codec keeps alpha.
    void fill(ConstRasterView view, std::vector<std::uint8_t>& into) const {
        const int w = settings.width, h = settings.height;
        std::ptrdiff_t stride = std::ptrdiff_t(w) * 4;
        into.resize(std::size_t(stride) * std::size_t(h));
        // Canvas origin is bottom-left: the raster's bottom row is canvas row 0.
        int copyW = std::min(w, view.width);
        for (int y = 0; y < h; ++y) {
            int fromBottom = h - 1 - y;
            int srcY = view.height - 1 - fromBottom;
            std::uint8_t* dst = into.data() + std::ptrdiff_t(y) * stride;
            if (srcY < 0 || srcY >= view.height) {
                std::memset(dst, 0, std::size_t(stride));
                continue;
            }
            if (hasAlpha)
                ff::unpremultiplyRow(view.row(srcY), dst, copyW);
            else
                std::memcpy(dst, view.row(srcY), std::size_t(copyW) * 4);
            std::memset(dst + std::ptrdiff_t(copyW) * 4, 0, std::size_t(stride - std::ptrdiff_t(copyW) * 4));
        }
    }

    // A converted picture the encoder holds no more, or a new one.
    AVFrame* writableFrame() {
        for (const ff::Frame& f : converted)
            if (av_frame_is_writable(f.get())) return f.get();
        ff::Frame f = ff::makeFrame();
        if (!f) return nullptr;
        f->format = encoder->pix_fmt;
        f->width = settings.width;
        f->height = settings.height;
        // ProRes writes the frame's own colour fields into every frame header.
        f->color_primaries = encoder->color_primaries;
        f->color_trc = encoder->color_trc;
        f->colorspace = encoder->colorspace;
        f->color_range = encoder->color_range;
        if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
        converted.push_back(std::move(f));
        return converted.back().get();
    }

    SwsContext* partScaler(int rows) {
        for (const auto& [height, scaler] : partScalers)
            if (height == rows) return scaler.get();
        ff::Sws made = makeScaler(settings, rows, encoder->pix_fmt);
        if (!made) return nullptr;
        partScalers.emplace_back(rows, std::move(made));
        return partScalers.back().second.get();
    }

    // Converts the slot's rows into the picture being assembled.
    std::optional<std::string> convert(Slot& slot) {
        AVFrame* into = assembling;
        SwsContext* scaler = sws.get();
        if (slot.rows != settings.height) {
            scaler = partScaler(slot.rows);
            if (!scaler) return std::string("no pixel conversion to the encoder's format");
            part->format = assembling->format;
            part->width = settings.width;
            part->height = slot.rows;
            for (int p = 0; p < AV_NUM_DATA_POINTERS && assembling->data[p]; ++p) {
                part->data[p] = assembling->data[p] + std::ptrdiff_t(slot.top) * assembling->linesize[p];
                part->linesize[p] = assembling->linesize[p];
            }
            part->buf[0] = av_buffer_ref(assembling->buf[0]);
            if (!part->buf[0]) return std::string("out of memory");
            into = part.get();
        }
        // The slot's rows lent to swscale as the source picture (not copied).
        source->buf[0] = av_buffer_create(slot.bgra.data(), slot.bgra.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
        if (!source->buf[0]) {
            av_frame_unref(part.get());
            return std::string("out of memory");
        }
        source->data[0] = slot.bgra.data();
        source->linesize[0] = settings.width * 4;
        source->height = slot.rows;
        // swscale's own threads convert slices of the rows at once.
        int rc = sws_scale_frame(scaler, into, source.get());
        av_buffer_unref(&source->buf[0]);
        av_frame_unref(part.get());
        if (rc < 0) return ff::errorText(rc);
        return std::nullopt;
    }

    std::optional<std::string> encode(Slot& slot) {
        if (slot.top == 0) assembling = writableFrame();
        if (!assembling) return std::string("out of memory");
        if (auto e = convert(slot)) return e;
        if (slot.top + slot.rows < settings.height) return std::nullopt;
        AVFrame* frame = std::exchange(assembling, nullptr);
        frame->pts = slot.pts;
        int rc = avcodec_send_frame(encoder.get(), frame);
        if (rc < 0) return ff::errorText(rc);
        return drain();
    }

    // The rows lent, in the lent buffer.
    RasterView lentView() {
        auto* pixels = reinterpret_cast<std::uint32_t*>(lent->bgra.data());
        if (!convertsParts) pixels += std::ptrdiff_t(lentTop) * settings.width;
        return {pixels, settings.width, lentRows, settings.width};
    }

    // Waits for a buffer to fill (at most kPartsInFlight are handed over
    // and not yet converted) and lends it; the error text once the worker
    // has failed.
    std::optional<std::string> takeSlot() {
        if (lent) return std::nullopt;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return workerError || stopped || queue.size() + converting < kPartsInFlight; });
        if (stopped) return std::string("stopped");
        if (workerError) return workerError;
        Slot slot;
        if (!spare.empty()) {
            slot.bgra = std::move(spare.back());
            spare.pop_back();
        }
        lent = std::move(slot);
        return std::nullopt;
    }

    // Hands the lent buffer to the worker as the frame at `pts`.
    void queueLent(std::int64_t pts) {
        lent->pts = pts;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(*lent));
        }
        lent.reset();
        changed.notify_all();
    }

    void work() {
        for (;;) {
            Slot slot;
            bool skip = false;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty() || abandoned) return;
                slot = std::move(queue.front());
                queue.pop_front();
                converting = true;
                skip = workerError || stopped;  // after a failure or a stop frames are only released
            }
            std::optional<std::string> error = skip ? std::nullopt : encode(slot);
            {
                std::lock_guard lock(mutex);
                if (error && !workerError) workerError = error;
                spare.push_back(std::move(slot.bgra));
                converting = false;
            }
            changed.notify_all();
        }
    }

    // Waits until every frame handed over is encoded (unless abandoned),
    // then ends the worker.
    void stopWorker() {
        if (!worker.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }

    // The worker ends once its current frame is converted and sent, and
    // what it then receives goes nowhere: the file is closed now.
    void abandon() {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
            stopping = true;
        }
        changed.notify_all();
        std::lock_guard lock(muxing);
        closed = true;
        if (out && !(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
    }
};

namespace {

// Writers abandoned and still closing, each on a thread of its own: the
// count is process-wide, behind one lock, as an encoder outlives the writer
// that owned it. Made after the encoder libraries' own statics (x265 has
// some), it goes before them, once the closes have ended.
class AbandonedWriters {
public:
    static AbandonedWriters& process() {
        static AbandonedWriters writers;
        return writers;
    }
    ~AbandonedWriters() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closing_ == 0; });
    }

    template <class Writer>
    void close(std::unique_ptr<Writer> writer) {
        {
            std::lock_guard lock(mutex_);
            ++closing_;
        }
        try {
            std::thread([this, writer = std::move(writer)]() mutable {
                writer.reset();
                closed();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: the writer closed as the attempt let go of it.
            closed();
        }
    }

    bool waitUntilClosed(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [this] { return closing_ == 0; });
    }

private:
    void closed() {
        std::lock_guard lock(mutex_);
        --closing_;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int closing_ = 0;
};

}  // namespace

VideoWriter::VideoWriter(fs::path path) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(path);
    av_log_set_level(AV_LOG_ERROR);
}

VideoWriter::~VideoWriter() {
    // Unstarted or finished, nothing is in flight.
    if (!impl_->started) return;
    impl_->abandon();
    AbandonedWriters::process().close(std::move(impl_));
}

bool VideoWriter::abandonedClosed(std::chrono::milliseconds patience) {
    return AbandonedWriters::process().waitUntilClosed(std::chrono::steady_clock::now() + patience);
}

const std::string& VideoWriter::muxer() const { return impl_->muxer; }

int VideoWriter::threadsFor(Codec codec, int processors, int height) {
    processors = std::max(processors, 1);
    switch (codec) {
        // x264's own count for its frame threads: half as many again as the
        // processors, and no more than one for two rows of macroblocks.
        case Codec::h264: return std::clamp(processors * 3 / 2, 1, std::max(1, (height + 15) / 16 / 2));
        // x265 takes its frame threads from its pool's size.
        case Codec::hevc: return 0;
        // FFmpeg's own for a frame-threaded encoder.
        case Codec::proRes422HQ:
        case Codec::proRes4444: return std::min(processors, 16);
    }
    return processors;
}

std::optional<std::string> VideoWriter::addInput(const Settings& s) {
    Impl& m = *impl_;
    m.settings = s;
    bool proRes = s.codec == Codec::proRes422HQ || s.codec == Codec::proRes4444;
    m.muxer = proRes ? "mov" : s.muxer;
    m.hasAlpha = s.codec == Codec::proRes4444;
    if (s.width <= 0 || s.height <= 0 || s.width > 16384 || s.height > 16384)
        return "the size " + std::to_string(s.width) + " × " + std::to_string(s.height) + " is not supported";
    if (auto odd = evenSizeProblem(s.codec, s.width, s.height)) return odd;
    if (s.fps < 1 || s.timescale < 1) return std::string("the frame rate must be at least 1");

    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    if (s.codec == Codec::proRes422HQ) pixelFormat = AV_PIX_FMT_YUV422P10LE;
    if (s.codec == Codec::proRes4444) pixelFormat = AV_PIX_FMT_YUVA444P10LE;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(s.codec));
    if (!codec) return std::string("no ") + encoderName(s.codec) + " encoder";

    try {
        m.out = ff::makeOutput(m.path, m.muxer.c_str());
    } catch (const Failure& f) {
        return f.message();
    }
    m.encoder.reset(avcodec_alloc_context3(codec));
    if (!m.encoder) return std::string("out of memory");
    AVCodecContext* c = m.encoder.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = pixelFormat;
    c->time_base = AVRational{1, s.timescale};
    c->framerate = AVRational{s.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    if (s.averageBitRate > 0) c->bit_rate = s.averageBitRate;
    if (s.bt709) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int processors = processorsFor(s);
    c->thread_count = VideoWriter::threadsFor(s.codec, processors, s.height);

    AVDictionary* opts = nullptr;
    switch (s.codec) {
        case Codec::h264:
            // x264's own default: the quality half a bit per pixel was chosen for.
            av_dict_set(&opts, "preset", "medium", 0);
            if (s.highProfile) av_dict_set(&opts, "profile", "high", 0);
            if (s.lossless) av_dict_set(&opts, "qp", "0", 0);
            if (s.keyFrameInterval > 0) {
                c->gop_size = s.keyFrameInterval;
                c->keyint_min = s.keyFrameInterval;
                av_dict_set(&opts, "x264-params", "scenecut=0", 0);
            }
            break;
        case Codec::hevc:
            // x265 "medium" is about three times slower than "fast" for little
            // gain at this bit rate.
            av_dict_set(&opts, "preset", "fast", 0);
            // x265 counts the machine's processors for its pool, whatever
            // the process may use.
            av_dict_set(&opts, "x265-params", ("log-level=error:pools=" + std::to_string(processors)).c_str(), 0);
            c->codec_tag = MKTAG('h', 'v', 'c', '1');
            break;
        case Codec::proRes422HQ:
            av_dict_set(&opts, "profile", "hq", 0);
            av_dict_set(&opts, "vendor", "apl0", 0);
            break;
        case Codec::proRes4444:
            av_dict_set(&opts, "profile", "4444", 0);
            av_dict_set(&opts, "vendor", "apl0", 0);
            break;
    }
    int rc = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0) return ff::errorText(rc);

    m.stream = avformat_new_stream(m.out.get(), nullptr);
    if (!m.stream) return std::string("out of memory");
    rc = avcodec_parameters_from_context(m.stream->codecpar, c);
    if (rc < 0) return ff::errorText(rc);
    if (s.codec == Codec::hevc) m.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    m.stream->time_base = c->time_base;
    m.stream->avg_frame_rate = c->framerate;

    m.sws = makeScaler(s, s.height, pixelFormat);
    if (!m.sws) return std::string("no pixel conversion to the encoder's format");
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(pixelFormat);
    m.convertsParts = format && format->log2_chroma_h == 0;
    m.part = ff::makeFrame();
    m.source = ff::makeFrame();
    m.source->format = AV_PIX_FMT_BGRA;
    m.source->width = s.width;
    m.source->height = s.height;
    m.packet = ff::makePacket();
    return std::nullopt;
}

std::optional<std::string> VideoWriter::addAudioInput(const AudioSettings& s) {
    Impl& m = *impl_;
    if (!m.out || !m.stream) return std::string("no video input");
    if (m.started || m.audio) return std::string("the sound track must be added once, before the start");
    if (s.sampleRate < 1 || s.channels < 1 || s.channels > 2 || s.bitRate < 1)
        return std::string("unsupported sound settings");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return std::string("no AAC encoder");
    auto a = std::make_unique<Impl::Audio>();
    a->encoder.reset(avcodec_alloc_context3(codec));
    if (!a->encoder) return std::string("out of memory");
    AVCodecContext* c = a->encoder.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->bit_rate = s.bitRate;
    c->time_base = AVRational{1, s.sampleRate};
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return ff::errorText(rc);

    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    rc = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_FLTP,
                             audioInputSampleRate, 0, nullptr);
    if (rc < 0 || !swr) return rc < 0 ? ff::errorText(rc) : std::string("out of memory");
    a->resampler.reset(swr);
    rc = swr_init(swr);
    if (rc < 0) return ff::errorText(rc);
    a->fifo = av_audio_fifo_alloc(c->sample_fmt, s.channels, 4096);
    if (!a->fifo) return std::string("out of memory");
    a->frame = ff::makeFrame();
    a->packet = ff::makePacket();

    a->stream = avformat_new_stream(m.out.get(), nullptr);
    if (!a->stream) return std::string("out of memory");
    rc = avcodec_parameters_from_context(a->stream->codecpar, c);
    if (rc < 0) return ff::errorText(rc);
    a->stream->time_base = c->time_base;
    m.audio = std::move(a);
    return std::nullopt;
}

std::optional<std::string> VideoWriter::start() {
    Impl& m = *impl_;
    if (!m.out || !m.stream) return std::string("no video input");
    AVDictionary* opts = nullptr;
    // The index goes to the front so players start before the whole file is read.
    av_dict_set(&opts, "movflags", "+faststart+write_colr", 0);
    av_dict_set(&opts, "video_track_timescale", std::to_string(m.settings.timescale).c_str(), 0);
    int rc = ff::openOutputFile(m.out.get(), m.path, &opts);
    av_dict_free(&opts);
    if (rc < 0) return ff::errorText(rc);
    m.started = true;
    if (!m.worker.joinable()) m.worker = std::thread([&m] { m.work(); });
    m.onStop.emplace(m.settings.stop, Impl::OnStop{&m});
    return std::nullopt;
}

std::optional<std::string> VideoWriter::append(ConstRasterView view, std::int64_t pts) {
    Impl& m = *impl_;
    if (m.failed) return m.failed;
    if (!m.started) return m.failed = std::string("the writer has not started");
    if (!view.isValid()) return m.failed = std::string("an empty frame");
    if (m.lentRows > 0 || m.nextRow > 0) return m.failed = std::string("a frame lent in rows is not finished");
    if (auto e = m.takeSlot()) return m.failed = e;
    m.fill(view, m.lent->bgra);
    m.lent->top = 0;
    m.lent->rows = m.settings.height;
    m.queueLent(pts);
    return std::nullopt;
}

std::optional<std::string> VideoWriter::frameRows(int top, int rows, RasterView& into) {
    Impl& m = *impl_;
    if (m.failed) return m.failed;
    if (!m.started) return m.failed = std::string("the writer has not started");
    if (m.lentRows > 0) {
        if (top != m.lentTop || rows != m.lentRows)
            return m.failed = std::string("rows were asked for before the rows lent were handed over");
        into = m.lentView();
        return std::nullopt;
    }
    const int w = m.settings.width, h = m.settings.height;
    if (top != m.nextRow || rows < 1 || rows > h - top) return m.failed = std::string("a frame's rows out of order");
    if (m.convertsParts || top == 0) {
        if (auto e = m.takeSlot()) return m.failed = e;
        m.lent->top = m.convertsParts ? top : 0;
        m.lent->rows = m.convertsParts ? rows : h;
        m.lent->bgra.resize(std::size_t(w) * 4 * std::size_t(m.lent->rows));
    }
    m.lentTop = top;
    m.lentRows = rows;
    into = m.lentView();
    return std::nullopt;
}

std::optional<std::string> VideoWriter::appendFrameRows(std::int64_t pts) {
    Impl& m = *impl_;
    if (m.failed) return m.failed;
    if (m.lentRows < 1) return m.failed = std::string("no frame rows were lent");
    if (m.hasAlpha) {
        const RasterView rows = m.lentView();
        for (int y = 0; y < rows.height; ++y)
            ff::unpremultiplyRow(rows.row(y), reinterpret_cast<std::uint8_t*>(rows.row(y)), rows.width);
    }
    m.nextRow = m.lentTop + m.lentRows;
    m.lentRows = 0;
    const bool whole = m.nextRow == m.settings.height;
    if (whole) m.nextRow = 0;
    if (m.convertsParts || whole) m.queueLent(pts);
    return std::nullopt;
}

std::optional<std::string> VideoWriter::appendAudio(const float* left, const float* right, int count) {
    Impl& m = *impl_;
    if (m.failed) return m.failed;
    if (!m.started) return m.failed = std::string("the writer has not started");
    if (!m.audio) return m.failed = std::string("no sound track");
    if (m.stopped) return m.failed = std::string("stopped");
    {
        std::lock_guard lock(m.mutex);
        if (m.workerError) return m.failed = m.workerError;
    }
    if (count <= 0) return std::nullopt;
    if (auto e = m.resample(left, right, count)) return m.failed = e;
    if (auto e = m.encodeQueuedAudio(false)) return m.failed = e;
    return std::nullopt;
}

std::optional<std::string> VideoWriter::finish() {
    Impl& m = *impl_;
    if (m.failed) return m.failed;
    if (!m.started) return m.failed = std::string("the writer has not started");
    if (m.lentRows > 0 || m.nextRow > 0) return m.failed = std::string("the last frame lent in rows is not finished");
    m.stopWorker();
    if (m.stopped) return m.failed = std::string("stopped");
    if (m.workerError) return m.failed = m.workerError;
    if (m.audio) {
        if (auto e = m.resample(nullptr, nullptr, 0)) return m.failed = e;
        if (auto e = m.encodeQueuedAudio(true)) return m.failed = e;
        int rc = avcodec_send_frame(m.audio->encoder.get(), nullptr);
        if (rc < 0 && rc != AVERROR_EOF) return m.failed = ff::errorText(rc);
        if (auto e = m.drainAudio()) return m.failed = e;
    }
    int rc = avcodec_send_frame(m.encoder.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return m.failed = ff::errorText(rc);
    if (auto e = m.drain()) return m.failed = e;
    rc = av_write_trailer(m.out.get());
    if (rc < 0) return m.failed = ff::errorText(rc);
    m.started = false;
    m.out.reset();
    m.failed = std::string("the file is already finished");
    return std::nullopt;
}

}  // namespace klipo
