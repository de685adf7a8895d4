// A drag step on a lit 3D phone in the assembled editor (Mesa llvmpipe here):
// from dragDeviceMove to the new liveFrame on the model's thread, with the
// values pushed into the pooled renderer, one frame of a 1920×1080
// composition drawn and converted — goal ≤ 400 ms (median of 20, after 3 to
// warm up). The threads that matter are printed with the figure;
// LP_NUM_THREADS sets llvmpipe's rasterizer threads.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/EditorBenchSupport.hpp"
#include "bench/ReferenceComposition.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "render/composition/Device3DCompositionLayer.hpp"
#include "render/devicescene/GLRenderThread.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using bench::spinUntil;

CompositionSpec phoneComposition() {
    CompositionSpec spec;
    spec.output = {1920, 1080, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.12, 0.14, 0.22, 1));
    CompositionScene scene;
    scene.durationSec = 4;
    DeviceContent device;
    device.screen = ScreenSource::still("screen.png");
    device.basePaddingPx = 40;
    device.placement = DevicePlacementSpec({DevicePlacementKeyframe(0, {0, 0}, 1)}, 0.9, 0.85);
    DeviceScene3D scene3D;
    scene3D.poseTrack = {DevicePoseKeyframe{0, {6, -30, 0}}, DevicePoseKeyframe{4, {6, 30, 0}}};
    device.scene3D = scene3D;
    CompositionLayer phone;
    phone.id = "phone";
    phone.position = {960, 540};
    phone.content = LayerContent{device};
    scene.layers.push_back(phone);
    spec.scenes.push_back(scene);
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto& gpu = Device3DCompositionLayer::sharedGPU();
    if (!gpu) {
        std::puts("no GL context: nothing to measure");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / "klipo-device-drag-bench";
    auto opened = bench::openInEditor(dir, "Phone", phoneComposition());
    if (!opened) return 1;
    CompositionEditorModel& model = *opened->editor.model;
    model.seek(1);
    spinUntil([] { return false; }, 1.0);  // the first frames and the prewarm

    model.beginDeviceDrag(0, 0);
    std::vector<double> steps, cpu;
    const int warm = 3, measured = 20;
    for (int i = 0; i < warm + measured; ++i) {
        const auto before = model.liveFrame();
        const auto start = bench::Clock::now();
        const double cpu0 = bench::processCpuMs();
        // Back and forth within the canvas: every step a different place.
        model.dragDeviceMove(40.0 * (i % 5 - 2), 10.0 * (i % 3), 540, DeviceMoveAxis::free);
        if (!spinUntil([&] { return model.liveFrame() != before; }, 30)) {
            std::puts("no live frame came back");
            return 1;
        }
        if (i >= warm) {
            steps.push_back(bench::since(start) * 1000);
            cpu.push_back(bench::processCpuMs() - cpu0);
        }
    }
    const auto frame = model.liveFrame();
    model.endDeviceDrag();
    if (std::getenv("KLIPO_LOOK_DIR")) ImageFile::writePNG(*frame, fs::path(std::getenv("KLIPO_LOOK_DIR")) / "drag-bench.png");

    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf("drag step to a new liveFrame, 1920x1080 with one 3D phone: median %.1f ms, max %.1f ms "
                "(goal <= 400 ms) on %s\n",
                bench::median(steps), *std::max_element(steps.begin(), steps.end()),
                gpu->thread->rendererName().c_str());
    std::printf("  cpu ms per step (all threads): %.0f\n", bench::median(cpu));
    std::printf("  frame %dx%d; hardware threads %u, llvmpipe threads %s, load average %s\n", frame->width,
                frame->height, std::thread::hardware_concurrency(), lp ? lp : "(Mesa's default)",
                bench::loadAverage().c_str());
    opened->editor.model.reset();
    fs::remove_all(dir);
    return 0;
}
