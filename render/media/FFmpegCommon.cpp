#include "render/media/FFmpegCommon.hpp"

#include <algorithm>
#include <thread>

#include "core/support/Failure.hpp"

namespace klipo::ff {

namespace fs = std::filesystem;

namespace {
// Movies, the usual music files and GIF. Matched against the demuxer's
// comma-separated names, so "mov" admits mp4 and m4a too.
constexpr const char* allowedDemuxers = "mov,mp4,m4a,3gp,matroska,webm,wav,w64,mp3,aac,flac,ogg,caf,aiff,gif";

std::string fileURL(const fs::path& path) {
    return "file:" + fs::absolute(path).lexically_normal().string();
}
}  // namespace

void OutputCloser::operator()(AVFormatContext* c) const {
    if (!c) return;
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
    if (path.empty()) throw Failure("No media file named.");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw Failure("Out of memory.");
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(allowedDemuxers);
    int rc = avformat_open_input(&raw, fileURL(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) throw Failure(errorText(rc));
    Input input(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) throw Failure(errorText(rc));
    return input;
}

Output makeOutput(const fs::path& path, const char* muxer) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str());
    if (rc < 0 || !raw) throw Failure(errorText(rc));
    return Output(raw);
}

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

Codec openDecoder(const AVStream* stream, bool threaded) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw Failure("No decoder for this media.");
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw Failure("Out of memory.");
    int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (rc < 0) throw Failure(errorText(rc));
    ctx->pkt_timebase = stream->time_base;
    if (threaded) {
        ctx->thread_count = 0;  // one per core, as the ffmpeg program does
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) throw Failure(errorText(rc));
    return ctx;
}

void unpremultiplyRow(const std::uint32_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t p = src[x];
        std::uint8_t* d = dst + 4 * x;
        unsigned a = alphaOf(p);
        if (a == 255) {
            d[0] = std::uint8_t(blueOf(p)); d[1] = std::uint8_t(greenOf(p)); d[2] = std::uint8_t(redOf(p)); d[3] = 255;
        } else if (a == 0) {
            d[0] = d[1] = d[2] = d[3] = 0;
        } else {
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
        auto times = [a](unsigned c) { return (c * a + 127) / 255; };
        row[x] = packPixel(a, times(redOf(p)), times(greenOf(p)), times(blueOf(p)));
    }
}

}  // namespace klipo::ff
