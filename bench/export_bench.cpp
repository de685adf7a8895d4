// The composition export against the ffmpeg program encoding the same
// frames of the reference composition (bench/ReferenceComposition.hpp),
// H.264 into MP4.
//   frame: each frame drawn alone into 1080p pixels on 2 threads (goal: at
//     most 33 ms), mean, median and 95th percentile over every 4th frame.
//   3d export: a 1080p export of one lit 3D phone turning over a gradient,
//     drawn as exports draw it (the layer's supersample and samples), whole
//     export wall clock divided by the frames (goal: at most 120 ms on 8
//     cores).
//   export: the export as a process of its own (this program with
//     "--export"), against `ffmpeg` encoding the same frames, read as raw
//     BGRA, with the same settings and conversion; rounds in turn, each
//     process timed from its start to its end and its peak resident memory
//     taken from the system. The medians are compared: wall clock (goal:
//     export ÷ encoder-only at most 1.15) and peak memory (goal: at most 1.3).
// "--rounds N" sets the rounds (default 3); "--frames-only" skips the
// exports; "--3d-only" runs the 3d export alone; "--size WxH" draws the
// reference composition at another size (positions in proportion);
// "--prores" exports ProRes 422 HQ into QuickTime on both sides instead.
// To time the two as whole processes from outside: "--prepare DIR" writes the
// assets and the raw frames into DIR and prints the encoder-only command;
// "--export DIR" then only exports the composition from DIR's assets.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/ReferenceComposition.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace {

using klipo::bench::since;
using klipo::bench::median;
using Reference = klipo::bench::ReferenceComposition;

namespace fs = std::filesystem;
using namespace klipo;
using Clock = std::chrono::steady_clock;

constexpr int fps = Reference::fps;

struct Size {
    int width = Reference::width, height = Reference::height;

    // "--size WxH", else 1080p.
    static Size parse(int argc, char** argv) {
        Size s;
        for (int i = 1; i + 1 < argc; ++i)
            if (!std::strcmp(argv[i], "--size") && std::sscanf(argv[i + 1], "%dx%d", &s.width, &s.height) != 2)
                s = Size{};
        return s;
    }
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], flag)) return true;
    return false;
}

CompositionRenderer::Config job(const CompositionSpec& spec, const fs::path& out,
                                CompositionVideoCodec codec = CompositionVideoCodec::h264) {
    CompositionRenderer::Config c;
    c.spec = spec;
    c.output = out;
    c.videoCodec = codec;
    return c;
}

int frameCountOf(const CompositionSpec& spec) {
    return int(std::lround(CompositionTimeline(spec).totalSec() * double(spec.output.fps)));
}

// The ffmpeg program encoding `raw` with the export's settings into `out`.
std::vector<std::string> encoderOnly(const fs::path& raw, const fs::path& out, Size size, bool proRes) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                     size.text(), "-r", std::to_string(fps), "-i", raw.string(), "-vf"};
    if (proRes)
        args.insert(args.end(), {"scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv422p10le",
                                 "-c:v", "prores_ks", "-profile:v", "hq", "-vendor", "apl0"});
    else
        args.insert(args.end(), {"scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v",
                                 "libx264", "-preset", "medium", "-profile:v", "high", "-b:v",
                                 std::to_string(FrameSequenceEncoder::averageBitRate(size.width, size.height, fps))});
    args.insert(args.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-movflags",
                             "+faststart", "-video_track_timescale", "600", out.string()});
    return args;
}

// The composition's frames, raw BGRA one after another, for the encoder alone.
void writeRawFrames(const CompositionSpec& spec, const fs::path& raw) {
    const int W = int(spec.output.widthPx), H = int(spec.output.heightPx);
    ResolvedComposition resolved(job(spec, "/dev/null"));
    const ImageContext context;
    Raster pixels = Raster::uninitialized(W, H, context.pool());
    std::ofstream f(raw, std::ios::binary);
    const int frameCount = frameCountOf(spec);
    for (int i = 0; i < frameCount; ++i) {
        context.render(resolved.frame(double(i) / fps), PixelRegion{0, 0, W, H}, pixels.view());
        f.write(reinterpret_cast<const char*>(pixels.pixels.data()), std::streamsize(pixels.pixels.size() * 4));
    }
}

