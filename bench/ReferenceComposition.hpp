#pragma once

// The composition the export and preview benches draw: three scenes over
// 10 s at 1080p60 on a gradient, a 1170 × 2532 screenshot in the flat phone
// frame moving on its placement spring, a kinetic headline, a picture, two
// transitions (fade and cross zoom). The same layout at other sizes, and a
// composition of one lit 3D phone turning over the gradient.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/composition/CompositionSpec.hpp"
#include "core/theme/RGBAColor.hpp"
#include "render/image/ImageFile.hpp"
#include "render/image/Raster.hpp"

namespace klipo::bench {

namespace referencedetail {

namespace fs = std::filesystem;

constexpr int W = 1920, H = 1080, fps = 60;

// An app screen at phone resolution: a pale gradient, a header, a hero card
// and rows of text-like bars.
inline void writeScreenshot(const fs::path& path) {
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
inline void writeBadge(const fs::path& path) {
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

inline LinearGradient gradient(RGBAColor a, RGBAColor b, double angle) {
    LinearGradient g;
    g.stops = {GradientStop{a, 0}, GradientStop{b, 1}};
    g.angleDegrees = angle;
    return g;
}

inline CompositionLayer layer(LayerContent content, PixelPoint at) {
    CompositionLayer l;
    l.content = std::move(content);
    l.position = at;
    return l;
}

// At `width` × `height`, positions in proportion to the 1080p layout.
inline CompositionSpec reference(const fs::path& assets, int width = W, int height = H) {
    const double k = double(width) / W;
    auto at = [k](double x, double y) { return PixelPoint{x * k, y * k}; };
    CompositionSpec spec;
    spec.output = {width, height, fps};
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
        scene.layers.push_back(layer(LayerContent{phone}, at(960, 540)));
        scene.layers.push_back(layer(LayerContent{headline}, at(560, 420)));
        scene.layers.push_back(layer(LayerContent{badge}, at(520, 760)));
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

// One scene of `seconds` at 1080p30: the lit 3D phone showing the
// screenshot, turning from 30° left to 30° right, over the gradient.
inline CompositionSpec lit3D(const fs::path& assets, double seconds) {
    CompositionSpec spec;
    spec.output = {W, H, 30};
    spec.assetRoot = assets.string();
    spec.background = BackgroundFill::gradient(gradient(RGBAColor(0.06, 0.08, 0.16, 1), RGBAColor(0.3, 0.2, 0.5, 1), 30));
    DeviceContent phone;
    phone.screen = ScreenSource::still("screen.png");
    phone.basePaddingPx = 60;
    DeviceScene3D scene3D;
    scene3D.poseTrack = {DevicePoseKeyframe{0, {6, -30, 0}}, DevicePoseKeyframe{seconds, {6, 30, 0}}};
    phone.scene3D = scene3D;
    CompositionScene scene;
    scene.durationSec = seconds;
    scene.layers.push_back(layer(LayerContent{phone}, {W / 2.0, H / 2.0}));
    spec.scenes.push_back(scene);
    return spec;
}

inline void writeAssets(const fs::path& dir) {
    fs::create_directories(dir);
    writeScreenshot(dir / "screen.png");
    writeBadge(dir / "badge.png");
}

}  // namespace referencedetail

struct ReferenceComposition {
    static constexpr int width = referencedetail::W, height = referencedetail::H, fps = referencedetail::fps;
    // Reads its screenshot and badge from `assets`, which `writeAssets` fills.
    static CompositionSpec spec(const std::filesystem::path& assets) { return referencedetail::reference(assets); }
    static CompositionSpec spec(const std::filesystem::path& assets, int width, int height) {
        return referencedetail::reference(assets, width, height);
    }
    // The lit 3D phone alone, `seconds` long at 1080p30, over the same assets.
    static CompositionSpec lit3D(const std::filesystem::path& assets, double seconds) {
        return referencedetail::lit3D(assets, seconds);
    }
    static void writeAssets(const std::filesystem::path& assets) { referencedetail::writeAssets(assets); }
};

}  // namespace klipo::bench
