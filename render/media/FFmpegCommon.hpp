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
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Added to every swscale conversion's flags: without them its processor-
// specific paths round otherwise than its C code (and than each other), so
// one movie would give other pixels on another processor. With them it takes
// the paths that give the C code's result on every processor.
inline constexpr int exactScaling = SWS_ACCURATE_RND | SWS_BITEXACT;

// FFmpeg's sentence for an error code, e.g. "No such file or directory".
std::string errorText(int code);

// Opens a media file for reading. Document paths come from outside tools, so
// the path is made absolute and opened as "file:" + path with only the file
// protocol allowed and only the demuxers of movies, audio and GIF; nothing
// else (network, concat lists, image sequences with patterns) is reachable.
// Only regular files are opened: anything else fails at once with "\"<name>\"
// is not a regular file.". Throws Failure with FFmpeg's sentence when the file
// cannot be opened.
Input openInput(const std::filesystem::path& path);

// Opens a writer for `path` with the named muxer ("mp4", "mov", "ipod",
// "gif"); the file itself is opened by `openOutputFile` after the streams are
// added.
Output makeOutput(const std::filesystem::path& path, const char* muxer);
// Opens the file (file protocol only) and writes the header with `options`.
// Returns 0 or an FFmpeg error code.
int openOutputFile(AVFormatContext* out, const std::filesystem::path& path, AVDictionary** options);

// A decoder's share of the threads all open decoders of the process may use
// together, so that a document with many clips does not run a thread per
// processor for each. The count in use is process-wide state, behind one
// lock; a share goes back when it ends, so hold it as long as the decoder
// (declared before it).
class DecoderThreads {
public:
    // Six let one 4K 60 fps phone clip, H.264 or HEVC, decode faster than it
    // plays on eight processors (four could not keep up with HEVC); no more
    // than the processors it may run on (usableProcessors), where more only
    // add frames of delay. With one, decoders decode on their callers'
    // threads.
    static int perDecoder();
    static constexpr int perProcess = 16;

    // Up to `perDecoder()` of the threads left; none when none are left, and
    // the decoder then decodes on its caller's thread.
    static DecoderThreads take();
    // Threads that open decoders hold now.
    static int inUse();

    DecoderThreads() = default;
    DecoderThreads(DecoderThreads&& other) noexcept : count_(std::exchange(other.count_, 0)) {}
    DecoderThreads& operator=(DecoderThreads&& other) noexcept;
    ~DecoderThreads();

    // Threads of the decoder's own: 0 or 2…perDecoder().
    int count() const { return count_; }

private:
    explicit DecoderThreads(int count) : count_(count) {}
    int count_ = 0;
};

// A decoder for one stream, decoding on `threads` threads of its own (frame
// or slice threads, as the ffmpeg program does it); below 2, on the
// caller's.
Codec openDecoder(const AVStream* stream, int threads);

// Sample rates a sound file may declare. A file can declare any rate, and
// one of 1 Hz would have the resampler make 48,000 samples of every sample
// it holds.
constexpr int minSampleRate = 4000;
constexpr int maxSampleRate = 384000;
// Throws Failure "sample rate 1 Hz is outside 4–384 kHz" (a reason, for the
// caller's sentence) for a rate outside them.
void checkSampleRate(int rate);

// A resampler fed a decoded frame a slice at a time, so every block it
// hands on stays small whatever the frame holds.
class ChunkedResampler {
public:
    // Input samples per slice: with the rates above, a block holds at most
    // (output rate ÷ 4 kHz) times as many, plus the filter's delay.
    static constexpr int sliceSamples = 1024;
    // The planes of a block in the output format, and its sample count.
    using Take = std::function<void(std::uint8_t* const* planes, int count)>;

    ChunkedResampler() = default;
    ChunkedResampler(Swr swr, AVSampleFormat outFormat, int outChannels);

    // Converts `frame`, or with none what the resampler still holds; returns
    // FFmpeg's error code or 0.
    int convert(const AVFrame* frame, const Take& take);
    SwrContext* get() const { return swr_.get(); }

private:
    int convertSlice(const std::uint8_t** in, int count, const Take& take);

    Swr swr_;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_NONE;
    int outChannels_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// Converts premultiplied pixels to straight-alpha BGRA bytes (for formats
// that store alpha unassociated: ProRes 4444, GIF, PNG).
void unpremultiplyRow(const std::uint32_t* src, std::uint8_t* dst, int width);
// Straight-alpha pixels (as swscale leaves them) to premultiplied, in place.
void premultiplyRow(std::uint32_t* row, int width);

}  // namespace klipo::ff
