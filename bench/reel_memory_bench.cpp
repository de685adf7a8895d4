// Memory and opening time of reels whose documents repeat what costs pixels,
// at 1080 × 1920 over a 20 s 1178 × 2556 60 fps screen recording (H.264, a
// key frame every second, as phones record):
//   cards: 300 title cards, every one on the document's fill;
//   transitions: 50 wipes spread over the recording.
// Each case runs in a child process of its own, so its peak RSS is its own.
//   open: the preview's road (the transition stills as the editor takes
//     them, the reel built, its first frame drawn), wall clock.
//   peak RSS: of the child, which after opening also draws a frame inside
//     every card or transition, in reel order.
// Goals: open at most 3 s, peak RSS at most 600 MB.
// "--case cards|transitions RECORDING" runs one case alone (the child's form).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/ReelBenchSupport.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/KlipoVideoCompositor.hpp"
#include "render/reel/ReelFrameSource.hpp"

namespace {

using klipo::bench::Clock;
using klipo::bench::since;
namespace fs = std::filesystem;
using namespace klipo;

constexpr int W = 1080, H = 1920, fps = 30;
constexpr int SW = 1178, SH = 2556, recordingSeconds = 20;
constexpr int cardCount = 300, transitionCount = 50;

bool writeRecording(const fs::path& out) {
    return klipo::bench::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=" + std::to_string(SW) + "x" + std::to_string(SH) +
                                  ":rate=60:duration=" + std::to_string(recordingSeconds),
                              "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g",
                              "60", out.string()});
}

EffectsSpec cardsSpec() {
    EffectsSpec spec = klipo::bench::verticalReel(W, H, fps);
    for (int i = 0; i < cardCount; ++i) {
        CardText headline;
        headline.text = "Card " + std::to_string(i + 1);
        spec.titleCards.push_back(TitleCard(TitleCardAnchor(), recordingSeconds * double(i) / cardCount, 1.2,
                                            std::nullopt, headline));
    }
    return spec;
}

EffectsSpec transitionsSpec() {
    EffectsSpec spec = klipo::bench::verticalReel(W, H, fps);
    const double step = double(recordingSeconds) / transitionCount;
    for (int i = 0; i < transitionCount; ++i)
        spec.transitions.push_back(ScreenTransition(step * (i + 0.3), step * (i + 0.8), TransitionStyle::wipe));
    return spec;
}

// Composition seconds of one frame inside each card or transition.
std::vector<double> framesInside(const EffectsComposition::Built& built, const EffectsSpec& spec) {
    std::vector<double> times;
    for (const auto& instruction : built.videoComposition->instructions) {
        const MediaTimeRange range = instruction->timeRange();
        if (!spec.titleCards.empty() && dynamic_cast<const CardInstruction*>(instruction.get()))
            times.push_back(range.start.seconds() + range.duration.seconds() / 2);
    }
    for (const auto& t : spec.transitions) times.push_back((t.atSec + t.revealSec) / 2);
    return times;
}

int runCase(const std::string& name, const fs::path& recording) {
    const EffectsSpec spec = name == "cards" ? cardsSpec() : transitionsSpec();
    const auto t0 = Clock::now();
    auto sources = EffectsComposition::extractTransitionSources(recording, 0, spec);
    auto built = EffectsComposition::make(recording, 0, recordingSeconds, spec, SW, SH, std::move(sources));
    ReelFrameSource frames(built);
    frames.frameAt(0);
    const double open = since(t0);
    const auto t1 = Clock::now();
    const std::vector<double> times = framesInside(built, spec);
    for (double t : times) frames.frameAt(t);
    std::printf("%-11s open %.2f s, then %zu frames inside in %.1f s\n", name.c_str(), open, times.size(),
                since(t1));
    std::fflush(stdout);
    return 0;
}

// Peak RSS of the case run as a child process of this program, in MB.
double peakOfChild(const std::string& name, const fs::path& recording) {
    const auto finished = klipo::bench::runAndWait(
        {fs::read_symlink("/proc/self/exe").string(), "--case", name, recording.string()});
    return finished && finished->succeeded ? double(finished->usage.ru_maxrss) / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--case")) return runCase(argv[2], argv[3]);

    const fs::path dir = fs::temp_directory_path() / ("klipo-reel-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path recording = dir / "raw.mp4";
    if (!writeRecording(recording)) {
        std::printf("the ffmpeg program failed\n");
        return 1;
    }
    std::printf("reels at %dx%d over a %d s %dx%d 60 fps recording; load %s\n", W, H, recordingSeconds, SW, SH,
                klipo::bench::loadAverage().c_str());
    std::fflush(stdout);
    int failed = 0;
    for (const char* name : {"cards", "transitions"}) {
        const double peak = peakOfChild(name, recording);
        if (peak < 0) ++failed;
        std::printf("peak RSS %s: %.0f MB\n", name, peak);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return failed ? 1 : 0;
}
