/*
 * Wraps the FFmpeg calls that reading, decoding, resampling and writing have in common. Inputs and
 * outputs are opened here, and opening either also redirects FFmpeg's log. Most failures are
 * thrown as `Failure`, while `openOutputFile` and the resampler hand back FFmpeg's error codes.
 * Decoder threads come from a process-wide count that shares are taken from and returned to. The
 * last two functions convert pixel rows between premultiplied and straight alpha.
 */
#include "render/media/FFmpegCommon.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>

#include "core/support/Failure.hpp"
#include "core/support/Files.hpp"
#include "core/support/LogLines.hpp"
#include "core/support/Processors.hpp"

namespace klipo::ff {

namespace fs = std::filesystem;

namespace {
// Movies, the usual music files and GIF. Matched against the demuxer's
// comma-separated names, so "mov" admits mp4 and m4a too.
constexpr const char* allowedDemuxers = "mov,mp4,m4a,3gp,matroska,webm,wav,w64,mp3,aac,flac,ogg,caf,aiff,gif";

// The prefix keeps a file name with a colon in it from being read as a protocol.
std::string fileURL(const fs::path& path) {
    return "file:" + fs::absolute(path).lexically_normal().string();
}

// A FIFO or device would block the open, and with it whoever waits for it
// (a preview build, the quit). Looked at without blocking; a missing file is
// left to FFmpeg's own sentence.
void refuseNonRegular(const fs::path& path) {
    // The opened file itself is examined, so a symbolic link is judged by what it points to.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd >= 0 && ::fstat(file.fd, &info) == 0 && !S_ISREG(info.st_mode))
        throw Failure("\"" + path.filename().string() + "\" is not a regular file.");
}

// FFmpeg's own lines go out as the program's others do: its default writer
// waits on a standard error nobody reads, and with it the decode or encode
// that logged. A message may come in parts; its line goes once it ends.
void writeLogLine(void* context, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    // Kept per thread, so parts logged by different threads do not mix within a line.
    // `printPrefix` carries over whether the next part starts a new line.
    thread_local std::string line;
    thread_local int printPrefix = 1;
    char part[1024];
    // Returns the length the full text needs, not what fitted: a part of 1500 characters leaves
    // 1023 in the buffer and returns 1500, which is how a cut is noticed.
    const int length = av_log_format_line2(context, level, format, arguments, part, sizeof part, &printPrefix);
    if (length < 0) return;
    line += part;
    // A part cut to fit is let go as a line of its own.
    if (!line.ends_with('\n') && std::size_t(length) < sizeof part) return;
    if (line.ends_with('\n')) line.pop_back();
    LogLines::standardError().write(line);
    line.clear();
}

// Before FFmpeg's first line: every use of it opens an input or output.
void takeLogLines() {
    // A static's initialiser runs once even when several threads arrive together, so the callback
    // is set a single time.
    static const bool taken = (av_log_set_callback(writeLogLine), true);
    (void)taken;
}
}  // namespace

void OutputCloser::operator()(AVFormatContext* c) const {
    if (!c) return;
    // `pb` is still null if the file was never opened. It has to be closed before the context that
    // holds it is freed.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
}

Frame makeFrame() {
    Frame f(av_frame_alloc());
    if (!f) throw Failure("Out of memory.");
    return f;
}

Packet makePacket() {
    Packet p(av_packet_alloc());
    if (!p) throw Failure("Out of memory.");
    return p;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

Input openInput(const fs::path& path) {
    takeLogLines();
    if (path.empty()) throw Failure("No media file named.");
    refuseNonRegular(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw Failure("Out of memory.");
    // The context owns these strings and frees them itself, so they must be allocated by FFmpeg
    // and not point at literals.
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(allowedDemuxers);
    int rc = avformat_open_input(&raw, fileURL(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) throw Failure(errorText(rc));
    // Ownership starts only here, because `avformat_open_input` frees the context itself when it
    // fails. From here on a throw closes the input.
    Input input(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) throw Failure(errorText(rc));
    return input;
}

Output makeOutput(const fs::path& path, const char* muxer) {
    takeLogLines();
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str());
    if (rc < 0 || !raw) throw Failure(errorText(rc));
    return Output(raw);
}

// Add the streams first, since writing the header fixes them. Formats that do their own file
// handling skip the open.
int openOutputFile(AVFormatContext* out, const fs::path& path, AVDictionary** options) {
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        AVDictionary* io = nullptr;
        av_dict_set(&io, "protocol_whitelist", "file", 0);
        int rc = avio_open2(&out->pb, fileURL(path).c_str(), AVIO_FLAG_WRITE, nullptr, &io);
        av_dict_free(&io);
        if (rc < 0) return rc;
    }
    return avformat_write_header(out, options);
}

namespace {
struct DecoderThreadCount {
    std::mutex lock;
    int used = 0;  // lock
};
DecoderThreadCount& decoderThreadCount() {
    static DecoderThreadCount count;
    return count;
}
}  // namespace

int DecoderThreads::perDecoder() {
    static const int count = std::clamp(usableProcessors(), 1, 6);
    return count;
}

// With six per decoder, callers in turn get 6, 6, 4 and then none of the 16. A remainder of one is
// left untaken. The lock covers both the look at the count and its change.
DecoderThreads DecoderThreads::take() {
    DecoderThreadCount& all = decoderThreadCount();
    std::lock_guard guard(all.lock);
    const int n = std::min(perDecoder(), perProcess - all.used);
    // One thread of its own would only wait for its caller.
    if (n < 2) return DecoderThreads();
    all.used += n;
    return DecoderThreads(n);
}

int DecoderThreads::inUse() {
    DecoderThreadCount& all = decoderThreadCount();
    std::lock_guard guard(all.lock);
    return all.used;
}

DecoderThreads& DecoderThreads::operator=(DecoderThreads&& other) noexcept {
    if (this != &other) {
        // The share held so far moves into a temporary whose destructor returns it under the lock.
        // The other object is left with 0, so nothing is given back twice.
        DecoderThreads old(count_);  // given back as it ends
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

DecoderThreads::~DecoderThreads() {
    // Empty and moved-from shares have nothing to return and skip the lock.
    if (count_ == 0) return;
    DecoderThreadCount& all = decoderThreadCount();
    std::lock_guard guard(all.lock);
    all.used -= count_;
}

Codec openDecoder(const AVStream* stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw Failure("No decoder for this media.");
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw Failure("Out of memory.");
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) throw Failure(errorText(rc));
    // Tells the decoder the unit of the packets' timestamps. This and the thread settings must be
    // in place before `avcodec_open2`.
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = std::max(threads, 1);
    if (threads >= 2) ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) throw Failure(errorText(rc));
    return ctx;
}

void checkSampleRate(int rate) {
    // Both limits are themselves allowed.
    if (rate < minSampleRate || rate > maxSampleRate)
        throw Failure(fmt::format("sample rate {} Hz is outside {}–{} kHz", rate, minSampleRate / 1000,
                                  maxSampleRate / 1000));
}

ChunkedResampler::ChunkedResampler(Swr swr, AVSampleFormat outFormat, int outChannels)
    : swr_(std::move(swr)), outFormat_(outFormat), outChannels_(outChannels) {}

int ChunkedResampler::convert(const AVFrame* frame, const Take& take) {
    if (!frame) return convertSlice(nullptr, 0, take);
    const auto format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    // Bytes from one sample to the next within a plane: 4 for 16-bit stereo interleaved in one
    // plane, and also 4 for planar float, where each channel has its own plane.
    const std::size_t step = std::size_t(av_get_bytes_per_sample(format)) * std::size_t(planar ? 1 : channels);
    if (channels < 1 || step == 0) return AVERROR(EINVAL);
    std::vector<const std::uint8_t*> in(static_cast<std::size_t>(planes));
    // 2500 samples go through as 1024, 1024 and 452. The first error ends the frame, with earlier
    // blocks already handed on.
    for (int at = 0; at < frame->nb_samples; at += sliceSamples) {
        // `extended_data` reaches every plane, where `data` stops at eight.
        for (int p = 0; p < planes; ++p) in[std::size_t(p)] = frame->extended_data[p] + std::size_t(at) * step;
        if (int rc = convertSlice(in.data(), std::min(sliceSamples, frame->nb_samples - at), take); rc < 0) return rc;
    }
    return 0;
}

int ChunkedResampler::convertSlice(const std::uint8_t** in, int count, const Take& take) {
    // An upper bound that includes samples still held from earlier slices; `swr_convert` then says
    // how many really came out.
    const int room = swr_get_out_samples(swr_.get(), count);
    if (room < 0) return room;
    if (room == 0) return 0;
    const int bytes = av_samples_get_buffer_size(nullptr, outChannels_, room, outFormat_, 1);
    if (bytes < 0) return bytes;
    // The buffer is used again for the next slice, so the planes given to `take` are good only
    // during that call.
    buffer_.resize(std::size_t(bytes));
    std::uint8_t* out[AV_NUM_DATA_POINTERS] = {};
    int rc = av_samples_fill_arrays(out, nullptr, buffer_.data(), outChannels_, room, outFormat_, 1);
    if (rc < 0) return rc;
    const int got = swr_convert(swr_.get(), out, room, in, count);
    if (got < 0) return got;
    if (got > 0) take(out, got);
    return 0;
}

void unpremultiplyRow(const std::uint32_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t p = src[x];
        std::uint8_t* d = dst + 4 * x;
        unsigned a = alphaOf(p);
        if (a == 255) {
            d[0] = std::uint8_t(blueOf(p)); d[1] = std::uint8_t(greenOf(p)); d[2] = std::uint8_t(redOf(p)); d[3] = 255;
        } else if (a == 0) {
            // Handled apart because the division below needs a nonzero alpha.
            d[0] = d[1] = d[2] = d[3] = 0;
        } else {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. A colour
            // above its alpha would pass 255 and is capped.
            auto straight = [a](unsigned c) { return std::uint8_t(std::min((c * 255u + a / 2) / a, 255u)); };
            d[0] = straight(blueOf(p));
            d[1] = straight(greenOf(p));
            d[2] = straight(redOf(p));
            d[3] = std::uint8_t(a);
        }
    }
}

void premultiplyRow(std::uint32_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t p = row[x];
        unsigned a = alphaOf(p);
        if (a == 255) continue;
        // Adding 127 rounds to nearest: 128 at alpha 128 gives 16511 / 255 = 64. Alpha 0 turns
        // every colour to 0.
        auto times = [a](unsigned c) { return (c * a + 127) / 255; };
        row[x] = packPixel(a, times(redOf(p)), times(greenOf(p)), times(blueOf(p)));
    }
}

}  // namespace klipo::ff
