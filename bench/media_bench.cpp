// Media throughput against the ffmpeg program and swscale, run in pairs,
// ours and theirs in turn, each pair's ratio kept (a drift of the machine's
// speed moves both sides of a pair alike):
//   encode: our H.264 writer against `ffmpeg` encoding the same raw BGRA
//     frames with the same settings and conversion, 240 frames of 1280 × 720
//     at 30 frames per second (wall-clock times: both sides use several
//     threads); goal: ours ÷ ffmpeg at most 1.10.
//   decode: the clip reader's export path (decoding and converting every
//     frame of that clip to BGRA) against `ffmpeg` decoding and converting to
//     raw BGRA pictures with swscale's fastest path; goal: ours ÷ ffmpeg at
//     most 1.15.
//   BGRAConversion: the reader's conversion of a decoded picture, 1920 ×
//     1080 and 3840 × 2160, in the layouts decoders give most (4:2:0 of 8
//     and 10 bits; NV12, as hardware decoders give it; ProRes 4444's 12-bit
//     4:4:4 without alpha and with it), against swscale's fastest path for
//     the same layout (which rounds by the processor), on one thread each
//     (thread CPU time): "fresh", each picture into a block new from the
//     system, as a converter's first picture; "reused", into a block used
//     before, as the reader's next pictures once the last is let go (the
//     conversion alone); goal: ours ÷ swscale at most 1.25 each (with the
//     portable row loops, which processors other than x86 take: at most 2).
//   4K60: every frame of a 4K 60 fps phone clip (H.264 and HEVC, 2 s at
//     about 50 Mb/s) as the preview plays it, read by the clip reader and
//     drawn onto a phone's screen in a 1920 × 1080 preview on 2 threads,
//     against `ffmpeg` only decoding it, on as many decoder threads; frames
//     a second, goal: at least 60.
// Then ResidentGrowth/240 and /1200 (Google Benchmark): how far the resident
// size rises after the first second of a clip and of one five times longer
// (goal: flat), and the page faults a frame costs once the first second is
// read. "--pairs N" sets the rounds (default 7); "--pairs 0" skips them.
// "--only encode|decode|conversion|4K60" runs those pairs alone.
// "--rows portable|sse2|avx2|avx512" has BGRAConversion take that version of
// our row loops rather than the best the processor runs.
// "--once encode|decode|playback" does one side's work once and exits, for
// timing the process from outside.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "render/image/Image.hpp"
#include "render/image/ImageContext.hpp"
#include "render/media/FFmpegCommon.hpp"
#include "render/media/FrameConversion.hpp"
#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/SequentialClipReader.hpp"

namespace {

using klipo::bench::since;
using klipo::bench::run;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int W = 1280, H = 720, fps = 30, frameCount = 240;

long residentKiB() { return klipo::bench::processStatus("VmRSS:"); }

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("klipo-media-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] { std::error_code ignored; fs::remove_all(folder(), ignored); });
        return d;
    }();
    return dir;
}

