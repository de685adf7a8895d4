// How long a composition takes to resolve when a layer's tracks hold many
// keyframes: it works out the most the layer is ever enlarged, to keep its
// picture no larger than that.
//   resolve: one image layer on a 600 s scene, moved by ten tracks (scale,
//     scaleX, scaleY, x, y, rotationDeg, skewXDeg, skewYDeg, blur, opacity)
//     of 1,000 small keyframes each, against the same layer with two
//     keyframes a track; median over the rounds (goal: the first within a
//     second or two).
//   stop: two such layers, a stop asked 0.05 s and 0.3 s after the
//     resolution starts; the time from the stop to the resolution's end
//     (goal: a few hundred milliseconds at most).
// "--rounds N" sets the rounds (default 3).
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "core/support/Failure.hpp"
#include "render/composition/ResolvedComposition.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using klipo::bench::Clock;
using klipo::bench::median;
using klipo::bench::since;

constexpr double kSceneSec = 600;

CompositionLayer imageLayer(const std::string& picture, int keyframes) {
    ImageContent image;
    image.path = picture;
    image.heightFraction = 0.5;
    CompositionLayer layer;
    layer.position = {960, 540};
    layer.content = LayerContent{image};
    const AnimProperty properties[] = {AnimProperty::scale,    AnimProperty::scaleX,   AnimProperty::scaleY,
                                       AnimProperty::x,        AnimProperty::y,        AnimProperty::rotationDeg,
                                       AnimProperty::skewXDeg, AnimProperty::skewYDeg, AnimProperty::blur,
                                       AnimProperty::opacity};
    for (AnimProperty property : properties) {
        PropertyTrack track{property, {}};
        for (int i = 0; i < keyframes; ++i) {
            CompositionKeyframe k;
            k.t = kSceneSec * i / (keyframes - 1);
            // Scales and opacity about 1, the others about 0.
            const bool factor = property == AnimProperty::scale || property == AnimProperty::scaleX ||
                                property == AnimProperty::scaleY || property == AnimProperty::opacity;
            const double base = factor ? 0.95 : 0;
            k.value = base + 0.01 * (i % 3);
            k.ease = TimingCurve::bezier(0.42, 0, 0.58, 1);
            track.keyframes.push_back(k);
        }
        layer.tracks.push_back(track);
    }
    return layer;
}

CompositionRenderer::Config configOf(const fs::path& root, int layers, int keyframes) {
    CompositionSpec spec;
    spec.output = {1920, 1080, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    CompositionScene scene;
    scene.durationSec = kSceneSec;
    for (int i = 0; i < layers; ++i) scene.layers.push_back(imageLayer(fmt::format("shot{}.png", i), keyframes));
    spec.scenes.push_back(scene);
    CompositionRenderer::Config config;
    config.spec = std::move(spec);
    config.output = "/dev/null";
    config.assetRoot = root;
    return config;
}

double resolveSeconds(const CompositionRenderer::Config& config) {
    const auto start = Clock::now();
    ResolvedComposition resolved(config);
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));

    const fs::path root = fs::temp_directory_path() / fmt::format("klipo-layer-scale-bench-{}", ::getpid());
    fs::create_directories(root);
    Raster shot(64, 64);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = packPixel(255, i & 255, (i >> 6) & 255, 90);
    for (int i = 0; i < 2; ++i) ImageFile::writePNG(shot, root / fmt::format("shot{}.png", i));

    fmt::print("load average {}\n", klipo::bench::loadAverage());
    for (int keyframes : {2, 1000}) {
        const auto config = configOf(root, 1, keyframes);
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) times.push_back(resolveSeconds(config));
        fmt::print("resolve: one layer, 10 tracks x {:>4} keyframes over {} s: {:.3f} s (median of {})\n", keyframes,
                   kSceneSec, median(times), rounds);
    }

    const auto two = configOf(root, 2, 1000);
    for (double after : {0.05, 0.3}) {
        std::stop_source stop;
        const auto start = Clock::now();
        auto resolving = std::async(std::launch::async, [&] {
            try {
                ResolvedComposition resolved(two, stop.get_token());
                return false;
            } catch (const Failure&) {
                return true;
            }
        });
        const bool early = resolving.wait_for(std::chrono::duration<double>(after)) == std::future_status::ready;
        const auto asked = Clock::now();
        stop.request_stop();
        const bool cancelled = resolving.get();
        if (early || !cancelled)
            fmt::print("stop: two layers, asked at {:.2f} s: resolved before the stop, in {:.3f} s\n", after,
                       since(start));
        else
            fmt::print("stop: two layers, asked at {:.2f} s: ended {:.3f} s after the stop\n", after, since(asked));
    }
    fs::remove_all(root);
    return 0;
}
