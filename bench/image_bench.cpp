// The image engine at 1080p. First a table: each engine primitive beside
// the plain pixman or Cairo call doing the same work, on one thread and on
// every hardware thread, from interleaved rounds (median, min and max in
// milliseconds). Goals: engine ÷ plain on one thread at most 1.5; for the
// band-parallel kernels, one thread ÷ all threads at least 4. The plain call
// split into the same bands shows what threads can give on this machine.
// Then Google Benchmark figures for a typical frame, blurs and transitions
// (the blur pair shows that cost does not grow with σ: σ = 50 must stay
// within 1.5× of σ = 2). "--table" prints the table alone.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// The plain helpers compute row offsets with W, so any raster they write, and the background they
// copy, must be exactly W pixels wide and at least H rows high.
constexpr int W = 1920, H = 1080;
const ImageRect kBounds = ImageRect::xywh(0, 0, W, H);
const PixelRegion kRegion{0, 0, W, H};

int allThreads() { return usableProcessors(); }

// A phone screenshot's worth of varied pixels.
Raster screenshotRaster() {
    Raster r(1179, 2556);
    for (int v = 0; v < r.height; ++v)
        for (int u = 0; u < r.width; ++u)
            r.pixels[size_t(v) * r.width + u] = packPixel(255, (u * 7 + v) & 0xFF, (v / 3) & 0xFF, ((u ^ v) * 5) & 0xFF);
    return r;
}

Image screenshot() {
    // Built on the first call and shared afterwards, so filling about three million pixels never
    // lands inside a timed loop that asks for the shot again.
    static const Image shot = Image::fromRaster(screenshotRaster());
    return shot;
}

// A canvas-sized layer, partly transparent (premultiplied).
Raster overlayRaster() {
    Raster r(W, H);
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            // Alpha runs from 160 to 223. Scaling each channel by a / 255 keeps it at or below
            // alpha, as premultiplied OVER requires: c = 255 with a = 160 gives 160.
            uint32_t a = 160 + ((u + v) & 63);
            auto ch = [a](uint32_t c) { return c * a / 255; };
            r.pixels[size_t(v) * W + u] = packPixel(a, ch((u * 3) & 0xFF), ch((v * 5) & 0xFF), ch((u ^ v) & 0xFF));
        }
    return r;
}

Raster backgroundRaster() {
    Raster r(W, H);
    // Alpha is 255 throughout. The ramps stop at 254, because the integer division gives 1919 *
    // 255 / 1920 = 254 in the last column.
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) r.pixels[size_t(v) * W + u] = packPixel(255, u * 255 / W, v * 255 / H, 90);
    return r;
}

// ------------------------------------------------ plain library calls

pixman_image_t* wrap(Raster& r) {
    // Pixman borrows the raster's memory instead of copying it, so the raster must outlive the
    // image and must not be resized meanwhile. The stride is given in bytes, hence the factor 4.
    return pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, r.width, r.height, r.pixels.data(), r.width * 4);
}
// Pixman takes only mutable bits. The returned image may serve as a source, as in pixmanOver, but
// never as a destination, which would write into a const raster.
pixman_image_t* wrapConst(const Raster& r) { return wrap(const_cast<Raster&>(r)); }