// 60 varied opaque frames, cycled, so memory stays small.
const std::vector<klipo::Raster>& frames() {
    static const std::vector<klipo::Raster> list = [] {
        std::vector<klipo::Raster> out;
        for (int i = 0; i < 60; ++i) {
            klipo::Raster b(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    b.view().at(x, y) = klipo::packPixel(255, std::uint8_t((x ^ y) + i), std::uint8_t(y - 2 * i),
                                                         std::uint8_t(x + 3 * i));
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

void encodeOurs(const fs::path& out, int count) {
    klipo::FrameSequenceEncoder e(out, W, H, fps, klipo::CompositionVideoCodec::h264, klipo::OutputContainer::mp4);
    for (int i = 0; i < count; ++i) e.append(frames()[std::size_t(i % 60)].view(), i);
    e.finish();
}

// The clip the decoding benchmarks read, written once per length.
const fs::path& clip(int count) {
    static std::map<int, fs::path> made;
    auto& p = made[count];
    if (p.empty()) {
        p = folder() / ("clip-" + std::to_string(count) + ".mp4");
        encodeOurs(p, count);
    }
    return p;
}

// The same settings as FrameSequenceEncoder: High profile, half a bit per
// pixel per frame, preset medium, BT.709 conversion and tags, index first.
bool encodeWithFfmpeg() {
    static const fs::path raw = [] {
        fs::path p = folder() / "frames.bgra";
        std::ofstream f(p, std::ios::binary);
        for (int i = 0; i < frameCount; ++i) {
            const auto& b = frames()[std::size_t(i % 60)];
            // Packed rows: the words are the BGRA bytes ffmpeg reads on this machine.
            f.write(reinterpret_cast<const char*>(b.pixels.data()), std::streamsize(b.pixels.size() * 4));
        }
        return p;
    }();
    std::string size = std::to_string(W) + "x" + std::to_string(H);
    std::string rate = std::to_string(klipo::FrameSequenceEncoder::averageBitRate(W, H, fps));
    return run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r",
                std::to_string(fps), "-i", raw.string(), "-vf",
                "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v", "libx264", "-preset",
                "medium", "-profile:v", "high", "-b:v", rate, "-color_primaries", "bt709", "-color_trc", "bt709",
                "-colorspace", "bt709", "-movflags", "+faststart", "-video_track_timescale", "600",
                (folder() / "theirs.mp4").string()});
}

// The decoding the reader's export path does: every frame converted to
// BGRA with the same matrix and filter, handed out as raw pictures; on
// `threads` decoder threads, or as many as the program picks (0).
bool decodeWithFfmpeg(const fs::path& path, int threads) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error"};
    if (threads > 0) args.insert(args.end(), {"-threads", std::to_string(threads)});
    args.insert(args.end(), {"-i", path.string(), "-vf",
                             "scale=in_color_matrix=bt709:in_range=tv:flags=bicubic,format=bgra", "-c:v", "rawvideo",
                             "-f", "null", "-"});
    return run(args);
}

// What the resident size and the page faults did after the first second.
struct Growth {
    long residentKiB = 0;
    double faultsPerFrame = 0;
};

// Every frame through the reader's export path; false when one is missing.
bool decodeWithReader(const fs::path& path, int count, Growth* growth = nullptr) {
    klipo::SequentialClipReader reader(path, 0, std::nullopt, false);
    long settled = -1, peak = 0, faults = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.frame(double(i) / fps, false)) return false;
        if (!growth) continue;
        if (i == fps) settled = residentKiB(), faults = pageFaults();
        if (i > fps && i % 10 == 0) peak = std::max(peak, residentKiB());
    }
    if (growth && settled >= 0) {
        growth->residentKiB = std::max(0L, peak - settled);
        growth->faultsPerFrame = double(pageFaults() - faults) / double(count - fps - 1);
    }
    return true;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Runs ours and theirs in turn (the order alternating by round) and prints
// both times and the ratio of each pair: a drift of the machine's speed
// moves both sides of a pair alike.
std::optional<Spread> pair(const char* name, const std::function<bool()>& ours, const std::function<bool()>& theirs,
                           int rounds, const char* goal) {
    std::vector<double> a, b, ratio;
    for (int round = -1; round < rounds; ++round) {
        double ta = 0, tb = 0;
        for (int side = 0; side < 2; ++side) {
            bool oursFirst = round % 2 == 0;
            bool runOurs = (side == 0) == oursFirst;
            auto t = Clock::now();
            if (!(runOurs ? ours() : theirs())) {
                std::printf("%-8s failed (%s)\n", name, runOurs ? "ours" : "the ffmpeg program");
                return std::nullopt;
            }
            (runOurs ? ta : tb) = since(t);
        }
        if (round < 0) continue;  // warm-up: file cache, first-use costs
        a.push_back(ta * 1000);
        b.push_back(tb * 1000);
        ratio.push_back(ta / tb);
    }
    Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
    std::printf("%-8s ours %7.1f ms (%.1f-%.1f)   ffmpeg %7.1f ms (%.1f-%.1f)   ours/ffmpeg %.3f (%.3f-%.3f)   %s\n", name,
                sa.median, sa.min, sa.max, sb.median, sb.min, sb.max, sr.median, sr.min, sr.max, goal);
    std::fflush(stdout);
    return sa;
}

void printPairs(int rounds, const std::string& only) {
    const fs::path& path = clip(frameCount);
    std::printf("%d frames of %d x %d, wall-clock ms: median (min-max) of %d paired rounds\n", frameCount, W, H, rounds);
    if (only.empty() || only == "encode")
        pair("encode", [] { encodeOurs(folder() / "ours.mp4", frameCount); return true; }, encodeWithFfmpeg, rounds,
             "goal: at most 1.10");
    if (only.empty() || only == "decode")
        pair("decode", [&] { return decodeWithReader(path, frameCount); }, [&] { return decodeWithFfmpeg(path, 0); },
             rounds, "goal: at most 1.15");
}

