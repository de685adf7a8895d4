// Frame times of the lit 3D phone on the GL thread (Mesa llvmpipe here):
//   layer 960×540: renderer output 1920×1080 (the layer's render scale 2),
//     reduced to the layer's size — goal ≤ 100 ms
//   preview 1920×1080: renderer output 3840×2160, supersample 1 — goal ≤ 350 ms
//   export 1080p: renderer output 3840×2160, supersample 2 — goal ≤ 2.5 s,
//     peak memory ≤ 1.5 GB
// Usage: klipo_bench_devicescene [layer|preview|export]... (all by default).
// LP_NUM_THREADS sets llvmpipe's rasterizer threads.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/theme/RGBAColor.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageGeometry.hpp"

namespace {

using namespace klipo;
using Clock = std::chrono::steady_clock;

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A recording-sized screen with some structure. Every frame wraps it in a
// new image, as a playing clip hands over a new frame each time, so every
// frame uploads its screen.
std::shared_ptr<const Raster> recordingFrame() {
    const int w = 1179, h = 2556;
    auto r = std::make_shared<Raster>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r->pixels[size_t(y) * w + x] = packPixel(255, (x * 255) / w, (y * 255) / h, ((x / 64 + y / 64) % 2) * 200);
    return r;
}

struct Scenario {
    const char* name;
    int layerWidth, layerHeight;
    int outputWidth, outputHeight;
    double supersample;
    int frames;
};

// CPU time of the whole process (every llvmpipe and image thread), so that
// a figure taken on a busy machine can be told from one on an idle machine.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void run(const std::shared_ptr<GLRenderThread>& gl, const Scenario& sc, const std::shared_ptr<const Raster>& screen) {
    RealityDeviceSceneRenderer::Setup s;
    s.device = gl;
    s.outputWidth = sc.outputWidth;
    s.outputHeight = sc.outputHeight;
    double phone = sc.outputHeight * 0.8;
    s.deviceRect = {(sc.outputWidth - phone * 0.4982) / 2, sc.outputHeight * 0.1, phone * 0.4982, phone};
    s.fps = 30;
    s.motionBlurGain = 0.35;
    s.supersample = sc.supersample;
    s.scene.tiltDegrees = {8, -14, 0};
    s.scene.poseTrack = {{0, {8, -14, 0}}, {2, {8, 40, 0}}};
    s.backdrop = Image::constant(RGBAColor(0, 0, 0, 0)).cropped(ImageRect::xywh(0, 0, sc.outputWidth, sc.outputHeight));
    auto renderer = RealityDeviceSceneRenderer::create(s);
    if (!renderer) {
        std::printf("%s: no renderer (phone model missing?)\n", sc.name);
        return;
    }
    const bool reduce = sc.layerWidth != sc.outputWidth;
    const ImageContext& layerContext = gl->imageContext();
    std::vector<double> frameMs, rendererMs, cpuMs;
    Raster layer(sc.layerWidth, sc.layerHeight);
    for (int i = 0; i < sc.frames + 2; ++i) {
        double t = i / 30.0;
        auto t0 = Clock::now();
        const double cpu0 = processCpuMs();
        Image frame = renderer->renderAsync(Image::fromRaster(screen), t).get();
        auto t1 = Clock::now();
        if (reduce) {
            double k = double(sc.layerWidth) / sc.outputWidth;
            Image scaled = frame.transformed(ImageTransform::scale(k, k));
            layerContext.render(scaled, PixelRegion{0, 0, sc.layerWidth, sc.layerHeight}, layer.view());
        }
        auto t2 = Clock::now();
        const double cpu = processCpuMs() - cpu0;
        if (i < 2) continue;  // the first frame builds the scene; the second settles caches
        cpuMs.push_back(cpu);
        rendererMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        frameMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    }
    if (reduce) {
        std::printf("3d frame %dx%d ms: %.1f (renderer %dx%d: %.1f; median of %d)\n", sc.layerWidth, sc.layerHeight,
                    median(frameMs), sc.outputWidth, sc.outputHeight, median(rendererMs), sc.frames);
    } else {
        std::printf("3d frame %s %dx%d supersample %.0f ms: %.1f (median of %d)\n", sc.name, sc.outputWidth,
                    sc.outputHeight, sc.supersample, median(rendererMs), sc.frames);
    }
    std::printf("  cpu ms per frame (all threads): %.0f\n", median(cpuMs));
    std::printf("  peak memory so far MiB: %.0f\n", peakResidentKiB() / 1024.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    auto gl = GLRenderThread::shared();
    if (!gl) {
        std::printf("no GL context\n");
        return 1;
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("GL: %s; llvmpipe threads: %s; hardware threads: %u; image threads: %d\n", gl->rendererName().c_str(),
                lp ? lp : "default", std::thread::hardware_concurrency(), gl->imageContext().threadCount());
    const Scenario scenarios[] = {
        {"layer", 960, 540, 1920, 1080, 1, 20},
        {"preview", 3840, 2160, 3840, 2160, 1, 8},
        {"export", 3840, 2160, 3840, 2160, 2, 4},
    };
    std::vector<std::string> wanted(argv + 1, argv + argc);
    auto screen = recordingFrame();
    for (const Scenario& sc : scenarios)
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), sc.name) != wanted.end()) run(gl, sc, screen);
    return 0;
}
