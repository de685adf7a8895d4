// Media throughput against the ffmpeg program, run as a plain program that
// prints its figures (the comparison needs a child process, which a
// Google Benchmark loop would time badly):
//   encode: our writer vs `ffmpeg` encoding the same raw BGRA frames with the
//           same settings (target: at most 1.1× its time);
//   decode: the clip reader's export path vs `ffmpeg -f null` (target: at
//           least 0.9× its speed), also against ffmpeg converting to BGRA as
//           the reader does;
//   memory: growth of the resident size while reading a short and a five
//           times longer clip (target: flat).
// Usage: klipo_bench_media [width height frames]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/media/FrameSequenceEncoder.hpp"
#include "render/media/SequentialClipReader.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs a program with an argument vector (no shell); the seconds it took.
double run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto t = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return since(t);
}

long residentKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::vector<klipo::PixelBuffer> makeFrames(int w, int h, int count) {
    std::vector<klipo::PixelBuffer> frames;
    for (int i = 0; i < count; ++i) {
        klipo::PixelBuffer b(w, h);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = b.data() + y * b.bytesPerRow();
            for (int x = 0; x < w; ++x) {
                row[4 * x] = std::uint8_t(x + 3 * i);
                row[4 * x + 1] = std::uint8_t(y - 2 * i);
                row[4 * x + 2] = std::uint8_t((x ^ y) + i);
                row[4 * x + 3] = 255;
            }
        }
        frames.push_back(std::move(b));
    }
    return frames;
}

// `growthKiB`: how far the resident size rose past its level after the
// first second of frames, when the decoder and its buffers are all in place.
double decodeWithReader(const fs::path& clip, int frames, int fps, long* growthKiB) {
    klipo::SequentialClipReader reader(clip, 0, std::nullopt, false);
    auto t = Clock::now();
    long settled = -1, peak = 0;
    for (int i = 0; i < frames; ++i) {
        if (!reader.frame(double(i) / fps, false)) {
            std::fprintf(stderr, "frame %d missing\n", i);
            std::exit(1);
        }
        if (i == fps) settled = residentKiB();
        if (i > fps && i % 10 == 0) peak = std::max(peak, residentKiB());
    }
    *growthKiB = settled < 0 ? 0 : std::max(0L, peak - settled);
    return since(t);
}

}  // namespace

int main(int argc, char** argv) {
    int w = 1280, h = 720, count = 240;
    if (argc == 4) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
        count = std::atoi(argv[3]);
    }
    const int fps = 30;
    fs::path dir = fs::temp_directory_path() / ("klipo-media-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto frames = makeFrames(w, h, 60);  // cycled, so memory stays small

    // Encode.
    fs::path ours = dir / "ours.mp4";
    auto t = Clock::now();
    {
        klipo::FrameSequenceEncoder e(ours, w, h, fps, klipo::CompositionVideoCodec::h264, klipo::OutputContainer::mp4);
        for (int i = 0; i < count; ++i) e.append(frames[std::size_t(i % 60)].view(), i);
        e.finish();
    }
    double encodeOurs = since(t);
    {
        std::ofstream raw(dir / "frames.bgra", std::ios::binary);
        for (int i = 0; i < count; ++i) {
            const auto& f = frames[std::size_t(i % 60)];
            for (int y = 0; y < h; ++y) raw.write(reinterpret_cast<const char*>(f.data() + y * f.bytesPerRow()), w * 4);
        }
    }
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string rate = std::to_string(klipo::FrameSequenceEncoder::averageBitRate(w, h, fps));
    double encodeFfmpeg = run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r",
                               std::to_string(fps), "-i", (dir / "frames.bgra").string(), "-vf",
                               "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic,format=yuv420p", "-c:v",
                               "libx264", "-preset", "medium", "-profile:v", "high", "-b:v", rate, "-color_primaries",
                               "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-movflags", "+faststart",
                               "-video_track_timescale", "600", (dir / "theirs.mp4").string()});
    std::printf("encode %d frames %s H.264: ours %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.10)\n", count,
                size.c_str(), encodeOurs, encodeFfmpeg, encodeOurs / encodeFfmpeg);

    // Decode the clip just written, and a five times longer one for memory.
    long peakShort = 0, peakLong = 0;
    double decodeOurs = decodeWithReader(ours, count, fps, &peakShort);
    double decodeNull = run({"ffmpeg", "-v", "error", "-i", ours.string(), "-f", "null", "-"});
    double decodeBGRA = run({"ffmpeg", "-v", "error", "-i", ours.string(), "-pix_fmt", "bgra", "-f", "null", "-"});
    std::printf("decode %d frames: reader %.3f s, ffmpeg -f null %.3f s (speed %.3f, target >= 0.90), "
                "ffmpeg to BGRA %.3f s (speed %.3f)\n",
                count, decodeOurs, decodeNull, decodeNull / decodeOurs, decodeBGRA, decodeBGRA / decodeOurs);

    fs::path longer = dir / "long.mp4";
    {
        klipo::FrameSequenceEncoder e(longer, w, h, fps, klipo::CompositionVideoCodec::h264, klipo::OutputContainer::mp4);
        for (int i = 0; i < count * 5; ++i) e.append(frames[std::size_t(i % 60)].view(), i);
        e.finish();
    }
    decodeWithReader(longer, count * 5, fps, &peakLong);
    std::printf("resident growth while reading after the first second: %d frames %ld KiB, %d frames %ld KiB "
                "(target: flat)\n",
                count, peakShort, count * 5, peakLong);

    fs::remove_all(dir);
    return 0;
}
