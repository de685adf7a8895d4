// The composition export against the ffmpeg program encoding the same
// frames. The reference composition: three scenes over 10 s at 1080p60 on a
// gradient, a 1170 × 2532 screenshot in the flat phone frame moving on its
// placement spring, a kinetic headline, a picture, two transitions (fade and
// cross zoom); H.264 into MP4.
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
#include "core/composition/CompositionSpec.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/composition/CompositionRenderer.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFile.hpp"
#include "render/media/FrameSequenceEncoder.hpp"

namespace {

using klipo::bench::since;
using klipo::bench::run;
using klipo::bench::median;

namespace fs = std::filesystem;
using namespace klipo;
using Clock = std::chrono::steady_clock;

constexpr int W = 1920, H = 1080, fps = 60;

// An app screen at phone resolution: a pale gradient, a header, a hero card
// and rows of text-like bars.
void writeScreenshot(const fs::path& path) {
    const int w = 1170, h = 2532;
    Raster r(w, h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            std::uint32_t shade = 240 - std::uint32_t(40 * v / h);
            std::uint32_t p = packPixel(255, shade - 12, shade - 4, 255);
            if (v < 280) p = packPixel(255, 22, 26, 40);
            else if (v > 360 && v < 1100 && u > 60 && u < w - 60)
                p = packPixel(255, 255, 110 + std::uint32_t(100 * u / w), 50 + std::uint32_t(60 * v / 1100));
            else if (v > 1200 && (v / 90) % 2 == 0 && u > 60 && u < 60 + (w - 120) * (5 + (v / 90) % 6) / 10)
                p = packPixel(255, 150, 156, 170);
            r.pixels[std::size_t(v) * w + std::size_t(u)] = p;
        }
    ImageFile::writePNG(r, path);
}

// A round badge with a soft edge, 800 × 800.
void writeBadge(const fs::path& path) {
    const int n = 800;
    Raster r(n, n);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            double dx = u - n / 2.0 + 0.5, dy = v - n / 2.0 + 0.5, d = std::sqrt(dx * dx + dy * dy);
            double a = std::clamp(n / 2.0 - d, 0.0, 1.0);
            auto c = [&](double x) { return std::uint32_t(std::lround(x * a * 255)); };
            r.pixels[std::size_t(v) * n + std::size_t(u)] =
                packPixel(c(1), c(0.3 + 0.5 * u / n), c(0.4 + 0.4 * v / n), c(0.9));
        }
    ImageFile::writePNG(r, path);
}

LinearGradient gradient(RGBAColor a, RGBAColor b, double angle) {
    LinearGradient g;
    g.stops = {GradientStop{a, 0}, GradientStop{b, 1}};
    g.angleDegrees = angle;
    return g;
}

CompositionLayer layer(LayerContent content, PixelPoint at) {
    CompositionLayer l;
    l.content = std::move(content);
    l.position = at;
    return l;
}

CompositionSpec reference(const fs::path& assets) {
    CompositionSpec spec;
    spec.output = {W, H, fps};
    spec.assetRoot = assets.string();
    spec.background = BackgroundFill::gradient(gradient(RGBAColor(0.06, 0.08, 0.16, 1), RGBAColor(0.3, 0.2, 0.5, 1), 30));

    DeviceContent phone;
    phone.screen = ScreenSource::still("screen.png");
    phone.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0.25, 0.08}, 0.85),
                                           DevicePlacementKeyframe(0.8, {0.22, 0}, 0.95),
                                           DevicePlacementKeyframe(2.2, {0.3, 0.02}, 1.05)},
                                          0.9, 0.85);
    TextContent headline;
    headline.text = "Ship reels in minutes";
    headline.sizeFraction = 0.08;
    headline.maxWidthFraction = 0.45;
    KineticPresetRef pop;
    pop.preset = "word-pop";
    headline.kinetic.value = pop;
    ImageContent badge;
    badge.path = "badge.png";
    badge.heightFraction = 0.22;

    for (double d : {3.6, 3.5, 3.9}) {  // 11 s less two 0.5 s overlaps
        CompositionScene scene;
        scene.durationSec = d;
        scene.layers.push_back(layer(LayerContent{phone}, {960, 540}));
        scene.layers.push_back(layer(LayerContent{headline}, {560, 420}));
        scene.layers.push_back(layer(LayerContent{badge}, {520, 760}));
        spec.scenes.push_back(scene);
    }
    spec.scenes[1].background = BackgroundFill::gradient(gradient(RGBAColor(0.4, 0.1, 0.3, 1), RGBAColor(0.9, 0.45, 0.3, 1), 110));
    SceneTransition fade, zoom;
    fade.durationSec = 0.5;
    zoom.style = TransitionStyle::crossZoom;
    zoom.durationSec = 0.5;
    spec.scenes[0].transition = fade;
    spec.scenes[1].transition = zoom;
    return spec;
}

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

void writeAssets(const fs::path& dir) {
    fs::create_directories(dir);
    writeScreenshot(dir / "screen.png");
    writeBadge(dir / "badge.png");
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
    int rounds = 3;
    bool framesOnly = false;
    std::optional<fs::path> prepare, exportOnly;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (!std::strcmp(argv[i], "--frames-only")) framesOnly = true;
        if (!std::strcmp(argv[i], "--prepare") && i + 1 < argc) prepare = argv[++i];
        if (!std::strcmp(argv[i], "--export") && i + 1 < argc) exportOnly = argv[++i];
    }
    if (prepare) {
        writeAssets(*prepare);
        writeRawFrames(reference(*prepare), *prepare / "frames.bgra");
        for (const std::string& a : encoderOnly(*prepare / "frames.bgra", *prepare / "theirs.mp4"))
            std::printf("%s ", a.c_str());
        std::printf("\n");
        return 0;
    }
    if (exportOnly) {
        CompositionRenderer::render(job(reference(*exportOnly), *exportOnly / "ours.mp4"), {});
        return 0;
    }

    const fs::path dir = fs::temp_directory_path() / ("klipo-export-bench-" + std::to_string(::getpid()));
    writeAssets(dir);
    const CompositionSpec spec = reference(dir);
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
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        double mean = 0;
        for (double m : ms) mean += m / double(ms.size());
        std::printf("frame 1920x1080 on 2 threads: mean %.1f ms, median %.1f ms, p95 %.1f ms, max %.1f ms (%zu frames)\n",
                    mean, median(ms), sorted[sorted.size() * 95 / 100], sorted.back(), ms.size());
    }
    if (framesOnly) {
        fs::remove_all(dir);
        return 0;
    }

    const fs::path raw = dir / "frames.bgra";
    writeRawFrames(spec, raw);
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        CompositionRenderer::render(job(spec, dir / "ours.mp4"), {});
        ours.push_back(since(t0));
        t0 = Clock::now();
        if (!run(encoderOnly(raw, dir / "theirs.mp4"))) {
            std::printf("the ffmpeg program failed\n");
            return 1;
        }
        theirs.push_back(since(t0));
        std::printf("round %d: export %.2f s   encoder only (ffmpeg) %.2f s\n", r + 1, ours.back(), theirs.back());
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    std::printf("export %.2f s (median of %d)   encoder only %.2f s   %d frames 1920x1080 at %d fps\n", median(ours),
                rounds, median(theirs), frameCount, fps);
    std::printf("ratio export/encoder-only: %.3f\n", median(ours) / median(theirs));
    return 0;
}
