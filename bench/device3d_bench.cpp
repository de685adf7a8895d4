// The 3D device layer as the preview uses it, on the GL thread (Mesa
// llvmpipe here):
//   pooled layer on swap: making the layer of a 960×540 composition whose
//     renderer the pool already holds, as every edit's new frame source
//     does — goal ≤ 1 ms (median of 200)
//   preview frame 960×540: one frame through the layer, the screen prepared,
//     the phone drawn at 1920×1080, reduced and read back at the layer's
//     size — goal ≤ 100 ms (median of 30, after 3 to warm up)
// LP_NUM_THREADS sets llvmpipe's rasterizer threads.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/devicescene/RealityDeviceSceneRenderer.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"
#include "render/media/ScrubLog.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;

// A recording-sized screen with some structure.
Raster recordingFrame() {
    const int w = 1179, h = 2556;
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.pixels[size_t(y) * w + x] = packPixel(255, (x * 255) / w, (y * 255) / h, ((x / 64 + y / 64) % 2) * 200);
    return r;
}

}  // namespace

int main() {
    const auto& gpu = Device3DCompositionLayer::sharedGPU();
    if (!gpu) {
        std::puts("no GL context: nothing to measure");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / "klipo-device3d-bench";
    fs::create_directories(dir);
    ImageFile::writePNG(recordingFrame(), dir / "screen.png");

    DeviceContent device;
    device.screen = ScreenSource::still("screen.png");
    device.basePaddingPx = 40;
    DeviceScene3D scene;
    scene.poseTrack = {DevicePoseKeyframe{0, {6, -30, 0}}, DevicePoseKeyframe{4, {6, 30, 0}}};
    CompositionSpec spec;
    auto pool = std::make_shared<Composition3DRendererPool>();
    const Device3DLayerRequest request{device, scene, spec, dir, ImageRect::xywh(0, 0, 960, 540), 30, pool, "0.phone"};

    auto first = Device3DCompositionLayer::make(request);
    if (!first) {
        std::puts("the 3D layer could not be made (no phone model?)");
        return 1;
    }
    std::vector<double> swaps;
    for (int i = 0; i < 200; ++i) {
        auto start = bench::Clock::now();
        auto layer = Device3DCompositionLayer::make(request);
        swaps.push_back(bench::since(start) * 1000);
        if (!layer || layer->renderer() != first->renderer()) {
            std::puts("the pooled renderer was not reused");
            return 1;
        }
    }
    std::printf("pooled layer on swap: %.4f ms (goal <= 1 ms)\n", bench::median(swaps));

    if (std::getenv("KLIPO_BENCH_LINES"))
        ScrubLog::setSink([](std::string_view, std::string_view line) { std::printf("  %.*s\n", int(line.size()), line.data()); });
    std::vector<double> frames, cpu;
    const int warm = 3, measured = 30;
    gpu->thread->submit([&] {
        for (int i = 0; i < warm + measured; ++i) {
            auto start = bench::Clock::now();
            const double cpu0 = bench::processCpuMs();
            auto image = first->contentImageAsync(i / 30.0);
            if (i >= warm) {
                frames.push_back(bench::since(start) * 1000);
                cpu.push_back(bench::processCpuMs() - cpu0);
            }
            if (!image) std::puts("a frame gave nothing");
        }
    }).get();
    std::printf("preview frame 960x540 through the layer: %.1f ms (goal <= 100 ms) on %s\n", bench::median(frames),
                gpu->thread->rendererName().c_str());
    std::printf("  cpu ms per frame (all threads): %.0f\n", bench::median(cpu));
    // The same renderer given the uncropped screen directly: what the layer
    // adds, told apart from how busy the machine is.
    const Image screen = Image::fromRaster(recordingFrame());
    std::vector<double> bare;
    for (int i = 0; i < measured; ++i) {
        auto start = bench::Clock::now();
        first->renderer()->renderAsync(screen, i / 30.0).get();
        bare.push_back(bench::since(start) * 1000);
    }
    std::printf("  the renderer alone: %.1f ms\n", bench::median(bare));
    fs::remove_all(dir);
    return 0;
}