// Copies the background, then composites `src` over rows [first, end) of
// `out` with pixman, mapping destination raster points through `toSrc`.
void pixmanOver(const Raster& bg, const Raster& src, const pixman_f_transform* toSrc, double opacity, Raster& out,
                int first, int end) {
    // Restoring the background on each call stops OVER from piling up on the previous run's
    // result. Offsets count pixels and the length counts bytes. Only rows of this band are
    // touched.
    std::memcpy(out.pixels.data() + size_t(first) * W, bg.pixels.data() + size_t(first) * W, size_t(end - first) * W * 4);
    pixman_image_t* s = wrapConst(src);
    pixman_image_t* d = wrap(out);
    if (toSrc) {
        // Pixman samples through a 16.16 fixed-point matrix and keeps its own copy, so this local
        // may go out of scope before the composite.
        pixman_transform_t fixed;
        pixman_transform_from_pixman_f_transform(&fixed, toSrc);
        pixman_image_set_transform(s, &fixed);
        pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman_image_t* mask = nullptr;
    // Opacity becomes the alpha of a solid 16-bit mask: 0.6 gives 0.6 * 65535 + 0.5, cut to 39321.
    // At 1 the mask stays null and pixman skips that multiplication.
    if (opacity < 1) {
        pixman_color_t c{0, 0, 0, static_cast<uint16_t>(opacity * 0xFFFF + 0.5)};
        mask = pixman_image_create_solid_fill(&c);
    }
    // Source and destination both start at row `first`, so a band samples the same points as a
    // full pass would. Where the transform leads outside the source, pixman reads transparent
    // pixels and the copied background stays.
    pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, first, 0, 0, 0, first, W, end - first);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

// The surface covers only the band's rows, and the translation moves the canvas up by `first`. For
// a band starting at row 540, canvas row 540 lands on surface row 0, so the gradient still spans
// the full height and bands join without a step.
void cairoGradient(const LinearGradient& g, Raster& out, int first, int end) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(out.pixels.data() + size_t(first) * W), CAIRO_FORMAT_ARGB32, W, end - first,
        W * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, -first);
    // The line runs from the bottom edge to the top, so a stop at location 0 colours the bottom
    // row.
    cairo_pattern_t* p = cairo_pattern_create_linear(W / 2.0, H, W / 2.0, 0);
    for (const auto& s : g.stops) cairo_pattern_add_color_stop_rgba(p, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_set_source(cr, p);
    // SOURCE replaces the pixels instead of blending with them, so neither an earlier run nor
    // uninitialized memory in `out` can show through translucent stops.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// ------------------------------------------------ the table

struct Primitive {
    const char* name;
    // When false, the table prints 0.00 for the engine's thread speed-up instead of a ratio.
    bool bandParallel;
    std::function<Image()> recipe;
    // Plain work over rows [first, end) of the output.
    std::function<void(Raster& out, int first, int end)> plain;
};

using Clock = std::chrono::steady_clock;

// Returns the mean over `runs` calls, which must be at least 1. Averaging hides single slow
// frames, so the min and max in the table are those of batch means.
double millisecondsPerRun(const std::function<void()>& work, int runs) {
    auto t = Clock::now();
    for (int i = 0; i < runs; ++i) work();
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count() / runs;
}

struct Spread {
    double median, min, max;
};

// Takes a copy so that sorting leaves the caller's order alone. The vector must not be empty. With
// 15 values the median is index 7; an even count would give the upper of the two middle values.
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void printTable(int rounds) {
    static const Raster bg = backgroundRaster();
    static const Raster overlay = overlayRaster();
    static const Raster shot = screenshotRaster();
    Image bgImage = Image::fromRaster(std::make_shared<const Raster>(bg));
    Image overlayImage = Image::fromRaster(std::make_shared<const Raster>(overlay));
    Image shotImage = Image::fromRaster(std::make_shared<const Raster>(shot));

    // The screenshot at 40 % (a 2.5× shrink), at a fractional position.
    const double k = 0.4, ox = 700.25, oy = 30.5;
    static pixman_f_transform shrink;
    pixman_f_transform_init_identity(&shrink);
    // Pixman maps destination to source, so this is the inverse of the placement: the scale is 1 /
    // 0.4 = 2.5 and the x offset -700.25 * 2.5 = -1750.625, which sends column 700.25 to source
    // column 0.
    shrink.m[0][0] = 1 / k;
    shrink.m[0][2] = -ox / k;
    shrink.m[1][1] = 1 / k;
    // oy counts up from the bottom edge while raster rows count down. The offset is 2556 - 1049.5
    // * 2.5 = -67.75, so row 1049.5 maps to 2556, the shot's bottom edge.
    shrink.m[1][2] = shot.height - (H - oy) / k;
    // The overlay zoomed 5 % about the canvas centre.
    const double z = 1.05;
    static pixman_f_transform zoom;
    pixman_f_transform_init_identity(&zoom);
    zoom.m[0][0] = 1 / z;
    // Keeps the centre fixed: 960 - 960 / 1.05 is about 45.71, so column 960 maps to itself and
    // column 0 samples the overlay near column 45.7.
    zoom.m[0][2] = W / 2.0 - W / 2.0 / z;
    zoom.m[1][1] = 1 / z;
    zoom.m[1][2] = H / 2.0 - H / 2.0 / z;
    const double opacity = 0.6;

    std::vector<Primitive> primitives = {
        {"scaled composite (shot at 40 %)", true,
         [=] {
             return shotImage.transformed(ImageTransform::scale(k, k).then(ImageTransform::translation(ox, oy))).over(bgImage);
         },
         [&](Raster& out, int first, int end) { pixmanOver(bg, shot, &shrink, 1, out, first, end); }},
        {"full-canvas transform + OVER", true,
         [=] {
             // Moves the canvas centre to the origin, scales there and moves it back, the forward
             // form of the inverse matrix above. The crop then cuts off what the zoom pushes past
             // the canvas.
             ImageTransform t = ImageTransform::translation(-W / 2.0, -H / 2.0)
                                    .then(ImageTransform::scale(z, z))
                                    .then(ImageTransform::translation(W / 2.0, H / 2.0));
             return overlayImage.transformed(t).cropped(kBounds).over(bgImage);
         },
         [&](Raster& out, int first, int end) { pixmanOver(bg, overlay, &zoom, 1, out, first, end); }},
        {"fade (60 % over)", true, [=] { return ImageFilters::alphaMultiplied(overlayImage, opacity).over(bgImage); },
         [&](Raster& out, int first, int end) { pixmanOver(bg, overlay, nullptr, opacity, out, first, end); }},
        {"gradient (background)", true,
         [] { return CameraRendererImages::renderGradient(LinearGradient::standard(), kBounds); },
         [](Raster& out, int first, int end) { cairoGradient(LinearGradient::standard(), out, first, end); }},
    };

    const int n = allThreads();
    // Both contexts and the band pool live for the whole table, so setting them up is not part of
    // any timing.
    ImageContext one(1), many(n);
    ThreadPoolBandExecutor bands(n);
    Raster out = Raster::uninitialized(W, H);
    std::printf("engine primitives at %d x %d, ms per frame: median (min-max) of %d interleaved rounds\n", W, H, rounds);
    std::printf("%-34s %-22s %-22s %-22s %-22s %8s %8s %8s\n", "primitive", "engine, 1 thread", "plain, 1 thread",
                std::to_string(n).append(" threads engine").c_str(), std::to_string(n).append(" bands plain").c_str(),
                "eng/pln", "eng 1/n", "pln 1/n");
    for (const auto& p : primitives) {
        // The recipe is called inside the timed function, so the engine's figure includes building
        // the image as well as rendering it.
        auto engineOne = [&] { one.render(p.recipe(), kRegion, out.view()); };
        auto engineMany = [&] { many.render(p.recipe(), kRegion, out.view()); };
        auto plainOne = [&] { p.plain(out, 0, H); };
        auto plainMany = [&] {
            // Bands may run at the same time: each writes only its own rows of `out`, reads the
            // shared sources and creates its own pixman or Cairo objects.
            bands.forBands(H, [&](int first, int end) { p.plain(out, first, end); });
        };
        std::vector<double> e1, p1, en, pn;
        // Starts at -1 for one discarded pass, so `rounds` samples remain. Running all four
        // variants in every round spreads drift in clock speed or machine load over them evenly.
        for (int round = -1; round < rounds; ++round) {
            double a = millisecondsPerRun(plainOne, 4), b = millisecondsPerRun(engineOne, 4);
            double c = millisecondsPerRun(plainMany, 8), d = millisecondsPerRun(engineMany, 8);
            if (round < 0) continue;  // warm-up: caches, pools, page faults
            p1.push_back(a);
            e1.push_back(b);
            pn.push_back(c);
            en.push_back(d);
        }
        auto cell = [](Spread s) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%6.2f (%.2f-%.2f)", s.median, s.min, s.max);
            return std::string(buf);
        };
        // An engine median of 6 ms against a plain one of 5 ms prints 1.20. The goals are left to
        // the reader; missing one does not change the exit code.
        Spread se1 = spread(e1), sp1 = spread(p1), sen = spread(en), spn = spread(pn);
        // Ratios of medians; the paired ratio of each round would differ little.
        std::printf("%-34s %-22s %-22s %-22s %-22s %8.2f %8.2f %8.2f\n", p.name, cell(se1).c_str(), cell(sp1).c_str(),
                    cell(sen).c_str(), cell(spn).c_str(), se1.median / sp1.median,
                    p.bandParallel ? se1.median / sen.median : 0.0, sp1.median / spn.median);
    }
    // Gets the table out before Google Benchmark prints, even when stdout is a buffered file.
    std::fflush(stdout);
}