// A 1080p export of the lit phone: wall and CPU milliseconds per frame.
void print3DExport(const fs::path& dir) {
    const CompositionSpec spec = Reference::lit3D(dir, 2.0);
    const int frames = frameCountOf(spec);
    // The phone model loads and the GL programs compile once per process.
    CompositionRenderer::render(job(Reference::lit3D(dir, 0.1), dir / "warm.mp4"), {});
    const auto t0 = Clock::now();
    const double cpu0 = klipo::bench::processCpuMs();
    CompositionRenderer::render(job(spec, dir / "lit3d.mp4"), {});
    const double wallMs = since(t0) * 1000 / frames, cpuMs = (klipo::bench::processCpuMs() - cpu0) / frames;
    std::printf("3d export 1080p ms per frame: %.1f (cpu %.0f ms, %d frames, load %s)\n", wallMs, cpuMs, frames,
                klipo::bench::loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (auto launched = klipo::bench::serveMeasuredLaunch(argc, argv)) return *launched;
    const auto [rounds, framesOnly, prepare, exportOnly] = klipo::bench::ExportBenchOptions::parse(argc, argv);
    const Size size = Size::parse(argc, argv);
    const bool proRes = hasFlag(argc, argv, "--prores");
    const CompositionVideoCodec codec = proRes ? CompositionVideoCodec::proRes422HQ : CompositionVideoCodec::h264;
    const std::string movie = proRes ? "ours.mov" : "ours.mp4", theirMovie = proRes ? "theirs.mov" : "theirs.mp4";
    if (prepare) {
        Reference::writeAssets(*prepare);
        writeRawFrames(Reference::spec(*prepare, size.width, size.height), *prepare / "frames.bgra");
        for (const std::string& a : encoderOnly(*prepare / "frames.bgra", *prepare / theirMovie, size, proRes))
            std::printf("%s ", a.c_str());
        std::printf("\n");
        return 0;
    }
    if (exportOnly) {
        CompositionRenderer::render(
            job(Reference::spec(*exportOnly, size.width, size.height), *exportOnly / movie, codec), {});
        return 0;
    }

    const fs::path dir = fs::temp_directory_path() / ("klipo-export-bench-" + std::to_string(::getpid()));
    Reference::writeAssets(dir);
    if (hasFlag(argc, argv, "--3d-only")) {
        print3DExport(dir);
        fs::remove_all(dir);
        return 0;
    }
    const CompositionSpec spec = Reference::spec(dir, size.width, size.height);
    const int frameCount = frameCountOf(spec);

    {
        ResolvedComposition resolved(job(spec, "/dev/null"));
        const ImageContext two(2);
        Raster pixels = Raster::uninitialized(size.width, size.height, two.pool());
        std::vector<double> ms;
        for (int i = 0; i < frameCount; i += 4) {
            auto t0 = Clock::now();
            two.render(resolved.frame(double(i) / fps), PixelRegion{0, 0, size.width, size.height}, pixels.view());
            ms.push_back(since(t0) * 1000);
        }
        klipo::bench::printFrameTimes(("frame " + size.text() + " on 2 threads").c_str(), ms);
    }
    if (framesOnly) {
        fs::remove_all(dir);
        return 0;
    }
    print3DExport(dir);

    const fs::path raw = dir / "frames.bgra";
    writeRawFrames(spec, raw);
    std::vector<std::string> oursArgs = {fs::read_symlink("/proc/self/exe").string(), "--export", dir.string(),
                                         "--size", size.text()};
    if (proRes) oursArgs.push_back("--prores");
    const std::vector<std::string> theirs = encoderOnly(raw, dir / theirMovie, size, proRes);
    std::vector<double> oursSec, theirsSec, oursMiB, theirsMiB;
    for (int r = 0; r < rounds; ++r) {
        const auto a = klipo::bench::runMeasured(oursArgs);
        const auto b = klipo::bench::runMeasured(theirs);
        if (!a || !b) {
            std::printf("the %s failed\n", a ? "ffmpeg program" : "export");
            return 1;
        }
        oursSec.push_back(a->wallSec);
        theirsSec.push_back(b->wallSec);
        oursMiB.push_back(a->peakMiB);
        theirsMiB.push_back(b->peakMiB);
        std::printf("round %d: export %.2f s, %.0f MiB, %.0f faults a frame   encoder only (ffmpeg) %.2f s, %.0f MiB, "
                    "%.0f faults a frame   (load %s)\n",
                    r + 1, a->wallSec, a->peakMiB, double(a->minorFaults) / frameCount, b->wallSec, b->peakMiB,
                    double(b->minorFaults) / frameCount, klipo::bench::loadAverage().c_str());
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    std::printf("export %.2f s, %.0f MiB (medians of %d)   encoder only %.2f s, %.0f MiB   %d frames %s at %d fps, %s\n",
                median(oursSec), median(oursMiB), rounds, median(theirsSec), median(theirsMiB), frameCount,
                size.text().c_str(), fps, proRes ? "ProRes 422 HQ" : "H.264");
    std::printf("peak RSS export/encoder-only: %.3f\n", median(oursMiB) / median(theirsMiB));
    std::printf("ratio export/encoder-only: %.3f\n", median(oursSec) / median(theirsSec));
    return 0;
}
