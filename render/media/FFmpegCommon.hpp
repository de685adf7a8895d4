#pragma once

// Internal to the media, audio and export sources: FFmpeg headers and the
// small owners around its objects. Never include this from a public header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

#include "render/image/Raster.hpp"

namespace klipo::ff {

struct InputCloser { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct OutputCloser { void operator()(AVFormatContext* c) const; };
struct CodecCloser { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameCloser { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketCloser { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsCloser { void operator()(SwsContext* c) const { sws_freeContext(c); } };
struct SwrCloser { void operator()(SwrContext* c) const { swr_free(&c); } };
struct GraphCloser { void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); } };

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameCloser>;
using Packet = std::unique_ptr<AVPacket, PacketCloser>;
using Sws = std::unique_ptr<SwsContext, SwsCloser>;
using Swr = std::unique_ptr<SwrContext, SwrCloser>;
using Graph = std::unique_ptr<AVFilterGraph, GraphCloser>;

Frame makeFrame();
Packet makePacket();

// FFmpeg's sentence for an error code, e.g. "No such file or directory".
std::string errorText(int code);

// Opens a media file for reading. Document paths come from outside tools, so
// the path is made absolute and opened as "file:" + path with only the file
// protocol allowed and only the demuxers of movies, audio and GIF; nothing
// else (network, concat lists, image sequences with patterns) is reachable.
// Throws Failure with FFmpeg's sentence when the file cannot be opened.
Input openInput(const std::filesystem::path& path);

// Opens a writer for `path` with the named muxer ("mp4", "mov", "ipod",
// "gif"); the file itself is opened by `openOutputFile` after the streams are
// added.
Output makeOutput(const std::filesystem::path& path, const char* muxer);
// Opens the file (file protocol only) and writes the header with `options`.
// Returns 0 or an FFmpeg error code.
int openOutputFile(AVFormatContext* out, const std::filesystem::path& path, AVDictionary** options);

// A decoder for one stream, multithreaded as the ffmpeg program does it.
Codec openDecoder(const AVStream* stream, bool threaded);

// Converts premultiplied pixels to straight-alpha BGRA bytes (for formats
// that store alpha unassociated: ProRes 4444, GIF, PNG).
void unpremultiplyRow(const std::uint32_t* src, std::uint8_t* dst, int width);
// Straight-alpha pixels (as swscale leaves them) to premultiplied, in place.
void premultiplyRow(std::uint32_t* row, int width);

}  // namespace klipo::ff
