/*
 * Reads media files back for test assertions, makes synthetic frames and runs command line
 * programs. The FFmpeg readers share one shape: open the input, pick the best stream, loop over
 * packets and unref each one, and the two decoders finish with a null packet to flush. The process
 * helpers spawn directly from an argument vector, and probeStream builds on programOutput to turn
 * ffprobe's key=value lines into a map.
 */
#include "render/tests/support/MediaTestSupport.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include "render/media/FFmpegCommon.hpp"

// POSIX leaves this declaration to the program. It is passed on so that spawned programs inherit
// the test's environment.
extern char** environ;

namespace klipo::testing {

namespace fs = std::filesystem;

VideoFileInfo inspectVideo(const fs::path& path) {
    VideoFileInfo info;
    ff::Input in = ff::openInput(path);
    info.muxer = in->iformat->name;
    if (auto* e = av_dict_get(in->metadata, "major_brand", nullptr, 0)) info.majorBrand = e->value;
    int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++info.audioStreams;
    // A file without video still reports its muxer, brand and audio stream count; the remaining
    // fields keep their defaults, so moovBeforeMdat stays false.
    if (vi < 0) return info;
    AVStream* st = in->streams[vi];
    AVCodecParameters* p = st->codecpar;
    info.codec = avcodec_get_name(p->codec_id);
    info.codecTag = p->codec_tag;
    info.profile = p->profile;
    if (const char* n = av_get_pix_fmt_name(AVPixelFormat(p->format))) info.pixelFormat = n;
    info.width = p->width;
    info.height = p->height;
    info.primaries = p->color_primaries;
    info.transfer = p->color_trc;
    info.matrix = p->color_space;
    info.timescale = st->time_base.den;
    ff::Packet pkt = ff::makePacket();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == vi) info.pts.push_back(pkt->pts);
        av_packet_unref(pkt.get());
    }
    // Packets arrive in decoding order, which differs from presentation order once there are
    // B-frames: 0, 3, 1, 2 becomes 0, 1, 2, 3.
    std::sort(info.pts.begin(), info.pts.end());

    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The order is judged by the first place each four-letter name occurs in the raw bytes,
    // without walking the box structure. Both names must be found.
    auto moov = bytes.find("moov"), mdat = bytes.find("mdat");
    info.moovBeforeMdat = moov != std::string::npos && mdat != std::string::npos && moov < mdat;
    return info;
}

std::vector<std::vector<std::uint8_t>> decodeAll(const fs::path& path, int* width, int* height) {
    std::vector<std::vector<std::uint8_t>> out;
    ff::Input in = ff::openInput(path);
    int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ff::Codec dec = ff::openDecoder(in->streams[vi], 1);
    ff::Packet pkt = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    ff::Sws sws;
    // Takes every picture the decoder has ready and stops at the first negative result, which
    // means either that it needs more input or that it is fully drained.
    auto take = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            *width = frame->width;
            *height = frame->height;
            // The scaler is rebuilt for each picture from that picture's own size and pixel
            // format, so a change in mid-stream is followed.
            sws.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC | ff::exactScaling, nullptr, nullptr,
                                     nullptr));
            // BT.709 coefficients are used whatever matrix the file is tagged with. The source
            // range follows the frame, the output is full range, and brightness 0 with contrast
            // and saturation of 1 << 16 (1.0 in fixed point) leaves the picture unadjusted.
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws.get(), bt709, frame->color_range == AVCOL_RANGE_JPEG, bt709, 1, 0,
                                     1 << 16, 1 << 16);
            // Room for the SIMD blocks swscale writes past the last row.
            std::vector<std::uint8_t> bgra(std::size_t(frame->width) * 4 * frame->height + 256);
            std::uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
            int strides[4] = {frame->width * 4, 0, 0, 0};
            sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
            // Drops the spare bytes again so that buffers compare by picture alone: a 64×2 frame
            // is allocated 768 bytes and kept as 512.
            bgra.resize(std::size_t(frame->width) * 4 * frame->height);
            out.push_back(std::move(bgra));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == vi) {
            avcodec_send_packet(dec.get(), pkt.get());
            take();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet tells the decoder that input has ended, which releases the pictures it was
    // holding back for reordering.
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

std::vector<float> decodeAudioMono(const fs::path& path) {
    std::vector<float> out;
    ff::Input in = ff::openInput(path);
    int ai = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A file without audio gives an empty list, not an error.
    if (ai < 0) return out;
    ff::Codec dec = ff::openDecoder(in->streams[ai], 1);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout inLayout;
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, dec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &dec->ch_layout);
    SwrContext* raw = nullptr;
    swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, 48000, &inLayout, dec->sample_fmt, dec->sample_rate, 0, nullptr);
    // The wrapper owns the resampler from here on; raw remains a borrowed pointer for the calls
    // below.
    ff::Swr swr(raw);
    swr_init(raw);
    ff::Packet pkt = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    auto take = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            // An upper bound that also counts samples still buffered in the resampler, so buf can
            // hold whatever comes out. Only the `got` samples really produced are appended.
            int room = swr_get_out_samples(raw, frame->nb_samples);
            std::vector<float> buf(std::size_t(std::max(room, 0)));
            std::uint8_t* o[1] = {reinterpret_cast<std::uint8_t*>(buf.data())};
            int got = swr_convert(raw, o, room, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == ai) {
            avcodec_send_packet(dec.get(), pkt.get());
            take();
        }
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

