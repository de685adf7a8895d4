// Kinetic text at 1080p on two threads: building a 12-word headline's block
// (layout, rasters and shadows) and drawing one frame of it (the image graph
// and painting the whole canvas), at rest, mid-entry, and mid-entry with a
// blur on every word. Goals: build ≤ 15 ms; frame ≤ 4 ms at rest and
// ≤ 10 ms mid-entry with blur.
#include <benchmark/benchmark.h>

#include "core/titlecards/CardText.hpp"
#include "core/typography/KineticPresetCatalog.hpp"
#include "render/image/ImageContext.hpp"
#include "render/kinetictext/KineticTextBlock.hpp"

namespace {

using namespace klipo;

constexpr int W = 1920, H = 1080;
constexpr const char* kHeadline = "Ship polished app reels in minutes with captions that pop on screen";

CardText headline(double entryBlur = 0) {
    CardText card(kHeadline);
    card.sizeFraction = 0.06;
    card.fontWeight = FontWeight::bold;
    card.shadow = TextShadow::standard();
    card.kinetic = KineticPresetCatalog::resolve("word-pop", KineticSpeed::smooth, std::nullopt,
                                                 KineticIntensity::medium, std::string_view(kHeadline), 0, std::nullopt)
                       .style;
    // Every word its own element, as the preset has it for shorter texts:
    // twelve rasters and twelve filter chains per frame.
    card.kinetic.scope = AnimationScope::word;
    card.kinetic.inPhase.blurRadiusFraction = entryBlur;
    return card;
}

void BM_BlockBuild(benchmark::State& state) {
    const CardText card = headline();
    for (auto _ : state) {
        KineticTextBlock block(card, {0.5, 0.5}, 4, W, H, 30);
        benchmark::DoNotOptimize(block.group());
    }
}
BENCHMARK(BM_BlockBuild)->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state, double entryBlur, double u) {
    KineticTextBlock block(headline(entryBlur), {0.5, 0.5}, 4, W, H, 30);
    ImageContext context(2);
    Raster out(W, H);
    for (auto _ : state) {
        auto image = block.group()->render(u);
        context.render(image ? *image : Image(), {0, 0, W, H}, out.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_FrameAtRest(benchmark::State& state) { frame(state, 0, 2.0); }
// Half the words are entering, a few have not started.
void BM_FrameMidEntry(benchmark::State& state) { frame(state, 0, 0.6); }
void BM_FrameMidEntryWithBlur(benchmark::State& state) { frame(state, 0.02, 0.6); }
BENCHMARK(BM_FrameAtRest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMidEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMidEntryWithBlur)->Unit(benchmark::kMillisecond);

}  // namespace
