// The lit phone played by the Qt preview player (no window, pictures on the
// steady clock): a flat scene of 1 s, then a lit phone whose screen plays a
// clip whose middle in frame n is grey level 5 + 2 (n mod 120), so each preview frame tells which
// clip frame it drew. Plays from the start, then from inside the lit scene,
// and prints for the lit scene: frames shown, the longest time one picture
// stood, how soon the first lit frame showed, and the clip frames its
// screen showed behind the clock at worst (goal: at most 2). Then, while
// playing, a seek into the lit scene and one out of it (how soon the seek's
// frame shows), and a drag of the playhead into the lit scene and one out
// of it, its seeks chained as the editor chains them (frames shown during
// the drag, and how soon the frame where it was let go shows).
//   klipo_bench_lit_playback [width height [plays [plays|moves]]]   (the last: only those)
// Beside busy loops it shows how the player copes with a loaded machine.
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/EventLoopSupport.hpp"
#include "core/composition/CompositionSpec.hpp"
#include "player/qt/QtPlayback.hpp"
#include "render/composition/Composition3D.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/media/VideoWriter.hpp"
#include "render/preview/CompositionPreview.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;

constexpr double flatSec = 1, litSec = 6;
constexpr int clipFps = 30;

// A phone screen's size, key frames 250 apart as an encoder leaves them,
// and noise around the grey middle, so that its frames cost what a screen
// recording's do to decode, and most to decode after a seek back.
void writeCounterClip(const fs::path& path) {
    VideoWriter writer(path);
    VideoWriter::Settings settings;
    settings.muxer = "mp4";
    settings.width = 540;
    settings.height = 1170;
    settings.fps = clipFps;
    settings.lossless = true;
    settings.keyFrameInterval = 250;
    if (writer.addInput(settings) || writer.start()) std::exit(1);
    std::uint32_t noise = 12345;
    for (int n = 0; n < int(litSec * clipFps) + 2; ++n) {
        const auto level = std::uint32_t(5 + 2 * (n % 120));
        Raster grey(settings.width, settings.height);
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x) {
                const bool middle = std::abs(x - grey.width / 2) < 120 && std::abs(y - grey.height / 2) < 200;
                noise = noise * 1664525u + 1013904223u;
                const std::uint32_t v = middle ? level : (noise >> 24);
                grey.pixels[std::size_t(y * grey.width + x)] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        if (writer.append(grey.view(), std::int64_t(n) * 600 / clipFps)) std::exit(1);
    }
    if (writer.finish()) std::exit(1);
}

CompositionSpec composition(std::int64_t width, std::int64_t height) {
    CompositionSpec spec;
    spec.output = {width, height, 30};
    spec.background = BackgroundFill::solid(RGBAColor(0.1, 0.1, 0.1, 1));
    for (double d : {flatSec, litSec}) {
        CompositionScene scene;
        scene.durationSec = d;
        spec.scenes.push_back(scene);
    }
    DeviceContent device;
    VideoClip clip;
    clip.path = "counter.mp4";
    device.screen = ScreenSource::video(clip);
    device.basePaddingPx = 6;
    DeviceScene3D scene;
    scene.driftDegrees = 0;
    scene.tiltDegrees = {0, 0, 0};
    device.scene3D = scene;
    CompositionLayer layer;
    layer.content = LayerContent{device};
    spec.scenes[1].layers = {layer};
    return spec;
}

