// The reel exporter against the ffmpeg program encoding the same frames. A
// fake reel of 1080 × 1920 at 30 fps for 10 s (30 distinct screen-like
// frames, shown in turn) goes to H.264 in MP4 at the reel's bit rate (0.2 bit
// per pixel and frame); ffmpeg reads the same frames as raw BGRA and encodes
// them with the same encoder settings and conversion. Both are timed by the
// wall clock, in turn, for three rounds; the medians are compared. Goal:
// export ÷ encoder-only at most 1.2.
// "--rounds N" sets the rounds (default 3); "--frames-only" does nothing here
// (no frames are drawn). To time the two as whole
// processes from outside: "--prepare DIR" writes the raw frames into DIR and
// prints the encoder-only command; "--export DIR" then only exports from them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "core/effects/EffectsSpec.hpp"
#include "editor/domain/export/ReelExporter.hpp"

namespace {

using klipo::bench::median;
using klipo::bench::timeInTurn;
namespace fs = std::filesystem;
using namespace klipo;

constexpr int W = 1080, H = 1920, fps = 30, seconds = 10, distinctFrames = 30;

// A phone screen: a page tint, a header, list rows scrolling by and a little
// grain, so the encoder has motion and texture to spend its bits on.
Raster screenFrame(int index) {
    Raster r(W, H);
    std::mt19937 grain(std::uint32_t(index) + 1);
    const int scroll = index * 24;
    for (int v = 0; v < H; ++v) {
        std::uint32_t* row = r.view().row(v);
        const bool header = v < 220;
        const bool listRow = ((v + scroll) / 120) % 2 == 0;
        for (int u = 0; u < W; ++u) {
            const std::uint32_t n = grain() & 7;
            std::uint32_t red = 230 - std::uint32_t(60 * v / H) + n, green = 236 - std::uint32_t(40 * u / W) + n,
                          blue = 245 - n;
            if (header) red = 24 + n, green = 30 + n, blue = 48 + n;
            else if (listRow && u > 60 && u < W - 60 - (v / 7 % 300)) red = 150 + n, green = 160 + n, blue = 178;
            row[u] = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    return r;
}

// The ffmpeg program encoding `raw`, shown in turn for 10 s, as the exporter does.
std::vector<std::string> encoderOnly(const fs::path& raw, const fs::path& out) {
    return {"ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(seconds * fps / distinctFrames - 1), "-f",
            "rawvideo", "-pix_fmt", "bgra", "-s", std::to_string(W) + "x" + std::to_string(H), "-r",
            std::to_string(fps), "-i", raw.string(), "-vf",
            "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v", "libx264", "-preset",
            "medium", "-b:v", std::to_string(ReelExporter::averageBitRate(VideoCodec::h264, W, H, fps)),
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-movflags", "+faststart",
            "-video_track_timescale", "600", out.string()};
}

void writeRawFrames(const fs::path& raw) {
    std::ofstream f(raw, std::ios::binary);
    for (int i = 0; i < distinctFrames; ++i) {
        const Raster frame = screenFrame(i);
        f.write(reinterpret_cast<const char*>(frame.pixels.data()), std::streamsize(frame.pixels.size() * 4));
    }
}

std::vector<std::shared_ptr<const Raster>> readRawFrames(const fs::path& raw) {
    std::ifstream f(raw, std::ios::binary);
    std::vector<std::shared_ptr<const Raster>> frames;
    for (int i = 0; i < distinctFrames; ++i) {
        auto frame = std::make_shared<Raster>(W, H);
        f.read(reinterpret_cast<char*>(frame->pixels.data()), std::streamsize(frame->pixels.size() * 4));
        frames.push_back(frame);
    }
    return frames;
}

// A built reel that hands out the raw frames in turn.
class LoopedFrames final : public ReelExporter::FrameSource {
public:
    explicit LoopedFrames(std::vector<std::shared_ptr<const Raster>> frames) : frames_(std::move(frames)) {}
    std::optional<ReelExporter::Frame> next() override {
        if (index_ >= seconds * fps) return std::nullopt;
        const std::int64_t i = index_++;
        return ReelExporter::Frame{frames_[std::size_t(i % distinctFrames)], MediaTime{i, fps}};
    }

private:
    std::vector<std::shared_ptr<const Raster>> frames_;
    std::int64_t index_ = 0;
};

void exportReel(const fs::path& raw, const fs::path& out) {
    EffectsSpec spec;
    spec.output = {W, H, fps};
    ReelExporter::Settings settings;
    settings.fps = fps;
    auto frames = readRawFrames(raw);
    ReelExporter::exportBuilt(
        spec, settings, out,
        [&](const EffectsSpec&) {
            ReelExporter::Reel reel;
            reel.frames = std::make_unique<LoopedFrames>(frames);
            reel.outputDuration = seconds;
            return reel;
        },
        ReelExporter::movieFiles(), {});
}

}  // namespace

int main(int argc, char** argv) {
    const auto [rounds, framesOnly, prepare, exportOnly] = klipo::bench::ExportBenchOptions::parse(argc, argv);
    if (prepare) {
        fs::create_directories(*prepare);
        writeRawFrames(*prepare / "frames.bgra");
        for (const std::string& a : encoderOnly(*prepare / "frames.bgra", *prepare / "theirs.mp4"))
            std::printf("%s ", a.c_str());
        std::printf("\n");
        return 0;
    }
    if (exportOnly) {
        exportReel(*exportOnly / "frames.bgra", *exportOnly / "ours.mp4");
        return 0;
    }

    const fs::path dir = fs::temp_directory_path() / ("klipo-reel-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path raw = dir / "frames.bgra";
    writeRawFrames(raw);
    std::vector<double> ours, theirs;
    if (!timeInTurn(
            rounds, "reel export", [&] { exportReel(raw, dir / "ours.mp4"); }, encoderOnly(raw, dir / "theirs.mp4"),
            ours, theirs))
        return 1;
    fs::remove_all(dir);
    std::printf("reel export %.2f s (median of %d)   encoder only %.2f s   %d frames %dx%d at %d fps\n", median(ours),
                rounds, median(theirs), seconds * fps, W, H, fps);
    std::printf("ratio export/encoder-only: %.3f (goal: at most 1.2)\n", median(ours) / median(theirs));
    return 0;
}
