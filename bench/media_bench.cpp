// Media throughput against the ffmpeg program, 240 frames of 1280 × 720 at
// 30 frames per second (wall-clock times: both sides use several threads),
// run in pairs, ours and the program's in turn:
//   encode: our H.264 writer against `ffmpeg` encoding the same raw BGRA
//     frames with the same settings and conversion; goal: ours ÷ ffmpeg at
//     most 1.10.
//   decode: the clip reader's export path (decoding and converting every
//     frame to BGRA) against `ffmpeg` decoding and converting to raw BGRA
//     pictures with swscale's fastest path; goal: ours ÷ ffmpeg at most 1.11.
// Then ResidentGrowth/240 and /1200 (Google Benchmark): how far the resident
// size rises after the first second of a clip and of one five times longer;
// goal: flat. And BGRAConversion (one thread, a 1920 × 1080 4:2:0 picture
// of 8 and of 10 bits): the reader's conversion of a decoded picture against
// swscale's fastest path for the same formats (/ours against /swscale),
// which rounds by the processor; goal: ours at most 2× swscale's. "--pairs N" sets the rounds (default 7); "--pairs 0" skips them.
// "--once encode|decode" does one side's work once and exits, for timing the
// process from outside.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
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
// BGRA with the same matrix and filter, handed out as raw pictures.
bool decodeWithFfmpeg() {
    return run({"ffmpeg", "-v", "error", "-i", clip(frameCount).string(), "-vf",
                "scale=in_color_matrix=bt709:in_range=tv:flags=bicubic,format=bgra", "-c:v", "rawvideo", "-f", "null",
                "-"});
}

// Every frame through the reader's export path; false when one is missing.
bool decodeWithReader(const fs::path& path, int count, long* growthKiB = nullptr) {
    klipo::SequentialClipReader reader(path, 0, std::nullopt, false);
    long settled = -1, peak = 0;
    for (int i = 0; i < count; ++i) {
        if (!reader.frame(double(i) / fps, false)) return false;
        if (!growthKiB) continue;
        if (i == fps) settled = residentKiB();
        if (i > fps && i % 10 == 0) peak = std::max(peak, residentKiB());
    }
    if (growthKiB) *growthKiB = settled < 0 ? 0 : std::max(0L, peak - settled);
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
void pair(const char* name, const std::function<bool()>& ours, const std::function<bool()>& theirs, int rounds,
          const char* goal) {
    std::vector<double> a, b, ratio;
    for (int round = -1; round < rounds; ++round) {
        double ta = 0, tb = 0;
        for (int side = 0; side < 2; ++side) {
            bool oursFirst = round % 2 == 0;
            bool runOurs = (side == 0) == oursFirst;
            auto t = Clock::now();
            if (!(runOurs ? ours() : theirs())) {
                std::printf("%-8s failed (%s)\n", name, runOurs ? "ours" : "the ffmpeg program");
                return;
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
}

void printPairs(int rounds) {
    const fs::path& path = clip(frameCount);
    std::printf("%d frames of %d x %d, wall-clock ms: median (min-max) of %d paired rounds\n", frameCount, W, H, rounds);
    pair("encode", [] { encodeOurs(folder() / "ours.mp4", frameCount); return true; }, encodeWithFfmpeg, rounds,
         "goal: at most 1.10");
    pair("decode", [&] { return decodeWithReader(path, frameCount); }, decodeWithFfmpeg, rounds,
         "goal: at most 1.11 (speed at least 0.90)");
}

void ResidentGrowth(benchmark::State& state) {
    const int count = int(state.range(0));
    const fs::path& path = clip(count);
    long growth = 0;
    for (auto _ : state)
        if (!decodeWithReader(path, count, &growth)) return state.SkipWithError("a frame was missing");
    state.counters["growth_KiB"] = double(growth);
}
BENCHMARK(ResidentGrowth)->Arg(frameCount)->Arg(frameCount * 5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: bits a sample (8 or 10), then 0 for ours or 1 for swscale's
// fast path.
void BGRAConversion(benchmark::State& state) {
    const bool tenBits = state.range(0) == 10, theirs = state.range(1) == 1;
    klipo::ff::Frame f = klipo::ff::makeFrame();
    f->width = 1920;
    f->height = 1080;
    f->format = tenBits ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f.get(), 64) < 0) return state.SkipWithError("no frame");
    unsigned seed = 1;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < f->linesize[p] * (p ? 540 : 1080); ++i)
            f->data[p][i] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16) & (tenBits && i % 2 ? 3 : 255);
    klipo::ff::BGRAConverter ours;
    klipo::ff::Sws sws(sws_getContext(1920, 1080, AVPixelFormat(f->format), 1920, 1080, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr));
    for (auto _ : state) {
        if (theirs) {
            // Into a fresh raster, as ours converts each picture into one.
            auto raster = std::make_shared<klipo::Raster>(1920, 1080);
            std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(raster->pixels.data()), nullptr, nullptr,
                                       nullptr};
            int strides[4] = {1920 * 4, 0, 0, 0};
            sws_scale(sws.get(), f->data, f->linesize, 0, 1080, planes, strides);
            benchmark::DoNotOptimize(raster->pixels.data());
        } else {
            benchmark::DoNotOptimize(ours.convert(f.get()));
        }
    }
}
BENCHMARK(BGRAConversion)->ArgsProduct({{8, 10}, {0, 1}})->ArgNames({"bits", "swscale"})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc) {
            rounds = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--once" && i + 1 < argc) {
            std::string what = argv[++i];
            if (what == "encode") {
                encodeOurs(folder() / "ours.mp4", frameCount);
                return 0;
            }
            if (what == "decode") return decodeWithReader(clip(frameCount), frameCount) ? 0 : 1;
            std::fprintf(stderr, "--once takes encode or decode\n");
            return 2;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rounds > 0) printPairs(rounds);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