std::vector<std::size_t> videoPacketHashes(const fs::path& path) {
    std::vector<std::size_t> out;
    ff::Input in = ff::openInput(path);
    int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ff::Packet pkt = ff::makePacket();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        // Hashes the compressed payload only, so timestamps and container layout do not affect the
        // result.
        if (pkt->stream_index == vi)
            out.push_back(std::hash<std::string_view>{}(
                std::string_view(reinterpret_cast<const char*>(pkt->data), std::size_t(pkt->size))));
        av_packet_unref(pkt.get());
    }
    return out;
}

Raster testFrame(int width, int height, int index) {
    Raster raster(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // White blocks of 16 pixels fill every fourth column of every third row, and move one
            // block left per index: at index 0 they start at x = 0 and 64, at index 1 at x = 48
            // and 112.
            bool square = ((x / 16 + index) % 4 == 0) && ((y / 16) % 3 == 0);
            // Outside the blocks, blue ramps from 0 to 255 across the width and green down the
            // height. The max keeps a picture one pixel wide or high from dividing by zero.
            std::uint32_t blue = square ? 255 : (x * 255) / std::max(width - 1, 1);
            std::uint32_t green = square ? 255 : (y * 255) / std::max(height - 1, 1);
            // The index moves one channel in steps of 37 modulo 256, so index 7 gives 259, stored
            // as 3.
            raster.view().at(x, y) = packPixel(255, (index * 37) & 0xFF, green, blue);
        }
    return raster;
}

fs::path freshFolder(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("klipo-" + name + "-" + std::to_string(::getpid()));
    // The process id keeps parallel test processes apart. Within one process the same name means
    // the same folder, so a second call empties what the first one left there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

bool runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into the by-value copy of args, which must stay unchanged until the spawn.
    // The list has to end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A program ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> programOutput(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes the read end
    // it has no use for. Standard error is still inherited.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent has given up its own write end by now; while it held one open, the read loop
    // would never see the end of the output.
    std::string out;
    if (spawned == 0) {
        char buffer[4096];
        // The output is read to its end before waiting, because a child that fills the pipe would
        // block and never exit.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::map<std::string, std::string> probeStream(const fs::path& file, const std::string& stream,
                                               const std::string& entries, bool countFrames) {
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", stream};
    if (countFrames) args.push_back("-count_frames");
    args.insert(args.end(), {"-show_entries", "stream=" + entries, "-of", "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> found;
    const auto out = programOutput(args);
    if (!out) return found;
    std::string_view rest = *out;
    while (!rest.empty()) {
        // Without a final newline find gives npos, and the min turns that into the rest of the
        // text. The same clamp below keeps the step over the newline within bounds.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are skipped, and a repeated key keeps its last value.
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos)
            found[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return found;
}

}  // namespace klipo::testing
