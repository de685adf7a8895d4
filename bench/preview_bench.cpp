// Live preview figures, printed together.
//   preview frame 1080p ms: a 1920 × 1080 frame built inline and painted
//     into the request's buffer by the preview compositor on 2 threads
//     (goal: at most 33 ms), median over 60 frames. The frame: a full
//     gradient backdrop, a 1170 × 2532 screen moving and scaling every
//     frame, and a soft badge, which is what a preview frame composites.
//   player: the Qt preview player (no window) plays a 10 s preview at 30 fps
//     with a music bed; frames presented of 300 (goal: at least 297) and the
//     largest distance between the clock the pictures follow and a frame's
//     time as it went on screen (goal: at most 33 ms). With a sound device
//     the clock is the sound's; the bench says which.
// Run it under `scripts/with-null-sound.sh` on a machine without speakers.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "player/qt/QtPlayback.hpp"
#include "render/audio/AudioMixer.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/image/ImageContext.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using Clock = std::chrono::steady_clock;

constexpr int W = 1920, H = 1080;
constexpr double seconds = 10;

std::shared_ptr<const Raster> gradient(int w, int h, std::uint32_t from, std::uint32_t to) {
    auto r = std::make_shared<Raster>(w, h);
    auto mix = [](std::uint32_t a, std::uint32_t b, int shift, double k) {
        double x = double((a >> shift) & 0xFF) * (1 - k) + double((b >> shift) & 0xFF) * k;
        return std::uint32_t(std::lround(x));
    };
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            double k = (double(u) / w + double(v) / h) / 2;
            r->pixels[std::size_t(v) * std::size_t(w) + std::size_t(u)] =
                packPixel(255, mix(from, to, 16, k), mix(from, to, 8, k), mix(from, to, 0, k));
        }
    return r;
}

std::shared_ptr<const Raster> badge(int n) {
    auto r = std::make_shared<Raster>(n, n);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            double dx = u - n / 2.0 + 0.5, dy = v - n / 2.0 + 0.5;
            double a = std::clamp(n / 2.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            auto c = [&](double x) { return std::uint32_t(std::lround(x * a * 255)); };
            r->pixels[std::size_t(v) * std::size_t(n) + std::size_t(u)] = packPixel(c(1), c(0.9), c(0.5), c(0.2));
        }
    return r;
}

// What a flat preview frame composites: a backdrop, a screen on a spring
// and a badge, each resampled every frame.
class BenchDrawer final : public PreviewFrameDrawer {
public:
    BenchDrawer()
        : backdrop_(Image::fromRaster(gradient(W, H, packPixel(255, 16, 20, 40), packPixel(255, 80, 50, 130)))),
          screen_(Image::fromRaster(gradient(1170, 2532, packPixel(255, 240, 236, 228), packPixel(255, 60, 120, 200)))),
          badge_(Image::fromRaster(badge(240))) {}

    bool needsMainActorRender() const override { return false; }
    Image frame(double t) override {
        const double k = 0.36 + 0.04 * std::sin(t * 2.1);
        Image screen = screen_.transformed(ImageTransform::affine(k, 0, 0, k, 1100 + 60 * std::sin(t), 60));
        Image mark = badge_.translated(300 + 200 * std::cos(t * 1.3), 600);
        return mark.over(screen.over(backdrop_)).cropped(ImageRect::xywh(0, 0, W, H));
    }
    void frameAsync(double t, std::function<void(Image)> done) override { done(frame(t)); }
    void setScrubQuality(bool) override {}

private:
    Image backdrop_, screen_, badge_;
};

std::shared_ptr<CompositionFrameSource> benchSource() {
    return std::make_shared<CompositionFrameSource>(std::make_shared<BenchDrawer>(), seconds, 30,
                                                    CompositionFrameSource::Size{W, H});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Inline build and paint of one request each, as the player's worker does.
double frameMilliseconds(const CompositionPreview::Built& built) {
    CompositionPreviewCompositor compositor{ImageContext(2)};
    compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const MediaTime at{i * 20, 600};
        bool composed = false;
        auto started = Clock::now();
        compositor.startRequest(std::make_shared<VideoFrameRequest>(
            at, built.videoComposition->instructionAt(at),
            [&](VideoFrameRequest::Result r) { composed = r.outcome == VideoFrameRequest::Outcome::composed; }));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!composed) std::fprintf(stderr, "frame %d was not composed\n", i);
    }
    return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("klipo-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // A music bed: a quiet tone the length of the preview.
    std::vector<float> tone(std::size_t(seconds * AudioMixer::sampleRate) * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.1f * float(std::sin(double(i) * 2 * M_PI * 440 / AudioMixer::sampleRate));
    writePcmWav(dir / "music.wav", tone, AudioMixer::sampleRate, 2);
    CompositionAudio audio;
    audio.music = MusicBed((dir / "music.wav").string(), 0.7, 0, 0, 0.5, std::nullopt, 0);

    CompositionPreview::ensureCarrier(seconds, dir / "carrier.mov");
    const auto built = CompositionPreview::make(benchSource(), audio, std::nullopt, dir / "carrier.mov");

    std::printf("preview frame 1080p ms: %.1f\n", frameMilliseconds(built));

    auto player = QtPlayback::makePlayer();
    bool ended = false, soundLed = false;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ended = true; });
    player->setFrameOutput([&](const PresentedFrame&) { soundLed = soundLed || player->audioClockLeads(); });
    player->replaceCurrentItem(PlayerItem::make(built));
    bool ready = false;
    player->seek({0, 600}, [&](bool) { ready = true; });
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto before = player->stats();
    QElapsedTimer wall;
    wall.start();
    player->play();
    while (!ended && wall.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const auto stats = player->stats();
    const long long presented = stats.presented - before.presented;
    std::printf("player frames presented: %lld of %d in %.2f s (late %lld, skipped %lld, failed %lld)\n", presented,
                int(seconds * 30), double(wall.elapsed()) / 1000, stats.late, stats.skipped, stats.failed);
    std::printf("player clock: %s; largest lag of a frame behind it: %.1f ms\n",
                soundLed ? "the sound device" : "steady (no sound device)", stats.maxPresentLagSec * 1000);
    player.reset();
    fs::remove_all(dir);
    return 0;
}