void ResidentGrowth(benchmark::State& state) {
    const int count = int(state.range(0));
    const fs::path& path = clip(count);
    Growth growth;
    for (auto _ : state)
        if (!decodeWithReader(path, count, &growth)) return state.SkipWithError("a frame was missing");
    state.counters["growth_KiB"] = double(growth.residentKiB);
    state.counters["faults_per_frame"] = growth.faultsPerFrame;
}
BENCHMARK(ResidentGrowth)->Arg(frameCount)->Arg(frameCount * 5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A decoded picture of noise in `format`, every sample within its depth.
klipo::ff::Frame noisePicture(int width, int height, AVPixelFormat format) {
    klipo::ff::Frame f = klipo::ff::makeFrame();
    f->width = width;
    f->height = height;
    f->format = format;
    if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
    // Samples of up to 8 bits are written over what is there.
    for (int p = 0; p < 4 && f->buf[p]; ++p) std::memset(f->buf[p]->data, 0, f->buf[p]->size);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    unsigned seed = 1;
    std::vector<std::uint16_t> row;
    for (int c = 0; c < d->nb_components; ++c) {
        const bool chroma = c == 1 || c == 2;
        const int w = chroma ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = chroma ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const int depth = d->comp[c].depth;
        row.resize(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (auto& sample : row) sample = std::uint16_t(((seed = seed * 1103515245u + 12345u) >> 16) % (1u << depth));
            av_write_image_line2(row.data(), f->data, f->linesize, d, 0, y, c, w, 2);
        }
    }
    return f;
}

// The version of our row loops BGRAConversion takes, when one is asked for.
std::optional<klipo::ff::RowInstructions> rowsAsked;

klipo::ff::BGRAConverter converterAsked() {
    return rowsAsked ? klipo::ff::BGRAConverter(*rowsAsked) : klipo::ff::BGRAConverter();
}

// Our conversion and swscale's fastest path in pairs of rounds of a few
// pictures each, in thread CPU time.
void conversionPairs(int rounds) {
    std::printf("BGRAConversion, thread CPU ms a picture: median (min-max) of %d paired rounds\n", rounds);
    const klipo::ff::RowInstructions taken = rowsAsked.value_or(klipo::ff::rowInstructionsHere().back());
    const char* goal = taken == klipo::ff::RowInstructions::portable ? "at most 2" : "at most 1.25";
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12,
                                     AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUVA444P12LE}) {
            klipo::ff::Frame f = noisePicture(width, height, format);
            klipo::ff::Sws sws(sws_getContext(width, height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGRA,
                                              SWS_BICUBIC, nullptr, nullptr, nullptr));
            for (bool fresh : {true, false}) {
                const int pictures = width > 1920 ? 3 : 8;
                klipo::ff::BGRAConverter reused = converterAsked();
                klipo::Raster theirsReused = klipo::Raster::uninitialized(width, height);
                auto ours = [&] {
                    if (fresh) {
                        klipo::ff::BGRAConverter converter = converterAsked();
                        benchmark::DoNotOptimize(converter.convert(f.get())->pixels.data());
                    } else {
                        benchmark::DoNotOptimize(reused.convert(f.get())->pixels.data());
                    }
                };
                auto theirs = [&] {
                    std::optional<klipo::Raster> block;
                    if (fresh) block = klipo::Raster::uninitialized(width, height);
                    klipo::Raster& into = block ? *block : theirsReused;
                    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(into.pixels.data()), nullptr, nullptr,
                                               nullptr};
                    int strides[4] = {width * 4, 0, 0, 0};
                    sws_scale(sws.get(), f->data, f->linesize, 0, height, planes, strides);
                    benchmark::DoNotOptimize(into.pixels.data());
                };
                std::vector<double> a, b, ratio;
                for (int round = -1; round < rounds; ++round) {
                    double ta = 0, tb = 0;
                    for (int side = 0; side < 2; ++side) {
                        const bool runOurs = (side == 0) == (round % 2 == 0);
                        const double t = threadCpuMs();
                        for (int i = 0; i < pictures; ++i) runOurs ? ours() : theirs();
                        (runOurs ? ta : tb) = (threadCpuMs() - t) / pictures;
                    }
                    if (round < 0) continue;
                    a.push_back(ta);
                    b.push_back(tb);
                    ratio.push_back(ta / tb);
                }
                Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
                std::printf("  %4dx%-4d %-13s %-6s ours %6.2f (%.2f-%.2f)   swscale %6.2f (%.2f-%.2f)   ours/swscale "
                            "%.3f (%.3f-%.3f)   goal: %s\n",
                            width, height, av_get_pix_fmt_name(format), fresh ? "fresh" : "reused", sa.median, sa.min,
                            sa.max, sb.median, sb.min, sb.max, sr.median, sr.min, sr.max, goal);
                std::fflush(stdout);
            }
        }
}