struct Shown {
    double wall, frameSec, clockSec, clipFrame;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t width = argc > 2 ? std::atoll(argv[1]) : 540, height = argc > 2 ? std::atoll(argv[2]) : 960;
    const int plays = argc > 3 ? std::atoi(argv[3]) : 2;
    const std::string only = argc > 4 ? argv[4] : "";
    const fs::path dir = fs::temp_directory_path() / ("klipo-lit-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeCounterClip(dir / "counter.mp4");
    const auto carrier = CompositionPreview::ensureCarrier(flatSec + litSec, dir / "carrier.mov");
    auto built = CompositionPreview::make(composition(width, height), dir, carrier,
                                          std::make_shared<Composition3DRendererPool>());
    auto player = QtPlayback::makePlayer({false});
    player->replaceCurrentItem(PlayerItem::make(built));
    bool ended = false;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ended = true; });
    std::vector<Shown> shown;
    const auto begun = bench::Clock::now();
    player->setFrameOutput([&](const PresentedFrame& frame) {
        const double t = frame.time.seconds();
        if (player->rate() == 0 || t < flatSec) return;
        const Raster& r = *frame.pixels;
        const std::uint32_t middle = r.pixels[std::size_t(r.height / 2 * r.width + r.width / 2)];
        shown.push_back({bench::since(begun), t, player->currentTime().seconds(),
                         (double((middle >> 8) & 0xFF) - 5) / 2});
    });
    auto seekPaused = [&](double sec) {
        bool reached = false;
        player->seek(MediaTime::fromSeconds(sec), [&](bool) { reached = true; });
        return bench::spinUntil([&] { return reached; }, 300);
    };
    // The phone is built as its first frame is drawn, as the editor warms it up.
    seekPaused(flatSec + 1);
    std::printf("lit playback %lldx%lld, %d plays each\n", (long long)width, (long long)height, plays);
    for (double from : {0.0, flatSec + 1}) {
        for (int play = 0; play < (only == "moves" ? 0 : plays); ++play) {
            seekPaused(from);
            shown.clear();
            ended = false;
            const double started = bench::since(begun);
            player->play();
            bench::spinUntil([&] { return ended; }, 120);
            // When the lit scene began on the wall clock: at play, or once the
            // flat scene had played.
            const double litBegan = started + std::max(flatSec - from, 0.0);
            const double litWall = std::max(bench::since(begun) - litBegan, 1e-9);
            double still = 0, behind = 0, last = litBegan;
            for (const Shown& s : shown) {
                still = std::max(still, s.wall - last);
                last = s.wall;
                // Levels count clip frames 120 at a time.
                double off = (s.clockSec - flatSec) * clipFps - s.clipFrame;
                off -= 120 * std::round(off / 120);
                behind = std::max(behind, off);
            }
            still = std::max(still, bench::since(begun) - last);
            std::printf("from %.1f s: %zu lit frames (%.1f a second), longest still %.2f s, first after %.2f s, "
                        "clip frames behind the clock at worst %.1f\n",
                        from, shown.size(), double(shown.size()) / litWall, still,
                        shown.empty() ? litWall : shown.front().wall - litBegan, behind);
        }
    }

    // While playing: a seek, or a drag whose seeks are chained as the editor
    // chains them (one in flight, the newest next, and the newest sent
    // anyway once one has been in flight 2 s).
    struct Move {
        const char* name;
        double from, playFor;
        std::vector<double> path;  // where the pointer is, 40 ms apart; one entry: a seek
    };
    auto dragPath = [](double from, double to, double seconds) {
        std::vector<double> path;
        const int steps = int(seconds / 0.04);
        for (int i = 1; i <= steps; ++i) path.push_back(from + (to - from) * i / steps);
        return path;
    };
    const double deep = flatSec + 3;
    const Move moves[] = {
        {"seek into the lit scene", 0, 0.5, {deep}},
        {"seek out of the lit scene", flatSec + 1, 1.0, {0.2}},
        {"drag into the lit scene", 0, 0.3, dragPath(0.3, deep, 2.0)},
        {"drag out of the lit scene", flatSec + 1, 1.0, dragPath(flatSec + 2, 0.2, 2.0)},
    };
    for (const Move& m : moves) {
        for (int play = 0; play < (only == "plays" ? 0 : plays); ++play) {
            seekPaused(m.from);
            player->play();
            bench::spinUntil([] { return false; }, m.playFor);
            bool inFlight = false;
            std::optional<double> pending;
            double sentAt = 0;
            std::function<void()> next = [&] {
                if (!pending || (inFlight && bench::since(begun) - sentAt < 2)) return;
                inFlight = true;
                sentAt = bench::since(begun);
                const double sent = sentAt;
                player->seek(MediaTime::fromSeconds(*pending), [&, sent](bool) {
                    if (sent != sentAt) return;  // one the chain went on without
                    inFlight = false;
                    next();
                });
                pending.reset();
            };
            QTimer limit;
            QObject::connect(&limit, &QTimer::timeout, [&] { next(); });
            limit.start(100);
            std::vector<std::pair<double, double>> frames;  // wall, frame time
            player->setFrameOutput([&](const PresentedFrame& f) { frames.push_back({bench::since(begun), f.time.seconds()}); });
            const double began = bench::since(begun);
            for (double at : m.path) {
                pending = at;
                next();
                if (m.path.size() > 1) bench::spinUntil([] { return false; }, 0.04);
            }
            const double letGo = bench::since(begun), target = m.path.back();
            const std::size_t duringDrag = frames.size();
            double dragStill = 0, last = began;
            for (const auto& f : frames) {
                dragStill = std::max(dragStill, f.first - last);
                last = f.first;
            }
            // The first frame at the time where it was let go (within a few
            // frames: a player may show the grid frame there), then a second
            // of play.
            std::optional<double> landed;
            bench::spinUntil([&] {
                for (const auto& f : frames)
                    if (!landed && f.first >= letGo && std::abs(f.second - target) < 0.1) landed = f.first - letGo;
                return landed.has_value();
            }, 30);
            const double landedAt = bench::since(begun);
            bench::spinUntil([] { return false; }, 1.0);
            const std::size_t after = std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first > landedAt; });
            const double playhead = player->currentTime().seconds();
            player->pause();
            bench::spinUntil([&] { return !inFlight; }, 30);
            if (m.path.size() > 1)
                std::printf("%s: %zu frames during the %.1f s drag (longest still %.2f s), ", m.name, duringDrag,
                            letGo - began, std::max(dragStill, letGo - last));
            else
                std::printf("%s: ", m.name);
            std::printf("its frame %s, then %zu frames in a second, the playhead %.2f s past it\n",
                        landed ? (std::to_string(*landed).substr(0, 4) + " s after").c_str() : "never", after,
                        playhead - target);
            player->setFrameOutput({});
        }
    }
    bench::spinUntil([&] { return player->framesInFlight() == 0; }, 120);
    player.reset();
    fs::remove_all(dir);
    return 0;
}
