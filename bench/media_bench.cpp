// Media throughput against the ffmpeg program, 240 frames of 1280 × 720 at
// 30 frames per second (wall-clock times: both sides use several threads).
//   Encode/ours vs Encode/ffmpeg: our H.264 writer against `ffmpeg` encoding
//     the same raw BGRA frames with the same settings; target: the
//     "vs_ffmpeg" counter of Encode/ours at most 1.10.
//   Decode/reader vs Decode/ffmpegNull: the clip reader's export path against
//     `ffmpeg -f null`; target: the "speed_vs_ffmpeg" counter at least 0.90.
//     Decode/ffmpegBGRA converts to BGRA as the reader does.
//   ResidentGrowth/240 and /1200: how far the resident size rises after the
//     first second of a clip and of one five times longer; target: flat.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/SequentialClipReader.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int W = 1280, H = 720, fps = 30, frameCount = 240;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs a program with an argument vector (no shell); false when it fails.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long residentKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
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

bool decodeWithFfmpeg(bool toBGRA) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", clip(frameCount).string()};
    if (toBGRA) args.insert(args.end(), {"-pix_fmt", "bgra"});
    args.insert(args.end(), {"-f", "null", "-"});
    return run(args);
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

void Encode_ours(benchmark::State& state) {
    double ours = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        encodeOurs(folder() / "ours.mp4", frameCount);
        ours += since(t);
    }
    auto t = Clock::now();
    if (!encodeWithFfmpeg()) return state.SkipWithError("the ffmpeg program failed");
    state.counters["vs_ffmpeg"] = ours / double(state.iterations()) / since(t);
}
BENCHMARK(Encode_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void Encode_ffmpeg(benchmark::State& state) {
    for (auto _ : state)
        if (!encodeWithFfmpeg()) return state.SkipWithError("the ffmpeg program failed");
}
BENCHMARK(Encode_ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode_reader(benchmark::State& state) {
    const fs::path& path = clip(frameCount);
    double ours = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        if (!decodeWithReader(path, frameCount)) return state.SkipWithError("a frame was missing");
        ours += since(t);
    }
    auto t = Clock::now();
    if (!decodeWithFfmpeg(false)) return state.SkipWithError("the ffmpeg program failed");
    state.counters["speed_vs_ffmpeg"] = since(t) / (ours / double(state.iterations()));
}
BENCHMARK(Decode_reader)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode_ffmpegNull(benchmark::State& state) {
    clip(frameCount);
    for (auto _ : state)
        if (!decodeWithFfmpeg(false)) return state.SkipWithError("the ffmpeg program failed");
}
BENCHMARK(Decode_ffmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode_ffmpegBGRA(benchmark::State& state) {
    clip(frameCount);
    for (auto _ : state)
        if (!decodeWithFfmpeg(true)) return state.SkipWithError("the ffmpeg program failed");
}
BENCHMARK(Decode_ffmpegBGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

void ResidentGrowth(benchmark::State& state) {
    const int count = int(state.range(0));
    const fs::path& path = clip(count);
    long growth = 0;
    for (auto _ : state)
        if (!decodeWithReader(path, count, &growth)) return state.SkipWithError("a frame was missing");
    state.counters["growth_KiB"] = double(growth);
}
BENCHMARK(ResidentGrowth)->Arg(frameCount)->Arg(frameCount * 5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
