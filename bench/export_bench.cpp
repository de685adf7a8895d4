// The composition export against the ffmpeg program encoding the same
// frames of the reference composition (bench/ReferenceComposition.hpp),
// H.264 into MP4.
//   frame: each frame drawn alone into 1080p pixels on 2 threads (goal: at
//     most 33 ms), mean, median and 95th percentile over every 4th frame.
//   export: CompositionRenderer::render, wall clock (all threads), against
//     `ffmpeg` encoding the same frames, read as raw BGRA, with the same
//     settings and conversion; three rounds in turn, the medians compared.
//     Goal: export ÷ encoder-only at most 1.3.
// "--rounds N" sets the rounds (default 3); "--frames-only" skips the export.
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
using klipo::bench::timeInTurn;

namespace fs = std::filesystem;
using namespace klipo;
using Clock = std::chrono::steady_clock;

constexpr int W = Reference::width, H = Reference::height, fps = Reference::fps;

CompositionRenderer::Config job(const CompositionSpec& spec, const fs::path& out) {
    CompositionRenderer::Config c;
    c.spec = spec;
    c.output = out;
    return c;
}

// The ffmpeg program encoding `raw` with the export's settings into `out`.
std::vector<std::string> encoderOnly(const fs::path& raw, const fs::path& out) {
    return {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(W) + "x" + std::to_string(H), "-r", std::to_string(fps), "-i", raw.string(), "-vf",
            "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v", "libx264", "-preset",
            "medium", "-profile:v", "high", "-b:v", std::to_string(FrameSequenceEncoder::averageBitRate(W, H, fps)),
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-movflags", "+faststart",
            "-video_track_timescale", "600", out.string()};
}

// The composition's frames, raw BGRA one after another, for the encoder alone.
void writeRawFrames(const CompositionSpec& spec, const fs::path& raw) {
    ResolvedComposition resolved(job(spec, "/dev/null"));
    const ImageContext context;
    Raster pixels = Raster::uninitialized(W, H, context.pool());
    std::ofstream f(raw, std::ios::binary);
    const int frameCount = int(std::lround(CompositionTimeline(spec).totalSec() * fps));
    for (int i = 0; i < frameCount; ++i) {
        context.render(resolved.frame(double(i) / fps), PixelRegion{0, 0, W, H}, pixels.view());
        f.write(reinterpret_cast<const char*>(pixels.pixels.data()), std::streamsize(pixels.pixels.size() * 4));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto [rounds, framesOnly, prepare, exportOnly] = klipo::bench::ExportBenchOptions::parse(argc, argv);
    if (prepare) {
        Reference::writeAssets(*prepare);
        writeRawFrames(Reference::spec(*prepare), *prepare / "frames.bgra");
        for (const std::string& a : encoderOnly(*prepare / "frames.bgra", *prepare / "theirs.mp4"))
            std::printf("%s ", a.c_str());
        std::printf("\n");
        return 0;
    }
    if (exportOnly) {
        CompositionRenderer::render(job(Reference::spec(*exportOnly), *exportOnly / "ours.mp4"), {});
        return 0;
    }

    const fs::path dir = fs::temp_directory_path() / ("klipo-export-bench-" + std::to_string(::getpid()));
    Reference::writeAssets(dir);
    const CompositionSpec spec = Reference::spec(dir);
    const int frameCount = int(std::lround(CompositionTimeline(spec).totalSec() * fps));

    {
        ResolvedComposition resolved(job(spec, "/dev/null"));
        const ImageContext two(2);
        Raster pixels = Raster::uninitialized(W, H, two.pool());
        std::vector<double> ms;
        for (int i = 0; i < frameCount; i += 4) {
            auto t0 = Clock::now();
            two.render(resolved.frame(double(i) / fps), PixelRegion{0, 0, W, H}, pixels.view());
            ms.push_back(since(t0) * 1000);
        }
        klipo::bench::printFrameTimes("frame 1920x1080 on 2 threads", ms);
    }
    if (framesOnly) {
        fs::remove_all(dir);
        return 0;
    }

    const fs::path raw = dir / "frames.bgra";
    writeRawFrames(spec, raw);
    std::vector<double> ours, theirs;
    if (!timeInTurn(
            rounds, "export", [&] { CompositionRenderer::render(job(spec, dir / "ours.mp4"), {}); },
            encoderOnly(raw, dir / "theirs.mp4"), ours, theirs))
        return 1;
    fs::remove_all(dir);
    std::printf("export %.2f s (median of %d)   encoder only %.2f s   %d frames 1920x1080 at %d fps\n", median(ours),
                rounds, median(theirs), frameCount, fps);
    std::printf("ratio export/encoder-only: %.3f\n", median(ours) / median(theirs));
    return 0;
}