// ------------------------------------------------ Google Benchmark

Image typicalFrame() {
    // Only the background and the shot are kept between calls. Device, masks, shadow, card and
    // tilted layer are rebuilt each time, so BM_TypicalFrame pays for them on every frame.
    static const Image background = CameraRendererImages::renderGradient(LinearGradient::standard(), kBounds);
    static const Image shot = screenshot();
    auto device = CameraRendererImages::resolveDevice(DeviceMockup::iPhone16Pro(), {760, 60, 400, 960}, kBounds);
    Image screen = CameraRendererImages::place(shot, device.screenRect, kBounds);
    Image mask = CameraRendererImages::makeRoundedRectMask(device.screenRect, device.screenRadius, kBounds);
    // Blending with a transparent constant through the mask cuts the screen to its rounded
    // corners.
    Image maskedScreen = ImageFilters::blendWithMask(screen, Image::constant({0, 0, 0, 0}), mask);
    Image frame = background;
    if (auto shadow = CameraRendererImages::castShadow(device.silhouette, Shadow::standard, kBounds))
        frame = shadow->over(frame);
    // From back to front the frame stacks background, shadow if there is one, screen, device
    // overlay, card, blurred card and tilted shot.
    frame = device.overlay.over(maskedScreen).over(frame);
    Image card = shot.transformed(ImageTransform::scale(0.25, 0.25)
                                      .then(ImageTransform::rotation(0.12))
                                      .then(ImageTransform::translation(120, 200)));
    // The target corners make a left side 380 high and a right side 300 high, so a true
    // perspective mapping is needed, not just an affine one.
    Image tilted = ImageFilters::perspectiveTransform(shot.cropped(ImageRect::xywh(0, 0, 1179, 1179)), {1400, 900},
                                                      {1800, 860}, {1420, 520}, {1780, 560});
    Image blurredLayer = CompositionLayerEffects::apply(card.translated(300, 0),
                                                        LayerEffect{LayerEffect::Blur{0.01}}, kBounds);
    return tilted.over(blurredLayer.over(card.over(frame))).cropped(kBounds);
}