// A phone's 4K 60 fps clip, 2 s of moving pictures with the grain of a
// camera's, at about the bit rate a phone records.
const fs::path& phoneClip(const std::string& codec) {
    static std::map<std::string, fs::path> made;
    auto& p = made[codec];
    if (p.empty()) {
        fs::path file = folder() / ("phone-" + codec + ".mp4");
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=size=3840x2160:rate=60:duration=2,noise=alls=8:allf=t",
                                          "-pix_fmt", "yuv420p", "-preset", "veryfast", "-b:v", "50M",
                                          "-maxrate", "50M", "-bufsize", "25M"};
        if (codec == "hevc")
            args.insert(args.end(), {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=error"});
        else
            args.insert(args.end(), {"-c:v", "libx264"});
        args.push_back(file.string());
        if (!run(args)) return p;
        p = file;
    }
    return p;
}

constexpr int playbackFrames = 120;

// The clip's frames as the preview plays them: read in turn and drawn onto
// a phone's screen in a 1080p preview. False when one was missing.
bool playBack(const fs::path& path) {
    klipo::SequentialClipReader reader(path, 0, std::nullopt, false);
    const klipo::ImageContext context(2);
    // A phone upright in the middle of the preview: its screen 440 × 956.
    constexpr int screenWidth = 440, screenHeight = 956;
    klipo::Raster screen = klipo::Raster::uninitialized(screenWidth, screenHeight);
    for (int i = 0; i < playbackFrames; ++i) {
        auto picture = reader.frame(double(i) / 60, false);
        if (!picture) return false;
        // Cover the screen: the landscape picture is cut to its middle.
        const double scale = double(screenHeight) / picture->height;
        const double left = (picture->width * scale - screenWidth) / 2;
        const klipo::Image drawn = klipo::Image::fromRaster(picture).transformed(
            klipo::ImageTransform::affine(scale, 0, 0, scale, -left, 0));
        context.render(drawn, {0, 0, screenWidth, screenHeight}, screen.view());
    }
    return true;
}


void printPlayback(int rounds) {
    for (const std::string codec : {"h264", "hevc"}) {
        const fs::path& path = phoneClip(codec);
        if (path.empty()) {
            std::printf("playback 4K60 %s: no clip (the ffmpeg program could not write it)\n", codec.c_str());
            continue;
        }
        const std::string name = "4K60 " + codec;
        // The yardstick decodes alone, on as many threads as our reader's
        // decoder.
        const std::optional<Spread> ours = pair(
            name.c_str(), [&] { return playBack(path); },
            [&] {
                return run({"ffmpeg", "-v", "error", "-threads", std::to_string(klipo::ff::DecoderThreads::perDecoder()),
                            "-i", path.string(), "-f", "null", "-"});
            },
            std::max(rounds / 2, 1), "(ffmpeg: decoding alone)");
        if (ours)
            std::printf("         playback %.1f frames a second (%.1f-%.1f)   goal: at least 60   load %s\n",
                        playbackFrames * 1000 / ours->median, playbackFrames * 1000 / ours->max,
                        playbackFrames * 1000 / ours->min, klipo::bench::loadAverage().c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string only;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            rounds = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--rows" && i + 1 < argc) {
            const std::string name = argv[++i];
            const std::pair<const char*, klipo::ff::RowInstructions> known[] = {
                {"portable", klipo::ff::RowInstructions::portable},
                {"sse2", klipo::ff::RowInstructions::sse2},
                {"avx2", klipo::ff::RowInstructions::avx2},
                {"avx512", klipo::ff::RowInstructions::avx512}};
            for (const auto& [n, v] : known)
                if (name == n) rowsAsked = v;
            const auto here = klipo::ff::rowInstructionsHere();
            if (!rowsAsked || std::find(here.begin(), here.end(), *rowsAsked) == here.end()) {
                std::fprintf(stderr, "--rows takes a version this processor runs: portable, sse2, avx2 or avx512\n");
                return 2;
            }
        } else if (arg == "--once" && i + 1 < argc) {
            std::string what = argv[++i];
            if (what == "encode") {
                encodeOurs(folder() / "ours.mp4", frameCount);
                return 0;
            }
            if (what == "decode") return decodeWithReader(clip(frameCount), frameCount) ? 0 : 1;
            if (what == "playback") return playBack(phoneClip("h264")) ? 0 : 1;
            std::fprintf(stderr, "--once takes encode, decode or playback\n");
            return 2;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rounds > 0) {
        if (only.empty() || only == "encode" || only == "decode") printPairs(rounds, only);
        if (only.empty() || only == "conversion") conversionPairs(rounds);
        if (only.empty() || only == "4K60") printPlayback(rounds);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
