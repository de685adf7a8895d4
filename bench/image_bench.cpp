// Milliseconds per 1080p frame of the image engine, on one thread and on
// every hardware thread ("threads" argument). The blur pair shows that cost
// does not grow with σ: σ = 50 must stay within 1.5× of σ = 2.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceCatalog.hpp"
#include "core/theme/DeviceMockup.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/composition/CompositionLayerEffects.hpp"
#include "render/image/ImageContext.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/TransitionBlend.hpp"

namespace {

using namespace klipo;

constexpr int W = 1920, H = 1080;
const ImageRect kBounds = ImageRect::xywh(0, 0, W, H);
const PixelRegion kRegion{0, 0, W, H};

// A phone screenshot's worth of varied pixels.
Image screenshot() {
    Raster r(1179, 2556);
    for (int v = 0; v < r.height; ++v)
        for (int u = 0; u < r.width; ++u)
            r.pixels[size_t(v) * r.width + u] = packPixel(255, (u * 7 + v) & 0xFF, (v / 3) & 0xFF, ((u ^ v) * 5) & 0xFF);
    return Image::fromRaster(std::move(r));
}

Image typicalFrame() {
    static const Image background = CameraRendererImages::renderGradient(LinearGradient::standard(), kBounds);
    static const Image shot = screenshot();
    auto device = CameraRendererImages::resolveDevice(DeviceMockup::iPhone16Pro(), {760, 60, 400, 960}, kBounds);
    Image screen = CameraRendererImages::place(shot, device.screenRect, kBounds);
    Image mask = CameraRendererImages::makeRoundedRectMask(device.screenRect, device.screenRadius, kBounds);
    Image maskedScreen = ImageFilters::blendWithMask(screen, Image::constant({0, 0, 0, 0}), mask);
    Image frame = background;
    if (auto shadow = CameraRendererImages::castShadow(device.silhouette, Shadow::standard, kBounds))
        frame = shadow->over(frame);
    frame = device.overlay.over(maskedScreen).over(frame);
    Image card = shot.transformed(ImageTransform::scale(0.25, 0.25)
                                      .then(ImageTransform::rotation(0.12))
                                      .then(ImageTransform::translation(120, 200)));
    Image tilted = ImageFilters::perspectiveTransform(shot.cropped(ImageRect::xywh(0, 0, 1179, 1179)), {1400, 900},
                                                      {1800, 860}, {1420, 520}, {1780, 560});
    Image blurredLayer = CompositionLayerEffects::apply(card.translated(300, 0),
                                                        LayerEffect{LayerEffect::Blur{0.01}}, kBounds);
    return tilted.over(blurredLayer.over(card.over(frame))).cropped(kBounds);
}

int threadsArg(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_TypicalFrame(benchmark::State& state) {
    ImageContext context(threadsArg(state));
    Raster out(W, H);
    for (auto _ : state) {
        context.render(typicalFrame(), kRegion, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_Blur(benchmark::State& state, double sigma) {
    ImageContext context(threadsArg(state));
    static const Image source = typicalFrame();
    static const Raster rendered = ImageContext().render(source, kRegion);
    Image input = Image::fromRaster(std::make_shared<const Raster>(rendered)).clampedToExtent();
    Raster out(W, H);
    for (auto _ : state) {
        context.render(ImageFilters::gaussianBlur(input, sigma).cropped(kBounds), kRegion, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_Transition(benchmark::State& state, TransitionStyle style) {
    ImageContext context(threadsArg(state));
    static const std::shared_ptr<const Raster> a =
        std::make_shared<const Raster>(ImageContext().render(typicalFrame(), kRegion));
    static const std::shared_ptr<const Raster> b = std::make_shared<const Raster>(
        ImageContext().render(CameraRendererImages::resolveBackgroundFill(BackgroundFill{}, kBounds), kRegion));
    Image outgoing = Image::fromRaster(a), incoming = Image::fromRaster(b);
    Raster out(W, H);
    for (auto _ : state) {
        context.render(TransitionBlend::blend(outgoing, incoming, kBounds, 0.4, style, std::nullopt), kRegion, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (all > 1) b->Arg(all);
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_TypicalFrame)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Blur, sigma2, 2.0)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Blur, sigma50, 50.0)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, wipe, TransitionStyle::wipe)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, push, TransitionStyle::push)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, crossZoom, TransitionStyle::crossZoom)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, dreamyZoom, TransitionStyle::dreamyZoom)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, crosswarp, TransitionStyle::crosswarp)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, ripple, TransitionStyle::ripple)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_Transition, fade, TransitionStyle::fade)->Apply(threadCounts);

}  // namespace
