// The reel effects export against the ffmpeg program doing the work around
// it. The reference reel: 10 s at 1080 × 1920, 60 fps, from a 12 s 1178 × 2556
// 60 fps screen recording (H.264 4:2:0 as phones record; the encoders round
// the phone's 1179 pixels to an even width) with a 2 s cut
// and its seam flash, a camera zoom, a caption, a wipe and a title card;
// H.264 into MP4.
//   frame: each flat footage frame drawn alone into 1080 × 1920 pixels,
//     mean, median and 95th percentile over every 4th frame.
//   export: VideoPostProcess::exportEffects, wall clock, against one `ffmpeg`
//     decoding the recording and encoding the reel's frames (read as raw
//     BGRA) with the same settings; rounds in turn, the medians compared.
//     Goal: export ÷ reference at most 1.3.
// "--rounds N" sets the rounds (default 3); "--frames-only" skips the export.
// To time the two as whole processes from outside: "--prepare DIR" writes the
// recording and the raw frames into DIR and prints the reference command;
// "--export DIR" then only exports the reel from DIR's recording.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/ReelBenchSupport.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "render/reel/EffectsComposition.hpp"
#include "render/reel/KlipoVideoCompositor.hpp"
#include "render/reel/ReelFrameSource.hpp"
#include "render/reelexport/VideoExport.hpp"

namespace {

using klipo::bench::median;
using klipo::bench::run;
using klipo::bench::since;

namespace fs = std::filesystem;
using namespace klipo;
using Clock = std::chrono::steady_clock;

constexpr int W = 1080, H = 1920, fps = 60;
constexpr int SW = 1178, SH = 2556;

// A synthetic screen recording: moving colour bars with a counter.
bool writeRecording(const fs::path& out) {
    return run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=" + std::to_string(SW) + "x" + std::to_string(SH) + ":rate=60:duration=12", "-pix_fmt",
                "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", out.string()});
}

EffectsSpec reference() {
    EffectsSpec spec = klipo::bench::verticalReel(W, H, fps);
    spec.cameraTrack = {{0, 1, {589, 1278}, Easing::easeInOut}, {4, 1.4, {589, 900}, Easing::easeInOut},
                        {8, 1.0, {589, 1278}, Easing::easeInOut}};
    spec.cuts = {Cut(Cut::Kind::trim, {5, 7})};
    spec.cutDressing = CutDressing{CutDressing::Style::flash, 0.6, 0.2};
    Caption caption;
    caption.text = "Pay in one tap";
    caption.window = {1, 4};
    spec.narration = Narration();
    spec.narration->captions = {caption};
    ScreenTransition wipe;
    wipe.atSec = 8;
    wipe.revealSec = 8.5;
    wipe.style = TransitionStyle::wipe;
    spec.transitions = {wipe};
    TitleCard card;
    card.insertionSec = 12;
    card.durationSec = 1.2;
    card.headline.text = "Klipo";
    spec.titleCards = {card};
    return spec;
}

// 12 s less the 2 s cut, less 1.2 s of footage so the card ends the reel at 10 s.
constexpr double trimEnd = 10.8;

OutputConfig h264() {
    OutputConfig c;
    c.codec = OutputConfig::Codec::h264;
    c.container = OutputConfig::Container::mp4;
    return c;
}

// The ffmpeg program decoding the recording and encoding `raw` with the
// export's settings into `out`, in one process.
std::vector<std::string> referenceCommand(const fs::path& recording, const fs::path& raw, const fs::path& out) {
    return {"ffmpeg", "-v", "error", "-y", "-i", recording.string(), "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            std::to_string(W) + "x" + std::to_string(H), "-r", std::to_string(fps), "-i", raw.string(), "-map", "0:v",
            "-f", "null", "/dev/null", "-map", "1:v", "-vf",
            "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v", "libx264", "-preset",
            "medium", "-profile:v", "high", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
            "bt709", "-movflags", "+faststart", out.string()};
}

void writeRawFrames(const fs::path& recording, const fs::path& raw) {
    auto built = EffectsComposition::make(recording, 0, trimEnd, reference(), SW, SH);
    auto frames = built.frameSource();
    std::ofstream f(raw, std::ios::binary);
    for (std::int64_t i = 0; i < frames->frameCount(); ++i) {
        auto frame = frames->frame(i);
        f.write(reinterpret_cast<const char*>(frame->pixels.data()), std::streamsize(frame->pixels.size() * 4));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto [rounds, framesOnly, prepare, exportOnly] = klipo::bench::ExportBenchOptions::parse(argc, argv);
    if (prepare) {
        fs::create_directories(*prepare);
        if (!writeRecording(*prepare / "raw.mp4")) return 1;
        writeRawFrames(*prepare / "raw.mp4", *prepare / "frames.bgra");
        for (const std::string& a : referenceCommand(*prepare / "raw.mp4", *prepare / "frames.bgra", *prepare / "theirs.mp4"))
            std::printf("%s ", a.c_str());
        std::printf("\n");
        return 0;
    }
    if (exportOnly) {
        VideoPostProcess::exportEffects(*exportOnly / "raw.mp4", 0, trimEnd, reference(), SW, SH,
                                        *exportOnly / "ours.mp4", h264());
        return 0;
    }

    const fs::path dir = fs::temp_directory_path() / ("klipo-reel-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (!writeRecording(dir / "raw.mp4")) {
        std::printf("the ffmpeg program failed\n");
        return 1;
    }
    {
        auto built = EffectsComposition::make(dir / "raw.mp4", 0, trimEnd, reference(), SW, SH);
        ReelClipFrames source(dir / "raw.mp4");
        Raster pixels(W, H);
        std::vector<double> ms;
        const auto& video = *built.videoComposition;
        for (std::int64_t i = 0; i < std::llround(built.outputDuration * fps); i += 4) {
            const double t = double(i) / fps;
            const auto* camera = dynamic_cast<const CameraInstruction*>(video.instructionAt(MediaTime::fromSeconds(t)).get());
            if (!camera) continue;
            auto frame = source.frame(camera->rawSeconds(t));
            if (!frame) continue;
            auto t0 = Clock::now();
            built.renderer->render(*frame, camera->sourceSeconds(t), t, pixels);
            ms.push_back(since(t0) * 1000);
        }
        const std::string label = "flat frame 1080x1920 (" + std::to_string(built.renderer->context().threadCount()) + " threads)";
        klipo::bench::printFrameTimes(label.c_str(), ms);
        std::fflush(stdout);
    }
    if (framesOnly) {
        fs::remove_all(dir);
        return 0;
    }

    const fs::path raw = dir / "frames.bgra";
    writeRawFrames(dir / "raw.mp4", raw);
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        VideoPostProcess::exportEffects(dir / "raw.mp4", 0, trimEnd, reference(), SW, SH, dir / "ours.mp4", h264());
        ours.push_back(since(t0));
        t0 = Clock::now();
        if (!run(referenceCommand(dir / "raw.mp4", raw, dir / "theirs.mp4"))) {
            std::printf("the ffmpeg program failed\n");
            return 1;
        }
        theirs.push_back(since(t0));
        std::printf("round %d: export %.2f s   reference (ffmpeg) %.2f s\n", r + 1, ours.back(), theirs.back());
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    std::printf("export %.2f s (median of %d)   reference %.2f s   10 s at 1080x1920, %d fps\n", median(ours), rounds,
                median(theirs), fps);
    std::printf("ratio export/reference: %.3f\n", median(ours) / median(theirs));
    return 0;
}