// Reads the first argument set by threadCounts; a benchmark registered without it has no range(0).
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
    // The frame is flattened once, outside the timed loop, and shared by both sigmas and all
    // thread counts, so the figures cover the blur alone on identical pixels.
    static const Raster rendered = ImageContext().render(source, kRegion);
    // Repeating the edge pixels outwards keeps the blur from mixing transparency in at the border.
    // The result then has no natural edge, hence the crop before rendering.
    Image input = Image::fromRaster(std::make_shared<const Raster>(rendered)).clampedToExtent();
    Raster out(W, H);
    for (auto _ : state) {
        context.render(ImageFilters::gaussianBlur(input, sigma).cropped(kBounds), kRegion, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_Transition(benchmark::State& state, TransitionStyle style) {
    ImageContext context(threadsArg(state));
    // These statics belong to the one function behind all the styles, so every style blends the
    // same two finished pictures.
    static const std::shared_ptr<const Raster> a =
        std::make_shared<const Raster>(ImageContext().render(typicalFrame(), kRegion));
    static const std::shared_ptr<const Raster> b = std::make_shared<const Raster>(
        ImageContext().render(CameraRendererImages::resolveBackgroundFill(BackgroundFill{}, kBounds), kRegion));
    Image outgoing = Image::fromRaster(a), incoming = Image::fromRaster(b);
    Raster out(W, H);
    for (auto _ : state) {
        // The arguments stay the same on each iteration, so a figure is the cost of one fixed
        // moment of the style, not of a whole transition.
        context.render(TransitionBlend::blend(outgoing, incoming, kBounds, 0.4, style, std::nullopt), kRegion, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    // With a single processor this would register the one-thread case twice.
    if (allThreads() > 1) b->Arg(allThreads());
    // Wall time is needed because the default CPU time counts the calling thread only and would
    // miss work done on pool threads.
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Registration happens before main runs. Captured cases take their label into the name, as in
// BM_Blur/sigma2/threads:1, which is what a benchmark filter matches.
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

int main(int argc, char** argv) {
    bool tableOnly = false;
    std::vector<char*> rest;
    // Starts at 0 to keep the program name first, where Initialize expects it. "--table" is taken
    // out and everything else passed on.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            tableOnly = true;
        else
            rest.push_back(argv[i]);
    }
    // The table is printed before the library reads its flags, so a filter narrows only the later
    // benchmarks.
    printTable(15);
    if (tableOnly) return 0;
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
