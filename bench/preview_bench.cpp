// Live preview figures, printed together.
//   preview frame 1080p ms: a frame of the reference composition
//     (bench/ReferenceComposition.hpp) built inline from the preview's frame
//     source and painted into the request's 1920 × 1080 buffer by the preview
//     compositor on 2 threads (goal: at most 33 ms); median and 95th
//     percentile over the 300 frames the preview asks for, twice.
//   player: the Qt preview player (no window) plays the reference
//     composition's 10 s preview at 30 fps with a music bed; frames presented of 300 (goal: at least 297) and the
//     largest distance between the clock the pictures follow and a frame's
//     time as it went on screen (goal: at most 33 ms). With a sound device
//     the clock is the sound's; the bench says which.
// Run it under `bench/with-null-sound.sh` on a machine without speakers.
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

#include "bench/EventLoopSupport.hpp"
#include "bench/ReferenceComposition.hpp"
#include "player/qt/QtPlayback.hpp"
#include "render/audio/AudioMixer.hpp"
#include "render/audio/PcmWav.hpp"
#include "render/image/ImageContext.hpp"
#include "render/media/SyntheticSource.hpp"
#include "render/preview/CompositionPreview.hpp"
#include "render/preview/CompositionPreviewCompositor.hpp"
#include "core/composition/CompositionTimeline.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;
using bench::Clock;
using bench::median;

using Reference = klipo::bench::ReferenceComposition;
constexpr int W = Reference::width, H = Reference::height;

// Inline build and paint of one request each, as the player's worker does.
std::vector<double> frameMilliseconds(const CompositionPreview::Built& built) {
    CompositionPreviewCompositor compositor{ImageContext(2)};
    compositor.renderContextChanged(std::make_shared<PreviewRenderContext>(W, H));
    std::vector<double> ms;
    const int frames = int(std::lround(built.totalSec * 30));
    for (int i = 0; i < frames; ++i) {
        const MediaTime at{i * 20, 600};
        bool composed = false;
        auto started = Clock::now();
        compositor.startRequest(std::make_shared<VideoFrameRequest>(
            at, built.videoComposition->instructionAt(at),
            [&](VideoFrameRequest::Result r) { composed = r.outcome == VideoFrameRequest::Outcome::composed; }));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!composed) std::fprintf(stderr, "frame %d was not composed\n", i);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("klipo-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    Reference::writeAssets(dir);
    CompositionSpec spec = Reference::spec(dir);
    const double seconds = CompositionTimeline(spec).totalSec();

    // A music bed: a quiet tone the length of the preview.
    std::vector<float> tone(std::size_t(seconds * AudioMixer::sampleRate) * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.1f * float(std::sin(double(i) * 2 * M_PI * 440 / AudioMixer::sampleRate));
    writePcmWav(dir / "music.wav", tone, AudioMixer::sampleRate, 2);
    spec.audio = CompositionAudio{};
    spec.audio->music = MusicBed("music.wav", 0.7, 0, 0, 0.5, std::nullopt, 0);

    const auto carrier = CompositionPreview::ensureCarrier(seconds, dir / "carrier.mov");
    const auto built = CompositionPreview::make(spec, dir, carrier, nullptr);

    // The first pass also loads and lays out what each scene shows once.
    for (const char* pass : {"first pass", "second pass"}) {
        std::vector<double> ms = frameMilliseconds(built);
        std::sort(ms.begin(), ms.end());
        std::printf("preview frame 1080p ms: %.1f (median, %s; p95 %.1f, max %.1f, %zu frames)\n", median(ms), pass,
                    ms[ms.size() * 95 / 100], ms.back(), ms.size());
    }

    auto player = QtPlayback::makePlayer();
    bool ended = false, soundLed = false;
    player->setOnItemEnded([&](const std::shared_ptr<const PlayerItem>&) { ended = true; });
    player->setFrameOutput([&](const PresentedFrame&) { soundLed = soundLed || player->audioClockLeads(); });
    player->replaceCurrentItem(PlayerItem::make(built));
    bool ready = false;
    player->seek({0, 600}, [&](bool) { ready = true; });
    bench::spinUntil([&] { return ready; }, 600, 50);
    const auto before = player->stats();
    QElapsedTimer wall;
    wall.start();
    player->play();
    bench::spinUntil([&] { return ended; }, 20, 50);
    const auto stats = player->stats();
    const long long presented = stats.presented - before.presented;
    std::printf("player frames presented: %lld of %d in %.2f s (late %lld, skipped %lld, failed %lld)\n", presented,
                int(std::lround(seconds * 30)), double(wall.elapsed()) / 1000, stats.late, stats.skipped, stats.failed);
    std::printf("player clock: %s; largest lag of a frame behind it: %.1f ms\n",
                soundLed ? "the sound device" : "steady (no sound device)", stats.maxPresentLagSec * 1000);
    player.reset();
    fs::remove_all(dir);
    return 0;
}
